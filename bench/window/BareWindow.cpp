// The baseline the window benchmarks compare the game with: a bare SDL program that shows
// one picture, with the renderer SDL picks itself, and nothing else.
//
//   bench_window_bare PICTURE                 present it at 60 frames per second until killed,
//                                             printing "frame" after each
//   bench_window_bare --first-frame PICTURE   present it once, print "presented", exit
//   --headless                                SDL's dummy video driver and a software
//                                             renderer over a memory surface, as the game's
//                                             --headless uses
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Options {
  bool Headless = false;
  bool FirstFrameOnly = false;
  const char* Picture = nullptr;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      options.Headless = true;
    } else if (std::strcmp(argv[i], "--first-frame") == 0) {
      options.FirstFrameOnly = true;
    } else {
      options.Picture = argv[i];
    }
  }
  return options.Picture != nullptr;
}

void PresentPicture(SDL_Renderer* renderer, SDL_Texture* picture) {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, picture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--headless] [--first-frame] PICTURE\n", argv[0]);
    return 2;
  }
  if (options.Headless) setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_window_bare: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  if (options.Headless) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  } else {
    window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
    renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  }
  SDL_Texture* picture = renderer ? IMG_LoadTexture(renderer, options.Picture) : nullptr;
  if (!picture) {
    std::fprintf(stderr, "bench_window_bare: %s\n", SDL_GetError());
    return 1;
  }

  PresentPicture(renderer, picture);
  if (options.FirstFrameOnly) {
    std::puts("presented");
    std::fflush(stdout);
  } else {
    const auto frame = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now() + frame;
    for (;;) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return 0;
      }
      std::this_thread::sleep_until(next);
      // After a late frame the pace restarts rather than catching up, as the game's does.
      next = std::max(next + frame, std::chrono::steady_clock::now());
      PresentPicture(renderer, picture);
      std::puts("frame");
      std::fflush(stdout);
    }
  }
  SDL_DestroyTexture(picture);
  SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (surface) SDL_FreeSurface(surface);
  SDL_Quit();
  return 0;
}
