// A decorative sprite that falls and turns across the screen, starting again above it
// each time it has left at the bottom.
#pragma once

class FallingImage {
 public:
  // A random fall, already spread somewhere over the screen's height.
  FallingImage();

  // A new random fall starting 50 pixels above the screen.
  void Reset();
  // One frame of motion.
  void Update();
  // The image centred on the sprite, turned and scaled (not owned).
  void Draw(int graph) const;

  float X{};
  float Y{};
  float Angle{};
  float VX{};
  float VY{};
  float VAngle{};
  float Scale{};
};
