// The cost of one frame of our loop (flip, messages, clear, input, a typical draw load)
// against a bare SDL clear-and-present frame on the same headless software renderer, and
// against the same draw load issued to SDL directly. Rounds alternate so that a busy
// machine slows every side alike; the medians are compared.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/Measures.h"
#include "platform/Platform.h"
#include "platform/sdl/FontLocator.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kFramesPerRound = 200;
constexpr int kRounds = 7;
constexpr int kImages = 30, kRotated = 10, kStrings = 10;

const char* const kLabels[kStrings] = {"スコアアタック", "通信対戦", "1234567P", "PPS: 120", "PPC: 15",
                                       "残り 02:59",     "YOU WIN!", "桃の木",   "もも",     "オルヴェサ"};

struct Pictures {
  std::string Background, Sprite;
};

// A 640x480 opaque gradient and a 64x64 sprite with a soft alpha edge.
Pictures WritePictures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, int w, int h, const std::function<Uint32(int, int)>& pixel) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
      // pitch is in bytes, so dividing by 4 turns it into a step in 32-bit pixels; rows may be
      // wider than w.
      for (int x = 0; x < w; ++x) static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = pixel(x, y);
    }
    const std::string path = (dir / name).string();
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
  };
  Pictures pictures;
  pictures.Background = write("background.png", kWidth, kHeight, [](int x, int y) -> Uint32 {
    // Red grows with x and green with y, each scaled to stay below 255: x = 320 gives red 127.
    // Blue and alpha are fixed.
    return 0xFF000000u | static_cast<Uint32>((x * 255 / kWidth) << 16 | (y * 255 / kHeight) << 8 | 0x80);
  });
  pictures.Sprite = write("sprite.png", 64, 64, [](int x, int y) -> Uint32 {
    const int dx = x - 32, dy = y - 32, d2 = dx * dx + dy * dy;
    // Compares squared distances from the centre: opaque inside 24 pixels, half transparent up to
    // 32, clear beyond. The corner (0, 0) has d2 = 2048, above 1024, so its alpha is 0.
    const Uint32 alpha = d2 < 24 * 24 ? 255 : d2 < 32 * 32 ? 128 : 0;
    return alpha << 24 | 0xF0A0A0u;
  });
  return pictures;
}

// Microseconds per frame of one round.
double TimeRound(const std::function<void()>& frame) {
  // Wall time, so waiting counts as well; the std::function call is a cost every side pays alike.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFramesPerRound; ++i) frame();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kFramesPerRound;
}

// SDL alone: a software renderer over a memory surface, as the headless game uses.
struct BareSdl {
  SDL_Surface* Surface = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Background = nullptr;
  SDL_Texture* Sprite = nullptr;
  std::vector<SDL_Texture*> Labels;

  BareSdl(const Pictures& pictures, const std::string& scaleQuality) {
    // Has to come before SDL_Init, which picks the video driver from this variable.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    // SDL takes a texture's scale mode from this hint when the texture is created, so it must be
    // set before the loads below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, scaleQuality.c_str());
    TTF_Init();
    // The software renderer draws into this surface without owning it, so the surface has to
    // outlive the renderer.
    Surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    Renderer = SDL_CreateSoftwareRenderer(Surface);
    Background = IMG_LoadTexture(Renderer, pictures.Background.c_str());
    // The background is opaque, so it is copied without blending; the sprite needs blending for
    // its soft edge.
    SDL_SetTextureBlendMode(Background, SDL_BLENDMODE_NONE);
    Sprite = IMG_LoadTexture(Renderer, pictures.Sprite.c_str());
    SDL_SetTextureBlendMode(Sprite, SDL_BLENDMODE_BLEND);
    // With no font Labels stays empty, and DrawLoad then copies no text.
    if (TTF_Font* font = TTF_OpenFont(FindJapaneseFontFile().c_str(), 20)) {
      for (const char* label : kLabels) {
        SDL_Surface* text = TTF_RenderUTF8_Blended(font, label, SDL_Color{255, 255, 255, 255});
        // Text is turned into pixels once, here, so the timed frames only copy finished textures.
        Labels.push_back(SDL_CreateTextureFromSurface(Renderer, text));
        SDL_FreeSurface(text);
      }
      TTF_CloseFont(font);
    }
  }
  ~BareSdl() {
    // Teardown runs in reverse: textures before their renderer, the renderer before its surface,
    // the libraries last.
    for (SDL_Texture* label : Labels) SDL_DestroyTexture(label);
    SDL_DestroyTexture(Sprite);
    SDL_DestroyTexture(Background);
    SDL_DestroyRenderer(Renderer);
    SDL_FreeSurface(Surface);
    TTF_Quit();
    SDL_Quit();
  }

  void ClearAndPresent() {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
  }

  // Uses the same counts, positions and angles as OurLoop::Frame; change both together or the
  // printed ratio stops comparing equal loads.
  void DrawLoad() {
    SDL_Event event;
    // Drains the event queue without acting on it, as the counterpart of the message step in our
    // loop.
    while (SDL_PollEvent(&event)) {
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Background, nullptr, nullptr);
    for (int i = 0; i < kImages; ++i) {
      // The moduli are 640 - 64 and 480 - 64, so the whole sprite stays on screen: i = 6 lands at
      // (6, 318).
      const SDL_Rect at{(i * 97) % 576, (i * 53) % 416, 64, 64};
      SDL_RenderCopy(Renderer, Sprite, nullptr, &at);
    }
    for (int i = 0; i < kRotated; ++i) {
      const SDL_Rect at{(i * 61) % 576, (i * 41) % 416, 64, 64};
      // A null centre turns the sprite about its own middle. Ten steps of 36 degrees cover the
      // full turn, from 0 to 324.
      SDL_RenderCopyEx(Renderer, Sprite, nullptr, &at, i * 36.0, nullptr, SDL_FLIP_NONE);
    }
    for (std::size_t i = 0; i < Labels.size(); ++i) {
      int w = 0, h = 0;
      // The rectangle takes the texture's own size, so labels are copied unscaled.
      SDL_QueryTexture(Labels[i], nullptr, nullptr, &w, &h);
      const SDL_Rect at{20, 20 + static_cast<int>(i) * 40, w, h};
      SDL_RenderCopy(Renderer, Labels[i], nullptr, &at);
    }
    SDL_RenderPresent(Renderer);
  }
};

// Our loop's platform calls, headless and unpaced, with the same draw load.
struct OurLoop {
  int Background = -1, Sprite = -1;
  // The platform's filtering, so that SDL alone is measured doing the same work.
  std::string ScaleQuality = "nearest";

  explicit OurLoop(const Pictures& pictures) {
    PlatformConfig config;
    config.Headless = true;
    // The headless setting goes in before DxLib_Init starts the platform.
    SetPlatformConfig(config);
    DxLib_Init();
    SetDrawScreen(DX_SCREEN_BACK);
    ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体");
    SetFontSize(20);
    ChangeFontType(DX_FONTTYPE_EDGE);
    Background = LoadGraph(pictures.Background.c_str());
    Sprite = LoadGraph(pictures.Sprite.c_str());
    // Read while the platform is still running, because main passes it to BareSdl after this
    // object is gone. If no hint is set, "nearest" stays.
    if (const char* quality = SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY)) ScaleQuality = quality;
  }
  ~OurLoop() { DxLib_End(); }

  void Frame() {
    // The flip comes first, so each call presents what the previous call drew, and the last
    // drawing of a round is never presented. Each frame still pays for one flip and one draw load.
    ScreenFlip();
    ProcessMessage();
    ClearDrawScreen();
    char keys[256];
    GetHitKeyStateAll(keys);
    int x = 0, y = 0;
    GetMousePoint(&x, &y);
    GetMouseInput();
    DrawGraph(0, 0, Background, 0);
    for (int i = 0; i < kImages; ++i) DrawGraph((i * 97) % 576, (i * 53) % 416, Sprite, 1);
    for (int i = 0; i < kRotated; ++i) {
      // DrawRotaGraph takes the centre and radians where SDL takes the corner and degrees: adding
      // 32, half the sprite, and using i * pi / 5 for i * 36 degrees gives the same picture.
      DrawRotaGraph((i * 61) % 576 + 32, (i * 41) % 416 + 32, 1.0, i * std::numbers::pi / 5, Sprite, 1);
    }
    for (int i = 0; i < kStrings; ++i) {
      // Passes the text itself each frame, so whatever the platform does to draw a string is part
      // of our measured cost.
      DrawString(20, 20 + i * 40, kLabels[i], GetColor(255, 120, 124), GetColor(255, 255, 255));
    }
  }
};

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvessa-bench-frame";
  const Pictures pictures = WritePictures(dir);

  std::vector<double> bare, bareLoad, ours;
  for (int round = 0; round < kRounds; ++round) {
    std::string scaleQuality;
    {
      // The braces end our loop's life before BareSdl begins: both start and stop SDL, which is
      // shared by the whole process, so the two must not overlap.
      OurLoop loop(pictures);
      ours.push_back(TimeRound([&] { loop.Frame(); }));
      scaleQuality = loop.ScaleQuality;
    }
    {
      BareSdl sdl(pictures, scaleQuality);
      bare.push_back(TimeRound([&] { sdl.ClearAndPresent(); }));
      // Runs on the same renderer as the bare frames, so set-up and loading stay outside both
      // timings.
      bareLoad.push_back(TimeRound([&] { sdl.DrawLoad(); }));
    }
  }
  // Only after the last round, since every round loads the pictures from this folder again.
  std::filesystem::remove_all(dir);

  const double bareFrame = Median(bare), bareLoadFrame = Median(bareLoad), ourFrame = Median(ours);
  std::printf("frame: our loop %.1f us, bare SDL clear+present %.1f us, ratio %.1f\n", ourFrame, bareFrame,
              ourFrame / bareFrame);
  std::printf("frame: same draw load issued to SDL directly %.1f us, our loop / direct SDL %.2f\n", bareLoadFrame,
              ourFrame / bareLoadFrame);
  // The budget is 1e6 / 60, about 16667 us, so a frame of 1000 us prints as 6.0%.
  std::printf("frame: our loop uses %.1f%% of a 60 fps frame budget\n", ourFrame / (1e6 / 60.0) * 100.0);
  return 0;
}
