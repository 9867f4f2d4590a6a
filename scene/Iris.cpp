/*
 * Builds the mask off screen, then multiplies it onto the frame.
 */
#include "scene/Iris.h"

#include "platform/Graphics.h"

void ComposeIris(int maskScreen, int maskGraph, int maskSize) {
  SetDrawScreen(maskScreen);
  DrawBox(0, 0, 640, 480, GetColor(0, 0, 0), 1);
  // Keeps the 4:3 shape: size 60 spans (-400, -300) to (1040, 780).
  DrawExtendGraph(320 - 12 * maskSize, 240 - 9 * maskSize, 320 + 12 * maskSize, 240 + 9 * maskSize,
                  maskGraph, 0);
  SetDrawScreen(DX_SCREEN_BACK);
}

void ApplyIris(int maskScreen) {
  SetDrawBlendMode(DX_BLENDMODE_MUL, 255);
  DrawGraph(0, 0, maskScreen, 0);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}
