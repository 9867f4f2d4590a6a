// Keyboard and mouse state from SDL events and from the headless driver's injections.
#include "platform/InputDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ScriptedInput.h"
#include "platform/sdl/Internal.h"

namespace {

// Takes a snapshot of the whole key table, so code must lie in 0 to 255. The table is indexed by
// scancode, as the SDL_SCANCODE_X reads below show.
bool KeyDown(int code) {
  char keys[256];
  GetHitKeyStateAll(keys);
  return keys[code] != 0;
}

// One frame's input step, as ProcessMessage runs it around the window's events.
void InputFrame() {
  // Nothing is handled between the two calls; the tests pass their events to HandleInputEvent
  // beforehand.
  BeginInputFrame();
  EndInputFrame();
}

// Fills in the scancode and not the keycode, since key state is kept by scancode.
SDL_Event KeyEvent(bool down, SDL_Scancode code) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.scancode = code;
  return event;
}

SDL_Event ButtonEvent(bool down, Uint8 button) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  return event;
}

// Letters match in lower case too, BACK and BACKSPACE give the same key, and an unknown, empty or
// null name gives -1, which must not be used as an index into the key table.
TEST(KeyCodeFromName, NamesTheKeysScriptsUse) {
  const struct {
    const char* Name;
    int Code;
  } cases[] = {
      {"RETURN", KEY_INPUT_RETURN}, {"ESCAPE", KEY_INPUT_ESCAPE}, {"BACKSPACE", KEY_INPUT_BACK},
      {"BACK", KEY_INPUT_BACK},     {"SPACE", KEY_INPUT_SPACE},   {"TAB", KEY_INPUT_TAB},
      {"A", KEY_INPUT_A},           {"z", KEY_INPUT_Z},           {"1", KEY_INPUT_1},
      {"0", KEY_INPUT_0},           {"LEFT", KEY_INPUT_LEFT},     {"UP", KEY_INPUT_UP},
      {"F1", SDL_SCANCODE_F1},      {"NOSUCHKEY", -1},            {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeFromName(c.Name), c.Code) << c.Name;
  EXPECT_EQ(KeyCodeFromName(nullptr), -1);
}

TEST(InjectedInput, AKeyPressIsDownForOneFrameFromTheNextFrame) {
  // One call covers both press and release: the key goes up again in the second frame with no
  // further injection.
  InjectKeyPress(KEY_INPUT_SPACE);
  EXPECT_FALSE(KeyDown(KEY_INPUT_SPACE)) << "nothing happens before the next frame";
  InputFrame();
  EXPECT_TRUE(KeyDown(KEY_INPUT_SPACE));
  InputFrame();
  EXPECT_FALSE(KeyDown(KEY_INPUT_SPACE));
}

TEST(InjectedInput, MouseMovesAndButtonsApplyInOrder) {
  // The press sits between two moves and all three land in one frame: the button shows, and the
  // position read is that of the last move.
  InjectMouseMove(100, 200);
  InjectMouseButton(MOUSE_INPUT_LEFT, true);
  InjectMouseMove(300, 400);
  InputFrame();
  int x = 0, y = 0;
  GetMousePoint(&x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 400);
  EXPECT_EQ(GetMouseInput(), MOUSE_INPUT_LEFT);
  InputFrame();
  EXPECT_EQ(GetMouseInput(), MOUSE_INPUT_LEFT) << "a button stays down until released";
  // Unlike an injected key press, a button needs its own release. It also matters to later tests,
  // because input state is shared across the process.
  InjectMouseButton(MOUSE_INPUT_LEFT, false);
  InputFrame();
  EXPECT_EQ(GetMouseInput(), 0);
}

TEST(DeviceEvents, KeysButtonsAndWheelFollowSdlEvents) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = SDL_SCANCODE_A;
  HandleInputEvent(event);
  EndInputFrame();
  EXPECT_TRUE(KeyDown(KEY_INPUT_A));
  // The scancode from the press is still in the event; only the type changes.
  event.type = SDL_KEYUP;
  HandleInputEvent(event);
  EndInputFrame();
  EXPECT_FALSE(KeyDown(KEY_INPUT_A));

  // SDL_Event is a union, so it is cleared before another member is filled, or bytes of the key
  // event would show through as button fields.
  event = {};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_RIGHT;
  event.button.x = 5;
  event.button.y = 6;
  HandleInputEvent(event);
  event.button.button = SDL_BUTTON_MIDDLE;
  HandleInputEvent(event);
  EndInputFrame();
  EXPECT_EQ(GetMouseInput(), MOUSE_INPUT_RIGHT | MOUSE_INPUT_MIDDLE);
  // Neither button was released, so the focus loss alone has to clear both.
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  HandleInputEvent(event);
  EndInputFrame();
  EXPECT_EQ(GetMouseInput(), 0) << "no button stays held after the window loses focus";

  event = {};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = 2;
  HandleInputEvent(event);
  event.wheel.y = 1;
  HandleInputEvent(event);
  // A flipped wheel counts with the opposite sign, so the total is 2 + 1 - 1 = 2.
  event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  event.wheel.y = 1;
  HandleInputEvent(event);
  // Argument 0 reads the total and keeps it, 1 reads and clears it: hence 2, 2, then 0.
  EXPECT_EQ(GetMouseWheelRotVol(0), 2);
  EXPECT_EQ(GetMouseWheelRotVol(1), 2);
  EXPECT_EQ(GetMouseWheelRotVol(1), 0);
}

// What the reads of each frame show for one key and one button, given the presses (d)
// and releases (u) that arrived before that frame: every change shows for a frame, in
// order, and a burst between two frames is cut down to two taps.
TEST(DeviceEvents, EveryChangeBetweenFramesShowsForAFrame) {
  // Changes that don't fit in a frame wait for the following ones. In "taps in successive frames"
  // the first frame shows down, with the release waiting; the second tap queues behind it, giving
  // up, down, up: 10100. The burst has eight changes, of which the first four survive: 101000.
  const struct {
    const char* Name;
    std::vector<std::string> EventsBeforeFrame;
    std::string Shown;  // 1 down, 0 up, frame by frame
  } cases[] = {
      {"tap", {"du", "", ""}, "100"},
      {"held press", {"d", "", "", "u", ""}, "11100"},
      {"release and press while held", {"d", "", "ud", "", ""}, "11011"},
      {"taps in successive frames", {"du", "du", "", "", ""}, "10100"},
      {"tap then hold", {"dud", "", ""}, "101"},
      {"burst of four taps", {"dudududu", "", "", "", "", ""}, "101000"},
  };
  for (const auto& c : cases) {
    // Idle frames let changes left by earlier tests run out before the first read.
    InputFrame();
    InputFrame();
    std::string keyShown;
    std::string buttonShown;
    for (const std::string& events : c.EventsBeforeFrame) {
      for (char e : events) {
        // Key and button get the same sequence, so one expected string serves both.
        HandleInputEvent(KeyEvent(e == 'd', SDL_SCANCODE_X));
        HandleInputEvent(ButtonEvent(e == 'd', SDL_BUTTON_LEFT));
      }
      InputFrame();
      keyShown += KeyDown(SDL_SCANCODE_X) ? '1' : '0';
      buttonShown += (GetMouseInput() & MOUSE_INPUT_LEFT) ? '1' : '0';
    }
    EXPECT_EQ(keyShown, c.Shown) << c.Name;
    EXPECT_EQ(buttonShown, c.Shown) << c.Name;
    // "tap then hold" ends with both still down. Release them and run enough frames for waiting
    // changes to show, so the next case starts from up.
    HandleInputEvent(KeyEvent(false, SDL_SCANCODE_X));
    HandleInputEvent(ButtonEvent(false, SDL_BUTTON_LEFT));
    for (int i = 0; i < 6; ++i) InputFrame();
  }
}

}  // namespace
