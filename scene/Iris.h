// The peach-shaped iris that opens and closes a scene: an off-screen mask, black with the
// peach picture stretched over it, multiplied onto the finished frame.
#pragma once

// The iris fully open: the peach covers the whole screen.
inline constexpr int kIrisOpen = 60;

// Redraws maskScreen (a 640x480 surface) for the iris at maskSize, 0 (black) to
// kIrisOpen, with maskGraph stretched around the screen centre. Leaves the back buffer as
// the draw target.
void ComposeIris(int maskScreen, int maskGraph, int maskSize);
// Multiplies the back buffer by maskScreen: what lies outside the peach turns black.
void ApplyIris(int maskScreen);
