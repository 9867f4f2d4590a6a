// Keyboard and mouse state built from SDL events, and the headless driver's injected
// input, which is turned into the same SDL events at the next ProcessMessage.
#include "platform/InputDevice.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/ScriptedInput.h"
#include "platform/sdl/Internal.h"
#include "platform/sdl/TextEntry.h"

namespace {

// A key or button as the frames see it. Every change shows for at least one frame, in
// order, even one undone before the frame began: a tap between two frames reads as down
// for one frame and up in the next. Changes not yet shown wait in Pending; a burst of
// more than two taps between frames is cut down to two, so reads never lag far behind.
class Switch {
 public:
  void Set(bool down) {
    if (down == Level) return;
    Level = down;
    if (++Pending > kMaxPendingChanges) Pending -= 2;
  }
  // Called once per frame, after the frame's events.
  void ShowNextChange() {
    if (Pending == 0) return;
    Shown = !Shown;
    --Pending;
  }
  bool IsShownDown() const { return Shown; }

 private:
  static constexpr int kMaxPendingChanges = 4;
  bool Level = false;
  bool Shown = false;
  int Pending = 0;
};

constexpr int kButtonBits[] = {MOUSE_INPUT_LEFT, MOUSE_INPUT_RIGHT, MOUSE_INPUT_MIDDLE};
constexpr size_t kButtonCount = std::size(kButtonBits);

// The mouse buttons show their changes like a Switch, and the cursor goes with them: a
// frame that shows a change shows the cursor where it was at that change. Otherwise a
// drop, a move and the next press arriving together (a slow frame) would show the drop
// with the cursor already back on the shop, and buy nothing.
class MouseButtons {
 public:
  void Set(size_t button, bool down, int x, int y) {
    if (down == Level[button]) return;
    Level[button] = down;
    if (PendingOf(button) < kMaxPendingChanges) {
      Pending.push_back(Change{button, down, x, y});
      return;
    }
    // A burst: this change and the last one waiting cancel out.
    for (auto it = Pending.end(); it != Pending.begin();) {
      if ((--it)->Button == button) {
        Pending.erase(it);
        break;
      }
    }
  }
  // Called once per frame, after the frame's events, with where the cursor is now. Shows
  // the next change of each button, in the order they came, and returns where the cursor
  // is shown: at the last change shown while more are waiting, else where it is now.
  SDL_Point ShowNextChanges(SDL_Point now) {
    std::array<bool, kButtonCount> changed{};
    SDL_Point shown = now;
    while (!Pending.empty() && !changed[Pending.front().Button]) {
      const Change& change = Pending.front();
      changed[change.Button] = true;
      Shown[change.Button] = change.Down;
      shown = SDL_Point{change.X, change.Y};
      Pending.pop_front();
    }
    return Pending.empty() ? now : shown;
  }
  bool IsShownDown(size_t button) const { return Shown[button]; }

 private:
  static constexpr int kMaxPendingChanges = 4;
  struct Change {
    size_t Button;
    bool Down;
    int X, Y;
  };
  int PendingOf(size_t button) const {
    return static_cast<int>(std::count_if(Pending.begin(), Pending.end(),
                                          [button](const Change& change) { return change.Button == button; }));
  }
  std::array<bool, kButtonCount> Level{};
  std::array<bool, kButtonCount> Shown{};
  std::deque<Change> Pending;
};

struct DeviceState {
  std::array<Switch, 256> Keys{};
  MouseButtons Buttons;
  int ButtonLevels = 0;
  // Where the cursor is by the latest event, and where the frames see it.
  int MouseX = 0;
  int MouseY = 0;
  SDL_Point ShownMouse{0, 0};
  int WheelNotches = 0;
};

DeviceState& Device() {
  static DeviceState state;
  return state;
}

// Injected input waits here until the next ProcessMessage; a quit is a flag of its own.
struct Injection {
  SDL_Event Event;
  bool Quit = false;
};

std::vector<Injection>& PendingInjections() {
  static std::vector<Injection> pending;
  return pending;
}

std::vector<int>& KeysPressedByScript() {
  static std::vector<int> keys;
  return keys;
}

int ButtonBit(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return MOUSE_INPUT_LEFT;
    case SDL_BUTTON_RIGHT:
      return MOUSE_INPUT_RIGHT;
    case SDL_BUTTON_MIDDLE:
      return MOUSE_INPUT_MIDDLE;
    default:
      return 0;
  }
}

Uint8 SdlButton(int bit) {
  switch (bit) {
    case MOUSE_INPUT_RIGHT:
      return SDL_BUTTON_RIGHT;
    case MOUSE_INPUT_MIDDLE:
      return SDL_BUTTON_MIDDLE;
    default:
      return SDL_BUTTON_LEFT;
  }
}

void SetButtonLevels(DeviceState& device, int levels) {
  device.ButtonLevels = levels;
  for (size_t i = 0; i < kButtonCount; ++i) {
    device.Buttons.Set(i, (levels & kButtonBits[i]) != 0, device.MouseX, device.MouseY);
  }
}

void Dispatch(const SDL_Event& event) {
  HandleInputEvent(event);
  HandleTextInputEvent(event);
}

SDL_Event KeyEvent(Uint32 type, int keyCode) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(keyCode);
  event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
  return event;
}

}  // namespace

// --- Device state --------------------------------------------------------------------

void HandleInputEvent(const SDL_Event& event) {
  DeviceState& device = Device();
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (event.key.keysym.scancode >= 0 && event.key.keysym.scancode < 256) {
        device.Keys[event.key.keysym.scancode].Set(event.type == SDL_KEYDOWN);
      }
      break;
    case SDL_MOUSEMOTION:
      // With a logical renderer size SDL has already mapped these to logical pixels.
      device.MouseX = event.motion.x;
      device.MouseY = event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      device.MouseX = event.button.x;
      device.MouseY = event.button.y;
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        SetButtonLevels(device, device.ButtonLevels | ButtonBit(event.button.button));
      } else {
        SetButtonLevels(device, device.ButtonLevels & ~ButtonBit(event.button.button));
      }
      break;
    case SDL_MOUSEWHEEL:
      device.WheelNotches += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                             : event.wheel.y;
      break;
    case SDL_WINDOWEVENT:
      // Buttons released while another window had focus would otherwise stay held.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) SetButtonLevels(device, 0);
      break;
    default:
      break;
  }
}

void BeginInputFrame() {
  SyncTextInputWithFocus();
  for (int key : KeysPressedByScript()) Dispatch(KeyEvent(SDL_KEYUP, key));
  KeysPressedByScript().clear();

  std::vector<Injection> due;
  due.swap(PendingInjections());
  for (const Injection& injection : due) {
    if (injection.Quit) {
      RequestQuit();
      continue;
    }
    if (injection.Event.type == SDL_KEYDOWN) {
      KeysPressedByScript().push_back(injection.Event.key.keysym.scancode);
    }
    Dispatch(injection.Event);
  }
}

void EndInputFrame() {
  DeviceState& device = Device();
  for (Switch& key : device.Keys) key.ShowNextChange();
  device.ShownMouse = device.Buttons.ShowNextChanges(SDL_Point{device.MouseX, device.MouseY});
}

int KeyCodeFromName(const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  struct Alias {
    const char* Name;
    int Code;
  };
  static constexpr Alias aliases[] = {
      {"BACK", KEY_INPUT_BACK}, {"ENTER", KEY_INPUT_RETURN}, {"ESC", KEY_INPUT_ESCAPE}};
  for (const Alias& alias : aliases) {
    if (SDL_strcasecmp(name, alias.Name) == 0) return alias.Code;
  }
  // SDL's scancode names ("Return", "Escape", "Backspace", "A", "1", "Left") compare
  // without regard to case.
  const SDL_Scancode code = SDL_GetScancodeFromName(name);
  return code > SDL_SCANCODE_UNKNOWN && code < 256 ? static_cast<int>(code) : -1;
}

int GetHitKeyStateAll(char keys[256]) {
  if (keys == nullptr) return -1;
  const DeviceState& device = Device();
  for (int k = 0; k < 256; ++k) keys[k] = device.Keys[k].IsShownDown() ? 1 : 0;
  return 0;
}

int GetMousePoint(int* x, int* y) {
  if (x != nullptr) *x = Device().ShownMouse.x;
  if (y != nullptr) *y = Device().ShownMouse.y;
  return 0;
}

int GetMouseInput() {
  const DeviceState& device = Device();
  int bits = 0;
  for (size_t i = 0; i < kButtonCount; ++i) {
    if (device.Buttons.IsShownDown(i)) bits |= kButtonBits[i];
  }
  return bits;
}

int GetMouseWheelRotVol(int clear) {
  const int notches = Device().WheelNotches;
  if (clear != 0) Device().WheelNotches = 0;
  return notches;
}

// --- Injection -----------------------------------------------------------------------

void InjectMouseMove(int x, int y) {
  Injection injection{};
  injection.Event.type = SDL_MOUSEMOTION;
  injection.Event.motion.x = x;
  injection.Event.motion.y = y;
  PendingInjections().push_back(injection);
}

void InjectMouseButton(int button, bool down) {
  Injection injection{};
  injection.Event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  injection.Event.button.button = SdlButton(button);
  injection.Event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  injection.Event.button.clicks = 1;
  // A button event carries the cursor position: the latest injected or seen one.
  int x = Device().MouseX;
  int y = Device().MouseY;
  for (const Injection& earlier : PendingInjections()) {
    if (earlier.Event.type == SDL_MOUSEMOTION) {
      x = earlier.Event.motion.x;
      y = earlier.Event.motion.y;
    }
  }
  injection.Event.button.x = x;
  injection.Event.button.y = y;
  PendingInjections().push_back(injection);
}

void InjectText(const char* utf8) {
  if (utf8 == nullptr) return;
  // SDL_TEXTINPUT holds at most 31 bytes: split between whole characters.
  const std::string text(utf8);
  constexpr size_t capacity = sizeof(SDL_TextInputEvent::text) - 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size()) {
      const size_t length = Utf8SequenceLength(text, end);
      if (end + length - start > capacity) break;
      end += length;
    }
    if (end == start) break;
    Injection injection{};
    injection.Event.type = SDL_TEXTINPUT;
    const size_t bytes = end - start;
    std::memcpy(injection.Event.text.text, text.data() + start, bytes);
    injection.Event.text.text[bytes] = '\0';
    PendingInjections().push_back(injection);
    start = end;
  }
}

void InjectKeyPress(int keyCode) {
  if (keyCode < 0 || keyCode >= 256) return;
  PendingInjections().push_back(Injection{KeyEvent(SDL_KEYDOWN, keyCode), false});
}

void InjectQuit() {
  Injection injection{};
  injection.Quit = true;
  PendingInjections().push_back(injection);
}
