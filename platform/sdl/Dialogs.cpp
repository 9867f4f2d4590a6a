// The error box and the debug output line.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/EventLog.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/InGameMessageBox.h"
#include "platform/sdl/Internal.h"

namespace {

// Windows and macOS draw their own boxes with the system's fonts. Elsewhere SDL draws the
// box itself with X11 core fonts, which have no Japanese.
bool SystemBoxShowsJapanese() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && (std::strcmp(driver, "windows") == 0 || std::strcmp(driver, "cocoa") == 0);
}

// A debugger output that nobody watches costs nothing; stderr is watched by whoever
// started the game, and a match would fill it with thousands of queue sizes.
bool DebugOutputWanted() {
  const char* wanted = std::getenv(kDebugOutputVariable);
  return wanted != nullptr && *wanted != '\0' && std::strcmp(wanted, "0") != 0;
}

}  // namespace

int ShowErrorMessageBox(const char* utf8Caption, const char* utf8Text) {
  const char* caption = utf8Caption ? utf8Caption : "";
  const char* text = utf8Text ? utf8Text : "";
  RecordEvent({{"type", "message_box"}, {"caption", caption}, {"text", text}});
  std::fprintf(stderr, "orvessa: %s: %s\n", caption, text);
  if (IsHeadless()) return 0;
  if (!SystemBoxShowsJapanese() ||
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, DisplayWindow()) != 0) {
    RunInGameMessageBox(caption, text);
  }
  NoteBlockingWait();
  return 0;
}

void DebugOutput(const char* utf8Line) {
  if (DebugOutputWanted()) std::fprintf(stderr, "%s\n", utf8Line ? utf8Line : "");
}
