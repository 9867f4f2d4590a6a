/*
 * Drives an S_Game by hand: input is injected first and takes effect in the next Frame, which
 * refreshes the devices before it updates the scene. The click and drag helpers are built from
 * those steps.
 */
#include "tests/game/GameDriver.h"

#include "input/Input.h"
#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/System.h"
#include "tests/game/SharedHeadlessPlatform.h"

GameDriver::GameDriver() {
  StartSharedHeadlessPlatform();
  Scene = new S_Game(&Changes, Settings);
  Scene->Initialize();
}

GameDriver::~GameDriver() {
  Scene->Finalize();
  delete Scene;
  // The platform outlives this driver, so the button is let go and the release polled, or the next
  // test could start with it held.
  Release();
  ProcessMessage();
  gpUpdateMouse();
}

void GameDriver::Frame() {
  ProcessMessage();
  ClearDrawScreen();
  gpUpdateKey();
  gpUpdateMouse();
  Scene->Update();
  if (DrawFrames) Scene->Draw();
}

void GameDriver::Frames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

void GameDriver::OpenIris() { Frames(31); }

void GameDriver::RunToFrameCount(int frameCount) {
  while (Scene->FrameCount < frameCount) Frame();
}

void GameDriver::MoveTo(int x, int y) { InjectMouseMove(x, y); }
void GameDriver::Press() { InjectMouseButton(MOUSE_INPUT_LEFT, true); }
void GameDriver::Release() { InjectMouseButton(MOUSE_INPUT_LEFT, false); }

void GameDriver::ClickAt(int x, int y) {
  MoveTo(x, y);
  Press();
  Frame();
  Release();
  Frame();
}

void GameDriver::DragSlotToCell(int id, int column, int row) {
  const ItemButton& slot = Scene->Menu.Items[id];
  MoveTo(slot.ScreenX() + slot.Width / 2, slot.ScreenY() + slot.Height / 2);
  Press();
  Frame();
  // Middle of a 100-pixel cell, with the field starting at (200, 100): column 2, row 1 gives (450,
  // 250).
  MoveTo(200 + 100 * column + 50, 100 + 100 * row + 50);
  Frame();
  Release();
  Frame();
}
