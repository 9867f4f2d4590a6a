// The rendered-string cache stays bounded and keeps what is drawn every frame.
#include "platform/sdl/TextCache.h"

#include "platform/sdl/Display.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

// Checks how the rendered-text cache bounds its size, chooses what to drop and replaces a repeated
// key, using small textures made on the headless display's renderer. The fixture has to bring the
// display up before NewText runs. A successful Find counts as a use, so lookups change what the
// next Insert drops.
class TextCacheTest : public HeadlessPlatformFixture {
 protected:
  static RenderedText NewText() {
    SDL_Texture* texture =
        SDL_CreateTexture(DisplayRenderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    return RenderedText{texture, 4, 4, 0};
  }
};

TEST_F(TextCacheTest, DropsTheLeastRecentlyUsedWhenFull) {
  TextCache cache(3);
  cache.Insert("a", NewText());
  cache.Insert("b", NewText());
  cache.Insert("c", NewText());
  ASSERT_NE(cache.Find("a"), nullptr);  // "a" is drawn again, so "b" is now the oldest
  cache.Insert("d", NewText());
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_NE(cache.Find("c"), nullptr);
  EXPECT_NE(cache.Find("d"), nullptr);
}

TEST_F(TextCacheTest, ManyDistinctStringsStayBounded) {
  TextCache cache(16);
  for (int i = 0; i < 1000; ++i) cache.Insert("label " + std::to_string(i), NewText());
  // One string goes in per step, so the sixteen left are "label 984" to "label 999".
  EXPECT_EQ(cache.Size(), 16u);
  EXPECT_NE(cache.Find("label 999"), nullptr);
  EXPECT_EQ(cache.Find("label 0"), nullptr);
}

TEST_F(TextCacheTest, ReinsertingAKeyReplacesItsTexture) {
  TextCache cache(4);
  cache.Insert("same", NewText());
  const RenderedText replacement = NewText();
  cache.Insert("same", replacement);
  EXPECT_EQ(cache.Size(), 1u);
  ASSERT_NE(cache.Find("same"), nullptr);
  // Comparing texture pointers shows that the second insert won, which the size alone would not.
  EXPECT_EQ(cache.Find("same")->Texture, replacement.Texture);
}

}  // namespace
