// The error box drawn inside the game window with the game's own font, for systems whose
// own message box cannot draw Japanese (X11 without a desktop toolkit draws it as
// garbage). Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

class InGameMessageBox {
 public:
  // Lays the text out in lines that fit the box (broken as Japanese is, see BreakLines);
  // text beyond what the window can hold ends in "…". Needs the default font open.
  InGameMessageBox(std::string caption, const std::string& text);

  // Dims whatever the back buffer holds and draws the box over it, centred, using the
  // public drawing calls; the caller keeps and restores the game's draw settings.
  void Draw() const;
  // Feeds one window event; true once the box is answered: OK clicked (pressed and
  // released on it), or Return, Enter, Space or Escape pressed.
  bool Answer(const SDL_Event& event);

  const SDL_Rect& Frame() const { return FrameRect; }
  const SDL_Rect& OkButton() const { return ButtonRect; }
  const SDL_Rect& TextArea() const { return TextRect; }
  const std::vector<std::string>& Lines() const { return TextLines; }
  const std::string& Caption() const { return CaptionText; }

 private:
  std::string CaptionText;
  std::vector<std::string> TextLines;
  SDL_Rect FrameRect{};
  SDL_Rect ButtonRect{};
  SDL_Rect TextRect{};
  SDL_Point Pointer{-1, -1};
  bool PressedOnButton = false;
};

// Shows the box in the window until it is answered, over the last frame shown, keeping
// the window's own events handled and its fullscreen toggle working. A close request
// answers it too (the next ProcessMessage ends the loop). Presses meant for the game are
// swallowed; releases and the cursor's moves still reach it, so nothing stays held.
// Leaves the back buffer cleared and the game's draw settings as they were.
void RunInGameMessageBox(const char* utf8Caption, const char* utf8Text);
