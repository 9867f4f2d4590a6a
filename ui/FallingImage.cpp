#include "ui/FallingImage.h"

#include "platform/Graphics.h"
#include "platform/System.h"

namespace {

constexpr float kPi = 3.1415927f;
// Below this the sprite is fully off the 480-pixel screen even at its largest.
constexpr float kBottomExit = 530.0f;

float Rand(int max) { return static_cast<float>(GetRand(max)); }

}  // namespace

FallingImage::FallingImage() {
  Reset();
  Y = Rand(480);
}

// The draws happen in this order so that a seeded run repeats the same falls.
void FallingImage::Reset() {
  X = Rand(640);
  Y = -50.0f;
  Angle = Rand(36) * kPi / 18.0f;
  VX = 0.0f;
  VY = Rand(10) / 10.0f + 1.0f;
  VAngle = Rand(36) / 360.0f - 0.05f;
  Scale = Rand(20) * 0.05f + 0.5f;
}

void FallingImage::Update() {
  X += VX;
  Y += VY;
  Angle += VAngle;
  if (Y > kBottomExit) Reset();
}

void FallingImage::Draw(int graph) const {
  DrawRotaGraph(static_cast<int>(X), static_cast<int>(Y), Scale, Angle, graph, 1);
}
