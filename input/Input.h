// Per-frame keyboard and mouse hold counters and the hit tests the scenes ask.
//
// A counter is 0 while up, 1 in the first frame seen down, and grows by 1 per further
// frame held. The frame loop refreshes the tables once per frame, keys first.
#pragma once

#include <cstdint>

enum MouseEntry {
  MouseX,
  MouseY,
  MouseLeft,
  MouseRight,
  MouseMiddle,
  MouseWheelTotal,
  MouseWheelFrame,
  MouseEntryCount
};

extern int32_t Key[256];
extern int32_t Mouse[MouseEntryCount];

int gpUpdateKey();
int gpUpdateMouse();
// Overwrites the mouse table with a recorded state (a replay), after or in place of the
// device's refresh: the pointer at x, y, the left button's counter as given, the other
// buttons up and the wheel still.
int gpReplaceMouse(int x, int y, int32_t leftPressTime);

// Key queries; codes outside 0..255 read as up.
int getKey(int k);
bool getKeyPress(int k);
bool getKeyPressOnce(int k);
bool getKeyInterval(int k, int n);
bool getKeyPress2(const int* keys, int count);
bool getKeyPressOnce2(const int* keys, int count);
bool getKeyPressDoubleOnce(int a, int b);
bool getKeyPressDoubleOnce1_2(int a, const int* keys, int count);
bool getKeyPressDoubleOnce2_2(const int* as, const int* bs, int countA, int countB);

int getMouseX();
int getMouseY();
int getMouseLeftPressTime();
int getMouseRightPressTime();
int getMouseMiddlePressTime();
bool getMouseLeftPress();
bool getMouseRightPress();
bool getMouseMiddlePress();
bool getMouseLeftPressOnce();
bool getMouseRightPressOnce();
bool getMouseMiddlePressOnce();
int getMouseWheelVol();
int getMouseWheelVolPM();

// Rectangles include their left and top edges and exclude right and bottom; the circle
// includes its rim.
bool checkMouseSquare(double x1, double y1, double x2, double y2);
bool checkMouseSquare2(double x, double y, double w, double h);
bool checkMouseCircle(double cx, double cy, double r);
