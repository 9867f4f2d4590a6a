// Plays a real S_Game frame by frame on the headless platform, with mouse input injected
// the way the window system would deliver it.
#pragma once

#include <vector>

#include "scene/ISceneChanger.h"
#include "scene/S_Game.h"

class SceneChangeRecorder : public ISceneChanger {
 public:
  void ChangeScene(eScene next) override { Requested.push_back(next); }
  std::vector<eScene> Requested;
};

class GameDriver {
 public:
  // Creates the scene (zero-filled, as the scene manager does) and initialises it.
  GameDriver();
  ~GameDriver();
  GameDriver(const GameDriver&) = delete;
  GameDriver& operator=(const GameDriver&) = delete;

  S_Game& Game() { return *Scene; }

  // One frame as the frame loop runs it: messages, input refresh, update, draw.
  void Frame();
  void Frames(int count);
  // Runs the 31 opening updates; FrameCount is then 0 and the count-in starts.
  void OpenIris();
  // Runs frames until FrameCount reaches the value (it only grows).
  void RunToFrameCount(int frameCount);

  // Input for the next frame.
  void MoveTo(int x, int y);
  void Press();
  void Release();
  // Moves, presses for one frame and releases in the next: one accepted click.
  void ClickAt(int x, int y);
  // Drags the shop slot of the facility id (on the shop page shown) onto the field cell
  // and drops it there, one frame per step.
  void DragSlotToCell(int id, int column, int row);

  SceneChangeRecorder Changes;
  const GameSettings Settings;
  bool DrawFrames = false;

 private:
  S_Game* Scene;
};
