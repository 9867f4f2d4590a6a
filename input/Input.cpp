/*
 * Turns the device's momentary state into two tables of hold counters, which the queries then read
 * without touching the device. Each update call advances the counters one step, so a second call
 * in the same frame would make a new press read 2 and hide it from the PressOnce queries. A replay
 * overwrites the mouse table, and the queries work on it unchanged.
 */
#include "input/Input.h"

#include "platform/InputDevice.h"

int32_t Key[256];
int32_t Mouse[MouseEntryCount];

namespace {

void Advance(int32_t& counter, bool down) { counter = down ? counter + 1 : 0; }

bool ValidKey(int k) { return k >= 0 && k < 256; }

}  // namespace

int gpUpdateKey() {
  char state[256] = {};
  GetHitKeyStateAll(state);
  for (int k = 0; k < 256; ++k) Advance(Key[k], state[k] != 0);
  return 0;
}

int gpUpdateMouse() {
  int x = 0;
  int y = 0;
  GetMousePoint(&x, &y);
  Mouse[MouseX] = x;
  Mouse[MouseY] = y;
  // Three separate reads: a button that changes between them counts as each read saw it.
  Advance(Mouse[MouseLeft], (GetMouseInput() & MOUSE_INPUT_LEFT) != 0);
  Advance(Mouse[MouseRight], (GetMouseInput() & MOUSE_INPUT_RIGHT) != 0);
  Advance(Mouse[MouseMiddle], (GetMouseInput() & MOUSE_INPUT_MIDDLE) != 0);
  Mouse[MouseWheelFrame] = GetMouseWheelRotVol(1);
  Mouse[MouseWheelTotal] += Mouse[MouseWheelFrame];
  return 0;
}

// The left counter is stored, not advanced, so a recorded 1 reads as a fresh press.
// MouseWheelTotal keeps its value.
int gpReplaceMouse(int x, int y, int32_t leftPressTime) {
  Mouse[MouseX] = x;
  Mouse[MouseY] = y;
  Mouse[MouseLeft] = leftPressTime;
  Mouse[MouseRight] = 0;
  Mouse[MouseMiddle] = 0;
  Mouse[MouseWheelFrame] = 0;
  return 0;
}

int getKey(int k) { return ValidKey(k) ? Key[k] : 0; }
bool getKeyPress(int k) { return getKey(k) >= 1; }
bool getKeyPressOnce(int k) { return getKey(k) == 1; }
// With n = 5 a held key fires at counts 1, 6 and 11. The n >= 2 test comes first because 0 would
// divide by zero and a remainder by 1 is never 1.
bool getKeyInterval(int k, int n) { return n >= 2 && getKey(k) % n == 1; }

bool getKeyPress2(const int* keys, int count) {
  for (int i = 0; i < count; ++i) {
    if (getKeyPress(keys[i])) return true;
  }
  return false;
}

bool getKeyPressOnce2(const int* keys, int count) {
  for (int i = 0; i < count; ++i) {
    if (getKeyPressOnce(keys[i])) return true;
  }
  return false;
}

bool getKeyPressDoubleOnce(int a, int b) {
  // True in the frame the later key goes down, or when both go down together: counts 7 and 1 pass,
  // 8 and 2 no longer do.
  return (getKeyPress(a) && getKeyPressOnce(b)) || (getKeyPress(b) && getKeyPressOnce(a));
}

bool getKeyPressDoubleOnce1_2(int a, const int* keys, int count) {
  for (int i = 0; i < count; ++i) {
    if (getKeyPressDoubleOnce(a, keys[i])) return true;
  }
  return false;
}

bool getKeyPressDoubleOnce2_2(const int* as, const int* bs, int countA, int countB) {
  for (int i = 0; i < countA; ++i) {
    if (getKeyPressDoubleOnce1_2(as[i], bs, countB)) return true;
  }
  return false;
}

int getMouseX() { return Mouse[MouseX]; }
int getMouseY() { return Mouse[MouseY]; }
int getMouseLeftPressTime() { return Mouse[MouseLeft]; }
int getMouseRightPressTime() { return Mouse[MouseRight]; }
int getMouseMiddlePressTime() { return Mouse[MouseMiddle]; }
bool getMouseLeftPress() { return Mouse[MouseLeft] >= 1; }
bool getMouseRightPress() { return Mouse[MouseRight] >= 1; }
bool getMouseMiddlePress() { return Mouse[MouseMiddle] >= 1; }
bool getMouseLeftPressOnce() { return Mouse[MouseLeft] == 1; }
bool getMouseRightPressOnce() { return Mouse[MouseRight] == 1; }
bool getMouseMiddlePressOnce() { return Mouse[MouseMiddle] == 1; }
int getMouseWheelVol() { return Mouse[MouseWheelTotal]; }
int getMouseWheelVolPM() { return Mouse[MouseWheelFrame]; }

bool checkMouseSquare(double x1, double y1, double x2, double y2) {
  const double x = Mouse[MouseX];
  const double y = Mouse[MouseY];
  // Half-open bounds keep adjoining rectangles from both being hit: at x = 100, one spanning 0 to
  // 100 misses and one starting at 100 hits.
  return x1 <= x && x < x2 && y1 <= y && y < y2;
}

bool checkMouseSquare2(double x, double y, double w, double h) {
  return checkMouseSquare(x, y, x + w, y + h);
}

bool checkMouseCircle(double cx, double cy, double r) {
  const double dx = Mouse[MouseX] - cx;
  const double dy = Mouse[MouseY] - cy;
  return dx * dx + dy * dy <= r * r;
}
