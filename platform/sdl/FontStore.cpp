#include "platform/sdl/FontStore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "platform/HostSystem.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"
#include "platform/sdl/FontLocator.h"

namespace {

struct FontState {
  bool Ready = false;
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

void CloseFace(FontFace& face) {
  if (face.Body) TTF_CloseFont(face.Body);
  if (face.Edge) TTF_CloseFont(face.Edge);
  face = FontFace{};
}

const FontFace* OpenFace(const std::string& file, int size) {
  FontState& state = State();
  const auto key = std::make_pair(file, size);
  if (const auto found = state.Open.find(key); found != state.Open.end()) {
    return found->second.Body ? &found->second : nullptr;
  }
  FontFace face;
  face.Body = TTF_OpenFont(file.c_str(), size);
  face.Edge = TTF_OpenFont(file.c_str(), size);
  if (face.Body && face.Edge) {
    TTF_SetFontOutline(face.Edge, 1);
    face.Key = file + "#" + std::to_string(size);
  } else {
    std::fprintf(stderr, "orvessa: cannot open the font %s: %s\n", file.c_str(), TTF_GetError());
    CloseFace(face);
  }
  // A failure is remembered too, so a broken file is not retried every frame.
  const FontFace& stored = state.Open.emplace(key, face).first->second;
  return stored.Body ? &stored : nullptr;
}

}  // namespace

bool OpenFonts() {
  FontState& state = State();
  if (state.Ready) return true;
  if (!TTF_WasInit() && TTF_Init() != 0) {
    std::fprintf(stderr, "orvessa: cannot start the font renderer: %s\n", TTF_GetError());
    return false;
  }
  state.Ready = true;
  state.DefaultFile = FindJapaneseFontFile();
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
  // The face opens at its first use: the game sets its size before it draws any text, and
  // opening the font at the size in force now would parse the file for nothing.
  return true;
}

void CloseFonts() {
  FontState& state = State();
  for (auto& entry : state.Open) CloseFace(entry.second);
  state.Open.clear();
  if (state.Ready && TTF_WasInit()) TTF_Quit();
  state.Ready = false;
}

const FontFace* CurrentFontFace() {
  const FontState& state = State();
  if (!state.Ready || state.SelectedFile.empty()) return nullptr;
  return OpenFace(state.SelectedFile, state.Size);
}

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
