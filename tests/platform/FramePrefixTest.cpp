// The bookkeeping behind the kept picture of a frame's first draws, against a drawer that
// only writes down what it is asked to do. Draws are told apart by their picture and
// place alone, as the pipeline tells them apart: a picture freed and another one given
// the same texture must not be shown from what was kept of the first.
#include "platform/sdl/FramePrefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LoggingDrawer : public PrefixDrawer {
 public:
  void Replay(const DrawRecord& draw) override { Log.push_back("draw " + Name(draw)); }
  void ShowPicture(SDL_Texture*) override { Log.push_back("picture"); }
  bool Render(SDL_Texture*& picture, Uint32, const std::vector<DrawRecord>& draws) override {
    picture = reinterpret_cast<SDL_Texture*>(&PictureStandIn);
    Log.push_back("make " + std::to_string(draws.size()));
    return true;
  }
  static std::string Name(const DrawRecord& draw) { return std::to_string(static_cast<int>(draw.Dst.x)); }

  std::vector<std::string> Log;
  char PictureStandIn = 0;
};

// A lasting picture drawn with its left edge at x (the draw's name).
DrawRecord DrawAt(int x) {
  static char texture;
  DrawRecord draw;
  draw.Source.Texture = reinterpret_cast<SDL_Texture*>(&texture);
  draw.Source.Rect = SDL_Rect{0, 0, 8, 8};
  draw.Source.Lasting = true;
  draw.Dst = SDL_FRect{static_cast<float>(x), 0, 8, 8};
  return draw;
}

// One frame: what the drawer was asked for, and the draws the caller made itself.
std::vector<std::string> Frame(FramePrefix& prefix, LoggingDrawer& drawer, const std::vector<int>& xs) {
  drawer.Log.clear();
  prefix.Cleared(0xFF000000);
  for (int x : xs) {
    if (!prefix.Take(DrawAt(x))) drawer.Log.push_back("own " + std::to_string(x));
  }
  prefix.FrameEnded();
  return drawer.Log;
}

using Log = std::vector<std::string>;

TEST(FramePrefix, KeepsTheRepeatedStartAndMakesHeldBackDrawsWhenAFrameLeavesIt) {
  LoggingDrawer drawer;
  FramePrefix prefix(drawer);
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"own 1", "own 2", "own 3"}));
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"own 1", "own 2", "own 3"}));
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"own 1", "own 2", "own 3", "make 3"}));
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3, 4}), (Log{"picture", "own 4"}));
  // A change at the second draw: the first, held back, is made before it.
  EXPECT_EQ(Frame(prefix, drawer, {1, 9, 3}), (Log{"draw 1", "own 9", "own 3"}));
  // A frame that ends inside the kept draws gets them made before it is shown; what all
  // the frames seen started with is kept from then on.
  prefix.Forget();
  for (int i = 0; i < 3; ++i) Frame(prefix, drawer, {1, 2, 3});
  EXPECT_EQ(Frame(prefix, drawer, {1, 2}), (Log{"draw 1", "draw 2", "make 2"}));
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"picture", "own 3"}));
}

TEST(FramePrefix, ForgetsWhatItKeptWhenAPictureIsFreed) {
  LoggingDrawer drawer;
  FramePrefix prefix(drawer);
  for (int i = 0; i < 3; ++i) Frame(prefix, drawer, {1, 2, 3});
  drawer.Log.clear();
  prefix.Cleared(0xFF000000);
  EXPECT_TRUE(prefix.Take(DrawAt(1)));
  // Freed in the middle of the frame: the draw held back is made while its picture lives.
  prefix.Forget();
  EXPECT_EQ(drawer.Log, (Log{"draw 1"}));
  EXPECT_FALSE(prefix.Take(DrawAt(2)));
  prefix.FrameEnded();
  // The same texture now holds another picture: nothing is shown from the old one until
  // the new draws have repeated.
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"own 1", "own 2", "own 3"}));
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 3}), (Log{"own 1", "own 2", "own 3"}));
}

TEST(FramePrefix, KeepsWhatEveryRecentFrameStartedWith) {
  LoggingDrawer drawer;
  FramePrefix prefix(drawer);
  // A counter (the third draw) changes every fifth frame: once it has changed, the
  // picture keeps only the two draws before it, instead of being made anew at each change.
  int made = 0;
  for (int frame = 0; frame < 40; ++frame) {
    for (const std::string& line : Frame(prefix, drawer, {1, 2, 100 + frame / 5, 4})) {
      if (line.rfind("make", 0) == 0) ++made;
    }
  }
  EXPECT_EQ(Frame(prefix, drawer, {1, 2, 107, 4}), (Log{"picture", "own 107", "own 4"}));
  EXPECT_EQ(made, 2);
}

}  // namespace
