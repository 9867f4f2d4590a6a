// Up to five lines of text on a stretched board picture: the shop's label tooltip.
#pragma once

#include <string>

class MessageBalloon {
 public:
  static constexpr int kLines = 5;
  static constexpr int kLineBytes = 64;  // 63 bytes of text and the NUL
  static constexpr int kLineHeight = 20;

  // Loads the board picture.
  MessageBalloon();

  // Splits UTF-8 text at line feeds into the five lines and measures them. A line longer
  // than 63 bytes wraps before the first character that would not fit whole, so no
  // character is ever split; text beyond the fifth line is dropped. Setting the text
  // already shown changes nothing (the shop sets it every frame of a hover, and measuring
  // text is not cheap).
  void SetText(const char* text);
  // Nothing while not Visible; else the board around the text and the lines, moved as
  // little as needed to lie inside the 640x480 screen (X and Y are left as they are).
  void Draw() const;

  char Text[kLines][kLineBytes]{};
  int GraphHandle{-1};
  int TextWidth{};   // widest line in pixels
  int TextHeight{};  // 20 per line used
  int X{};
  int Y{};
  bool Visible{};

 private:
  std::string Source;  // the text the lines were made from
  bool HasSource{};
};
