// The draws a frame starts with, kept as one picture while they repeat. A scene draws its
// whole picture every frame, but most of it (the backdrop, boards, labels) comes out the
// same each time; on a renderer without a GPU every blended or stretched picture costs
// its pixels again. When the frames start with the same draws three times in a row, those
// draws are made once into a 640x480 picture, and each later frame that starts with them
// again shows that picture in their place, with one opaque copy. The picture is made by
// the same draws on a target of the back buffer's kind, so it holds the same pixels.
//
// Only draws on the back buffer after its clear take part, and only from pictures that do
// not change while they live (loaded images, rendered strings): the first other draw ends
// the frame's prefix. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/sdl/DrawPipeline.h"

// One draw on the back buffer with every setting that decides its pixels.
struct DrawRecord {
  bool IsRectangle = false;
  DrawSource Source;
  SDL_FRect Dst{};
  double Angle = 0.0;
  SDL_RendererFlip Flip = SDL_FLIP_NONE;
  bool Trans = false;
  SDL_Rect Rect{};
  unsigned int Colour = 0;
  bool Filled = false;
  int BlendMode = 0;
  int BlendParam = 0;
  Uint8 BrightR = 0, BrightG = 0, BrightB = 0;
  SDL_Rect Clip{};
};

bool operator==(const DrawRecord& a, const DrawRecord& b);

// What the prefix needs from the draw pipeline.
class PrefixDrawer {
 public:
  virtual ~PrefixDrawer() = default;
  // Makes the draw on the back buffer, with its own settings.
  virtual void Replay(const DrawRecord& draw) = 0;
  // Paints picture over the whole back buffer, opaque; its pending clear is not needed.
  virtual void ShowPicture(SDL_Texture* picture) = 0;
  // Clears picture to colour (0xAARRGGBB) and makes the draws in it as on the back
  // buffer, first making the picture if it is null. False if it could not be drawn.
  virtual bool Render(SDL_Texture*& picture, Uint32 colour, const std::vector<DrawRecord>& draws) = 0;
};

class FramePrefix {
 public:
  explicit FramePrefix(PrefixDrawer& drawer) : Drawer(drawer) {}
  FramePrefix(const FramePrefix&) = delete;
  FramePrefix& operator=(const FramePrefix&) = delete;

  // The back buffer was cleared to colour: a frame's draws start.
  void Cleared(Uint32 colour);
  // A draw on the back buffer. True when it is one of the kept draws and must not be made
  // now (the kept picture stands for it); false when the caller makes it.
  bool Take(const DrawRecord& draw);
  // Makes the draws held back so far, before anything reads or changes the back buffer
  // other than a draw (a read-back, a present, a wait that shows the frame).
  void Settle();
  // The frame is finished (presented or skipped); keeps or remakes the picture.
  void FrameEnded();
  // Drops the picture and what was seen (a picture it may hold is being freed), after
  // making the draws held back.
  void Forget();
  // Switched off, the prefix forgets everything and keeps nothing until switched on.
  void SetEnabled(bool enabled);
  // Frees the picture; before the renderer goes.
  void Release();
  // How many frames have shown the kept picture, for tests that check it is used.
  long PicturesShown() const { return Shown; }

 private:
  // One draw kept saves nothing: the picture costs a copy of its own.
  static constexpr std::size_t kWorthKeeping = 2;
  // The picture keeps the draws every frame of the last half second started with, so that
  // something that changes now and then (a clock, a counter) stays outside it instead of
  // having it made anew at each change.
  static constexpr std::size_t kFramesCompared = 30;

  void MakePicture(std::size_t length);

  PrefixDrawer& Drawer;
  bool Enabled = true;
  // This frame: cleared to ClearColour, its draws so far (until one that cannot be kept).
  bool InFrame = false;
  bool Open = false;
  Uint32 ClearColour = 0;
  std::vector<DrawRecord> Current;
  // The last frame's, and how many draws each of the last frames shared with the one
  // before it.
  bool HavePrevious = false;
  std::vector<DrawRecord> Previous;
  Uint32 PreviousColour = 0;
  std::deque<std::size_t> Shared;
  // The picture and the draws it stands for.
  SDL_Texture* Picture = nullptr;
  std::vector<DrawRecord> Kept;
  Uint32 KeptColour = 0;
  // How many of Kept this frame has matched and held back so far, while it still may
  // match them all.
  bool Matching = false;
  std::size_t Matched = 0;
  long Shown = 0;
};
