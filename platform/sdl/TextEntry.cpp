// Keyboard text entry over SDL's text input: typed text and input-method results arrive
// as SDL_TEXTINPUT, the composition while converting as SDL_TEXTEDITING, editing keys as
// SDL_KEYDOWN.
#include "platform/sdl/TextEntry.h"

#include <SDL.h>

#include <map>

#include "base/Utf8.h"
#include "platform/sdl/Internal.h"

namespace {

// Light text on a dark edge until the game sets its own colours.
KeyInputColors DefaultColors() {
  KeyInputColors colors{};
  colors.Text = colors.ModeText = colors.Converting = colors.CandidateFace = 0xFFFFFF;
  colors.ConvertBackground = colors.SelectedConversion = colors.SelectedBackground = 0x888888;
  return colors;
}

// State shared by the whole text entry: the colours and the blink clock apply to whichever entry
// is drawn. Handles count up from 0 and are not reused after deletion, which leaves -1 free to
// mean no focus. A map keeps pointers to the other entries valid when one is added or erased.
struct TextEntries {
  std::map<int, KeyInputEntry> Entries;
  int NextHandle = 0;
  int Active = -1;
  KeyInputColors Colors = DefaultColors();
  bool CursorBlinks = false;
  Uint64 BlinkStart = 0;
};

TextEntries& Entries() {
  static TextEntries entries;
  return entries;
}

// Decides on one whole character, which must not be empty. Control characters, newline and tab
// included, are refused in every mode; DigitsOnly is tested before SingleByteOnly and is the
// stricter of the two.
bool Accepts(const KeyInputEntry& entry, const std::string& character) {
  const unsigned char first = static_cast<unsigned char>(character[0]);
  if (first < 0x20 || first == 0x7F) return false;
  if (entry.DigitsOnly) return character.size() == 1 && first >= '0' && first <= '9';
  if (entry.SingleByteOnly) return character.size() == 1;
  return true;
}

// Inserts text at the cursor, character by character, until one would pass the byte cap.
// Bytes that are not valid UTF-8 are dropped.
void Insert(KeyInputEntry& entry, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8CharLength(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    const std::string character = text.substr(at, length);
    at += length;
    // A refused character is skipped and the rest of the text still gets its turn, unlike the byte
    // cap below, which ends the insertion.
    if (!Accepts(entry, character)) continue;
    // With MaxBytes 4 and 3 bytes held, a two-byte character stops here, even if a one-byte
    // character that would fit follows it.
    if (entry.Text.size() + length > static_cast<size_t>(entry.MaxBytes)) break;
    entry.Text.insert(entry.Cursor, character);
    entry.Cursor += length;
  }
}

// Applies one editing key. Return sets Status to 1 and Escape, where allowed, to 2; either ends
// the entry, since HandleTextInputEvent ignores events while Status is not 0.
void Edit(KeyInputEntry& entry, SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      entry.Status = 1;
      break;
    case SDL_SCANCODE_ESCAPE:
      if (entry.CancelValid) entry.Status = 2;
      break;
    case SDL_SCANCODE_BACKSPACE:
      if (entry.Cursor > 0) {
        // Erases a whole character, not a byte: in "aé" with the cursor at 3, start is 1, two
        // bytes go and the cursor becomes 1.
        const size_t start = Utf8PreviousCharStart(entry.Text, entry.Cursor);
        entry.Text.erase(start, entry.Cursor - start);
        entry.Cursor = start;
      }
      break;
    case SDL_SCANCODE_DELETE:
      if (entry.Cursor < entry.Text.size()) {
        entry.Text.erase(entry.Cursor, Utf8CharLength(entry.Text, entry.Cursor));
      }
      break;
    case SDL_SCANCODE_LEFT:
      entry.Cursor = Utf8PreviousCharStart(entry.Text, entry.Cursor);
      break;
    case SDL_SCANCODE_RIGHT:
      if (entry.Cursor < entry.Text.size()) {
        entry.Cursor += Utf8CharLength(entry.Text, entry.Cursor);
      }
      break;
    case SDL_SCANCODE_HOME:
      entry.Cursor = 0;
      break;
    case SDL_SCANCODE_END:
      entry.Cursor = entry.Text.size();
      break;
    default:
      // Keys that edit nothing return here so that they do not restart the blink.
      return;
  }
  // Restarting the period shows the cursor at once after an edit or a move.
  Entries().BlinkStart = SDL_GetTicks64();
}

// Text cut to at most maxBytes bytes without splitting a character.
std::string Sanitized(const char* text, size_t maxBytes) {
  const std::string source = text == nullptr ? "" : text;
  std::string result;
  size_t at = 0;
  while (at < source.size()) {
    // Invalid bytes are dropped one at a time, and null text counts as empty. For "aéé" and a
    // limit of 4, the second "é" would make 5 bytes, so the result is the 3 bytes of "aé".
    const size_t length = Utf8CharLength(source, at);
    if (length == 0) {
      ++at;
      continue;
    }
    if (result.size() + length > maxBytes) break;
    result.append(source, at, length);
    at += length;
  }
  return result;
}

}  // namespace

// --- Shared with the drawing half ----------------------------------------------------

KeyInputEntry* FindKeyInput(int handle) {
  // The pointer stays good until this entry is deleted or all are released. Looking up -1 finds
  // nothing, as no entry gets that handle.
  auto found = Entries().Entries.find(handle);
  return found == Entries().Entries.end() ? nullptr : &found->second;
}

int ActiveKeyInputHandle() { return Entries().Active; }

const KeyInputColors& KeyInputStringColors() { return Entries().Colors; }

bool KeyInputCursorVisible() {
  if (!Entries().CursorBlinks) return true;
  // Shown for the first 500 ms of each second since BlinkStart: after 1700 ms the remainder is
  // 700, so the cursor is hidden.
  return (SDL_GetTicks64() - Entries().BlinkStart) % 1000 < 500;
}

void SyncTextInputWithFocus() {
  const bool wanted = Entries().Active != -1;
  // Does nothing when SDL is already in the wanted state, so it can be called after every focus
  // change.
  if (SDL_IsTextInputActive() == (wanted ? SDL_TRUE : SDL_FALSE)) return;
  if (wanted) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

// --- Platform hooks ------------------------------------------------------------------

void HandleTextInputEvent(const SDL_Event& event) {
  KeyInputEntry* entry = FindKeyInput(Entries().Active);
  // An ended entry keeps the focus but takes no more input until SetActiveKeyInput resets its
  // Status.
  if (entry == nullptr || entry->Status != 0) return;
  switch (event.type) {
    case SDL_TEXTINPUT:
      // The committed text replaces the composition, which must go or it would be drawn beside the
      // result and keep blocking the editing keys.
      entry->Composition.clear();
      Insert(*entry, event.text.text);
      Entries().BlinkStart = SDL_GetTicks64();
      break;
    case SDL_TEXTEDITING:
      // An empty editing event clears the composition, and with that the keys go back to Edit.
      entry->Composition = Sanitized(event.edit.text, sizeof(event.edit.text));
      entry->CompositionCursor = event.edit.start;
      break;
    case SDL_KEYDOWN:
      // While converting, the keys belong to the input method.
      if (entry->Composition.empty()) Edit(*entry, event.key.keysym.scancode);
      break;
    default:
      break;
  }
}

// NextHandle is left alone, so a handle from before the release cannot match an entry made later.
void ReleaseAllKeyInputs() {
  Entries().Entries.clear();
  Entries().Active = -1;
  SyncTextInputWithFocus();
}

// --- Public interface ----------------------------------------------------------------

int MakeKeyInput(int maxBytes, int cancelValidFlag, int singleCharOnlyFlag, int numCharOnlyFlag) {
  if (maxBytes <= 0) return -1;
  KeyInputEntry entry;
  entry.MaxBytes = maxBytes;
  entry.CancelValid = cancelValidFlag != 0;
  entry.SingleByteOnly = singleCharOnlyFlag != 0;
  entry.DigitsOnly = numCharOnlyFlag != 0;
  const int handle = Entries().NextHandle++;
  Entries().Entries.emplace(handle, std::move(entry));
  return handle;
}

// Gives the entry keyboard focus, or takes focus from all with -1. An unknown handle returns -1
// and leaves the present focus as it is.
int SetActiveKeyInput(int handle) {
  KeyInputEntry* entry = FindKeyInput(handle);
  if (handle == -1) {
    Entries().Active = -1;
    SyncTextInputWithFocus();
    return 0;
  }
  if (entry == nullptr) return -1;
  // Activating an ended entry lets the player go on typing into it.
  entry->Status = 0;
  entry->Composition.clear();
  Entries().Active = handle;
  SyncTextInputWithFocus();
  Entries().BlinkStart = SDL_GetTicks64();
  return 0;
}

int CheckKeyInput(int handle) {
  const KeyInputEntry* entry = FindKeyInput(handle);
  return entry == nullptr ? -1 : entry->Status;
}

// outSize counts the terminating NUL, and the return value does not. With outSize 4, "aéé" is cut
// to "aé" and 3 is returned.
int GetKeyInputString(char* out, int outSize, int handle) {
  const KeyInputEntry* entry = FindKeyInput(handle);
  if (entry == nullptr || out == nullptr || outSize <= 0) return -1;
  const std::string fitted = Sanitized(entry->Text.c_str(), static_cast<size_t>(outSize) - 1);
  fitted.copy(out, fitted.size());
  out[fitted.size()] = '\0';
  return static_cast<int>(fitted.size());
}

// Replaces the text through Insert, so the entry's character limits apply here as they do to
// typing, and the cursor ends up behind the new text. Null text empties the entry.
int SetKeyInputString(const char* text, int handle) {
  KeyInputEntry* entry = FindKeyInput(handle);
  if (entry == nullptr) return -1;
  entry->Text.clear();
  entry->Cursor = 0;
  Insert(*entry, Sanitized(text, static_cast<size_t>(entry->MaxBytes)));
  return 0;
}

int DeleteKeyInput(int handle) {
  if (FindKeyInput(handle) == nullptr) return -1;
  // Focus is given up before the erase, so Active does not keep naming a deleted entry and SDL's
  // text input stops.
  if (Entries().Active == handle) SetActiveKeyInput(-1);
  Entries().Entries.erase(handle);
  return 0;
}

int SetKeyInputStringColor(const KeyInputColors& colors) {
  Entries().Colors = colors;
  return 0;
}

// Only switches blinking on or off; the running period continues from BlinkStart, which
// ResetKeyInputCursorBrinkCount restarts.
int SetKeyInputCursorBrinkFlag(int blink) {
  Entries().CursorBlinks = blink != 0;
  return 0;
}

int ResetKeyInputCursorBrinkCount() {
  Entries().BlinkStart = SDL_GetTicks64();
  return 0;
}
