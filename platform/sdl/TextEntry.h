// The text entries behind the MakeKeyInput handles, shared by the editing and drawing
// halves of the text entry. Not for use outside platform/.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Text.h"

struct KeyInputEntry {
  int MaxBytes = 0;
  bool CancelValid = false;
  bool SingleByteOnly = false;
  bool DigitsOnly = false;
  std::string Text;          // always valid UTF-8, at most MaxBytes bytes
  size_t Cursor = 0;         // byte offset into Text, on a character boundary
  std::string Composition;   // the input method's text being converted, not yet typed
  int CompositionCursor = 0; // characters into Composition
  int Status = 0;            // CheckKeyInput's value
  int Scroll = 0;            // pixels the text is scrolled left in DrawKeyInputStringInWidth
};

// The entry of a handle, or nullptr.
KeyInputEntry* FindKeyInput(int handle);
// The handle of the entry that has keyboard focus, -1 if none.
int ActiveKeyInputHandle();
const KeyInputColors& KeyInputStringColors();
// Whether the cursor is in the visible half of its blink period right now.
bool KeyInputCursorVisible();
// Runs the window system's text input (and so the input method) exactly while an entry
// has focus: SDL starts it by default with the window.
void SyncTextInputWithFocus();
