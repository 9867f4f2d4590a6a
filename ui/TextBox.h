// A one-line text entry on a white box, backed by the platform's text input (typing, the
// cursor and input-method conversion are the platform's).
#pragma once

class TextBox {
 public:
  // Most bytes of UTF-8 the box takes; Text holds them and the NUL.
  static constexpr int kMaxBytes = 64;

  // Creates the box's platform text input (none in the build without online play).
  TextBox();
  // Deletes the platform text input.
  ~TextBox();
  TextBox(const TextBox&) = delete;
  TextBox& operator=(const TextBox&) = delete;

  // Once per frame while the holder takes input: a click inside starts typing, a click
  // elsewhere or Enter keeps what was typed in Text. Does nothing without online play.
  void Update();
  // The box and, clipped to it, the live input while typing (scrolled to keep the cursor
  // and the composition in view), else Text from its start.
  void Draw() const;

  // Bytes of Text before its NUL.
  int Length() const;
  const char* GetText() const { return Text; }

  bool Active{};
  int KeyInputHandle{-1};
  char Text[kMaxBytes + 1]{};
  int X{};
  int Y{};
  int Width{100};
  int Height{32};

 private:
  void TakeInputString();
};
