// Keyboard and mouse as the platform sees them at this moment. Key codes 0..255 are the
// platform's scancodes; the names below are the ones the game and scripts use.
#pragma once

constexpr int MOUSE_INPUT_LEFT = 1;
constexpr int MOUSE_INPUT_RIGHT = 2;
constexpr int MOUSE_INPUT_MIDDLE = 4;

constexpr int KEY_INPUT_A = 4;
constexpr int KEY_INPUT_Z = 29;
constexpr int KEY_INPUT_1 = 30;
constexpr int KEY_INPUT_0 = 39;
constexpr int KEY_INPUT_RETURN = 40;
constexpr int KEY_INPUT_ESCAPE = 41;
constexpr int KEY_INPUT_BACK = 42;
constexpr int KEY_INPUT_TAB = 43;
constexpr int KEY_INPUT_SPACE = 44;
constexpr int KEY_INPUT_RIGHT = 79;
constexpr int KEY_INPUT_LEFT = 80;
constexpr int KEY_INPUT_DOWN = 81;
constexpr int KEY_INPUT_UP = 82;

// Key code for a name such as "RETURN", "ESCAPE", "A", "1"; -1 if unknown.
int KeyCodeFromName(const char* name);

// Fills 256 bytes, non-zero where the key is down.
int GetHitKeyStateAll(char keys[256]);
// Cursor in logical pixels (window scaling undone), as this frame sees it: where it was
// at the button change the frame shows while more changes wait, else where it is now.
int GetMousePoint(int* x, int* y);
// MOUSE_INPUT_* bits of the buttons held now.
int GetMouseInput();
// Wheel notches since the last call with clear != 0.
int GetMouseWheelRotVol(int clear = 1);
