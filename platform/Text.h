// Text in the default font and keyboard text entry. All text is UTF-8.
#pragma once

constexpr int DX_FONTTYPE_NORMAL = 0;
constexpr int DX_FONTTYPE_EDGE = 1;

// Selects the default face by family name; an unknown name keeps the Japanese face
// found at start-up (see platform/sdl/FontLocator.h).
int ChangeFont(const char* faceName, int charSet = -1);
// Makes a TrueType file known under faceName, for ChangeFont. -1 if the file is missing.
int EXT_MapFontFileToName(const char* fileName, const char* faceName, int weight, int italic,
                          double widthScale, double heightScale);
int SetFontSize(int pixels);
int ChangeFontType(int fontType);

// Draws text at (x, y) in colour, outlined one pixel in edgeColour when the font type has
// an edge. "\n" starts a new line.
int DrawString(int x, int y, const char* text, unsigned int colour, unsigned int edgeColour = 0);
int DrawFormatString(int x, int y, unsigned int colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Width in pixels of the first `bytes` bytes of text (the longest line when it has "\n").
int GetDrawStringWidth(const char* text, int bytes, int vertical = 0);

// --- Text entry -----------------------------------------------------------------------
// A text entry holds at most maxBytes bytes of UTF-8; input that would exceed the cap is
// refused whole character by whole character, never split. Enter ends the entry.
int MakeKeyInput(int maxBytes, int cancelValidFlag, int singleCharOnlyFlag, int numCharOnlyFlag);
// Gives the entry keyboard focus (starts the input method); -1 deactivates all.
int SetActiveKeyInput(int handle);
// 0 while typing, 1 ended with Enter, 2 cancelled, -1 bad handle.
int CheckKeyInput(int handle);
// Copies the text with its terminating NUL into out, truncated at a character boundary to
// fit outSize bytes. Returns the number of bytes copied (without the NUL), -1 on failure.
int GetKeyInputString(char* out, int outSize, int handle);
int SetKeyInputString(const char* text, int handle);
// Draws the typed text, the cursor and, while converting, the input method's composition.
int DrawKeyInputString(int x, int y, int handle);
// The same for a view `width` pixels wide from x: the text scrolls within it, as little
// as keeps the cursor and the composition in view. Clips nothing itself: the caller sets
// the drawing area to the view. -1 for a bad handle or a width of 0 or less.
int DrawKeyInputStringInWidth(int x, int y, int width, int handle);
int DrawKeyInputModeString(int x, int y);
int DeleteKeyInput(int handle);

struct KeyInputColors {
  unsigned int Text, Cursor, ConvertBackground, ImeCursor, ImeUnderline, SelectedConversion,
      ModeText, TextEdge, SelectedConversionEdge, ModeTextEdge, CandidateEdge, CandidateFace,
      SelectedBackground, SelectedText, SelectedTextEdge, Converting, ConvertingEdge;
};
int SetKeyInputStringColor(const KeyInputColors& colors);
int SetKeyInputCursorBrinkFlag(int blink);
int ResetKeyInputCursorBrinkCount();
