// DrawString and friends: UTF-8 lines in the default font, outlined when the font type has
// an edge, cached as textures.
#include "platform/sdl/TextDrawing.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "platform/Text.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/FontCalls.h"
#include "platform/sdl/FontStore.h"
#include "platform/sdl/TextCache.h"

namespace {

// Enough for every label on screen several times over.
constexpr std::size_t kCachedStrings = 256;
// The longest formatted text DrawFormatString draws; longer output is cut at a character
// boundary at or before it.
constexpr std::size_t kFormattedTextLimit = 1023;

// Built on first use and destroyed at program exit. ReleaseTextCache empties it earlier, while the
// renderer still exists, and it can be filled again afterwards.
TextCache& Cache() {
  static TextCache cache(kCachedStrings);
  return cache;
}

// Unpacks 0xRRGGBB, ignoring higher bits, with alpha fixed at opaque: 0xFF8000 gives 255, 128, 0,
// 255.
SDL_Color ColourOf(unsigned int packed) {
  return SDL_Color{static_cast<Uint8>((packed >> 16) & 0xFF), static_cast<Uint8>((packed >> 8) & 0xFF),
                   static_cast<Uint8>(packed & 0xFF), 255};
}

// The longest prefix of text no longer than bytes that does not split a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, std::size_t bytes) {
  return text.substr(0, Utf8CutPoint(text, bytes));
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// One line as a texture: the body in colour over its outline in edgeColour.
RenderedText RenderLine(const FontFace& face, const std::string& line, bool edge, unsigned int colour,
                        unsigned int edgeColour) {
  SurfacePtr body(FontLibrary().RenderUTF8_Blended(face.Body, line.c_str(), ColourOf(colour)));
  // The null Texture of an empty result is how LineTexture recognises a failure.
  if (!body) return {};
  SurfacePtr picture = std::move(body);
  int inset = 0;
  if (edge) {
    SurfacePtr outline(FontLibrary().RenderUTF8_Blended(face.Edge, line.c_str(), ColourOf(edgeColour)));
    // If the outline cannot be rendered, the body is still used alone, with an inset of 0.
    if (outline) {
      inset = FontLibrary().GetFontOutline(face.Edge);
      // Blending keeps the outline visible through the body's transparent pixels; a plain copy
      // would overwrite it with them.
      SDL_SetSurfaceBlendMode(picture.get(), SDL_BLENDMODE_BLEND);
      // The outline picture extends past the body by the outline's width on each side. With an
      // outline of 2 the body goes to (2, 2), and DrawLines later shifts the whole picture by -2,
      // so the body lands on the requested position.
      SDL_Rect at{inset, inset, picture->w, picture->h};
      SDL_BlitSurface(picture.get(), nullptr, outline.get(), &at);
      picture = std::move(outline);
    }
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(DisplayRenderer(), picture.get());
  if (!texture) return {};
  return RenderedText{texture, picture->w, picture->h, inset};
}

// Returns the cached picture or renders and caches it. The key holds everything that changes the
// pixels: face, edge, colours and text. For face key "K", "Hi" in 0xFF0000 without an edge becomes
// "K|n|16711680|0|Hi".
const RenderedText* LineTexture(const FontFace& face, const std::string& line, bool edge, unsigned int colour,
                                unsigned int edgeColour) {
  std::string key = face.Key;
  key += edge ? "|e|" : "|n|";
  key += std::to_string(colour & 0xFFFFFF);
  key += '|';
  // Without an edge the edge colour has no effect, so it is written as 0 and calls differing only
  // in it share one entry.
  key += std::to_string(edge ? edgeColour & 0xFFFFFF : 0);
  key += '|';
  key += line;
  if (const RenderedText* cached = Cache().Find(key)) return cached;
  RenderedText rendered = RenderLine(face, line, edge, colour, edgeColour);
  // Failures are not cached, so the next draw of this line tries again.
  if (!rendered.Texture) return nullptr;
  return Cache().Insert(key, rendered);
}

// Splits text at newlines and draws each line that is not empty, one line skip below the last.
// Returns -1 without a font or an open display; a line that fails to render is left out and the
// result is still 0.
int DrawLines(int x, int y, std::string_view text, unsigned int colour, unsigned int edgeColour) {
  const FontFace* face = CurrentFontFace();
  if (!face || !DisplayIsOpen()) return -1;
  const bool edge = CurrentFontHasEdge();
  const int lineSkip = FontLibrary().FontLineSkip(face->Body);
  int top = y;
  for (std::size_t start = 0; start <= text.size();) {
    // With no further newline, find gives npos and min turns it into the end of the text; start
    // then moves past the size and ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) {
      const std::string line(text.substr(start, end - start));
      // The pointer belongs to the cache and is used up within this pass, because rendering a
      // later line may evict the entry.
      if (const RenderedText* rendered = LineTexture(*face, line, edge, colour, edgeColour)) {
        const SDL_FRect dst{static_cast<float>(x - rendered->Inset), static_cast<float>(top - rendered->Inset),
                            static_cast<float>(rendered->Width), static_cast<float>(rendered->Height)};
        const DrawSource source{.Texture = rendered->Texture,
                                .Rect = SDL_Rect{0, 0, rendered->Width, rendered->Height},
                                .Lasting = true,
                                .Visible = std::nullopt};
        DrawTexture(source, dst, 0.0, SDL_FLIP_NONE, true);
      }
    }
    // Empty lines advance too: in "ab\n\ncd", "cd" is drawn two line skips below y.
    top += lineSkip;
    start = end + 1;
  }
  return 0;
}

}  // namespace

void ReleaseTextCache() { Cache().Clear(); }

int DrawString(int x, int y, const char* text, unsigned int colour, unsigned int edgeColour) {
  if (!text) return -1;
  return DrawLines(x, y, text, colour, edgeColour);
}

int DrawFormatString(int x, int y, unsigned int colour, const char* format, ...) {
  if (!format) return -1;
  // One byte past the limit (and the NUL): whether that byte continues a character tells
  // where the last whole character before the limit ends.
  char buffer[kFormattedTextLimit + 2];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) return -1;
  // vsnprintf returns the length the full output would have had, which may exceed the buffer. An
  // output of 3000 bytes is viewed as the 1024 that were stored, then cut to at most 1023.
  const std::string_view formatted(buffer, std::min(static_cast<std::size_t>(written), kFormattedTextLimit + 1));
  return DrawLines(x, y, Utf8Prefix(formatted, kFormattedTextLimit), colour, 0);
}

// Width in pixels of the widest line within the first bytes of text, 0 for null text, no font or a
// count that is not positive. It measures the body face, so an outline adds nothing.
int GetDrawStringWidth(const char* text, int bytes, int /*vertical*/) {
  const FontFace* face = CurrentFontFace();
  if (!text || !face || bytes <= 0) return 0;
  const std::string_view measured = Utf8Prefix(text, static_cast<std::size_t>(bytes));
  int widest = 0;
  for (std::size_t start = 0; start <= measured.size();) {
    const std::size_t end = std::min(measured.find('\n', start), measured.size());
    const std::string line(measured.substr(start, end - start));
    int width = 0;
    // Empty lines and lines that cannot be measured leave the maximum as it was.
    if (!line.empty() && FontLibrary().SizeUTF8(face->Body, line.c_str(), &width, nullptr) == 0) {
      widest = std::max(widest, width);
    }
    start = end + 1;
  }
  return widest;
}
