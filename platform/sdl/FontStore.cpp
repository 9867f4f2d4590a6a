#include "platform/sdl/FontStore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <system_error>
#include <utility>

#include "platform/host/HostSystem.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"
#include "platform/sdl/FontCalls.h"
#include "platform/sdl/FontLocator.h"

namespace {

// What the start-up thread leaves: the library started, and the default face opened at the
// size in force then, if there is a default face.
struct Opening {
  const FontCalls* Calls = nullptr;
  std::string Error;
  std::string SpareFile;
  FontFace Spare;
};

struct FontState {
  // Fonts were asked for and the library may be starting (Pending) or have started (Calls).
  bool Ready = false;
  std::future<Opening> Pending;
  const FontCalls* Calls = nullptr;
  std::string SpareFile;
  FontFace Spare;
  std::string DefaultFile;
  std::string SelectedFile;
  // ChangeFont chooses among these by face name.
  std::map<std::string, std::string> FaceFiles;
  int Size = 16;
  bool HasEdge = false;
  std::map<std::pair<std::string, int>, FontFace> Open;
};

FontState& State() {
  static FontState state;
  return state;
}

void CloseFace(const FontCalls& calls, FontFace& face) {
  if (face.Body) calls.CloseFont(face.Body);
  if (face.Edge) calls.CloseFont(face.Edge);
  face = FontFace{};
}

// Both fonts of a face, or neither (with SDL's error set on this thread).
FontFace OpenFaceFile(const FontCalls& calls, const std::string& file, int size) {
  FontFace face;
  face.Body = calls.OpenFont(file.c_str(), size);
  face.Edge = calls.OpenFont(file.c_str(), size);
  if (face.Body && face.Edge) {
    calls.SetFontOutline(face.Edge, 1);
  } else {
    CloseFace(calls, face);
  }
  return face;
}

// On a thread of its own from DxLib_Init on, beside the window's opening: parsing the font
// file and mapping the library take several milliseconds the first frame would otherwise
// wait for. Nothing else touches SDL_ttf until it has finished.
Opening OpenInBackground(const std::string& file, int size) {
  Opening opening;
  const FontCalls* calls = LoadFontCalls();
  if (!calls || (!calls->WasInit() && calls->Init() != 0)) {
    opening.Error = SDL_GetError();
    return opening;
  }
  opening.Calls = calls;
  if (!file.empty()) {
    opening.Spare = OpenFaceFile(*calls, file, size);
    opening.SpareFile = file;
    if (!opening.Spare.Body) opening.Error = SDL_GetError();
  }
  return opening;
}

// Waits for the start-up thread, if it still runs; false if SDL_ttf could not start.
bool FinishOpening() {
  FontState& state = State();
  if (state.Pending.valid()) {
    Opening opening = state.Pending.get();
    state.Calls = opening.Calls;
    if (!state.Calls) {
      std::fprintf(stderr, "orvessa: cannot start the font renderer: %s\n", opening.Error.c_str());
      state.Ready = false;
    } else if (opening.Spare.Body) {
      state.SpareFile = std::move(opening.SpareFile);
      state.Spare = opening.Spare;
    } else if (!opening.SpareFile.empty()) {
      std::fprintf(stderr, "orvessa: cannot open the font %s: %s\n", opening.SpareFile.c_str(),
                   opening.Error.c_str());
    }
  }
  return state.Calls != nullptr;
}

// The face opened at start-up if it is of this file, at this size; an empty face if not.
FontFace TakeSpare(const std::string& file, int size) {
  FontState& state = State();
  FontFace face;
  if (!state.Spare.Body || state.SpareFile != file) return face;
  std::swap(face, state.Spare);
  const FontCalls& calls = *state.Calls;
  if (calls.SetFontSize(face.Body, size) != 0 || calls.SetFontSize(face.Edge, size) != 0) CloseFace(calls, face);
  return face;
}

const FontFace* OpenFace(const std::string& file, int size) {
  FontState& state = State();
  const auto key = std::make_pair(file, size);
  if (const auto found = state.Open.find(key); found != state.Open.end()) {
    return found->second.Body ? &found->second : nullptr;
  }
  FontFace face = TakeSpare(file, size);
  if (!face.Body) face = OpenFaceFile(*state.Calls, file, size);
  if (face.Body) {
    face.Key = file + "#" + std::to_string(size);
  } else {
    std::fprintf(stderr, "orvessa: cannot open the font %s: %s\n", file.c_str(), SDL_GetError());
  }
  // A failure is remembered too, so a broken file is not retried every frame.
  const FontFace& stored = state.Open.emplace(key, face).first->second;
  return stored.Body ? &stored : nullptr;
}

}  // namespace

bool OpenFonts() {
  FontState& state = State();
  if (state.Ready) return true;
  state.Ready = true;
  state.DefaultFile = FindJapaneseFontFile();
  // The game sets its size only after DxLib_Init; the face opened at the size in force now
  // is resized at its first use, which costs far less than parsing the file again.
  state.Pending = std::async(std::launch::async | std::launch::deferred, OpenInBackground, state.DefaultFile,
                             state.Size);
  if (state.DefaultFile.empty()) {
    std::fprintf(stderr,
                 "orvessa: no Japanese font found, so no text will be shown. %s Looked for:\n",
                 MissingFontAdvice());
    for (const std::string& candidate : JapaneseFontCandidates()) {
      std::fprintf(stderr, "  %s\n", candidate.c_str());
    }
    return false;
  }
  if (state.SelectedFile.empty()) state.SelectedFile = state.DefaultFile;
  return true;
}

void CloseFonts() {
  FontState& state = State();
  if (FinishOpening()) {
    for (auto& entry : state.Open) CloseFace(*state.Calls, entry.second);
    CloseFace(*state.Calls, state.Spare);
    if (state.Calls->WasInit()) state.Calls->Quit();
  }
  state.Open.clear();
  state.SpareFile.clear();
  state.Calls = nullptr;
  state.Ready = false;
}

const FontFace* CurrentFontFace() {
  const FontState& state = State();
  if (!state.Ready || !FinishOpening() || state.SelectedFile.empty()) return nullptr;
  return OpenFace(state.SelectedFile, state.Size);
}

const FontCalls& FontLibrary() { return *State().Calls; }

bool CurrentFontHasEdge() { return State().HasEdge; }

int ChangeFont(const char* faceName, int /*charSet*/) {
  FontState& state = State();
  const auto mapped = faceName ? state.FaceFiles.find(faceName) : state.FaceFiles.end();
  state.SelectedFile = mapped != state.FaceFiles.end() ? mapped->second : state.DefaultFile;
  return 0;
}

int EXT_MapFontFileToName(const char* fileName, const char* faceName, int /*weight*/, int /*italic*/,
                          double /*widthScale*/, double /*heightScale*/) {
  if (!fileName || !faceName) return -1;
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathFromUtf8(fileName), error)) return -1;
  State().FaceFiles[faceName] = fileName;
  return 0;
}

int SetFontSize(int pixels) {
  if (pixels <= 0) return -1;
  State().Size = std::min(pixels, 256);
  return 0;
}

int ChangeFontType(int fontType) {
  if (fontType != DX_FONTTYPE_NORMAL && fontType != DX_FONTTYPE_EDGE) return -1;
  State().HasEdge = fontType == DX_FONTTYPE_EDGE;
  return 0;
}
