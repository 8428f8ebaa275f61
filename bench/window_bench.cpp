// One frame of the window, against the 14.3 ms a retrace gives it: the adapter drawn and converted to the
// texture's colours (the program's own work), and the same with SDL's software renderer scaling it into a window
// of the offscreen driver, as on a desktop without GPU (what the X server then does with the window is left out).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/window_frame.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "raster/scale.hpp"

namespace {

platform::Vga BusyScreen() {
  platform::Vga vga;
  for (size_t i = 0; i < platform::kScreenBytes; ++i) vga.TextMemory()[i] = static_cast<uint8_t>(i * 37);
  return vga;
}

scale::RowStretch StretchOf(int64_t aspect) { return aspect != 0 ? scale::Aspect(9) : scale::ByFactor(1); }

// range(0): 1 with --aspect.
void BM_DrawAndConvert(benchmark::State& state) {
  const platform::Vga vga = BusyScreen();
  const scale::RowStretch stretch = StretchOf(state.range(0));
  std::vector<uint8_t> texture(size_t(720) * 4 * size_t(display::window::FrameRows(raster::kScreenHeight, stretch)));
  for (auto _ : state) {
    const raster::Image image = raster::DrawScreen(vga);
    display::window::ToArgb(image, stretch, texture.data(), size_t(image.width) * 4);
    benchmark::DoNotOptimize(texture.data());
  }
}
BENCHMARK(BM_DrawAndConvert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// range(0): the whole factor; range(1): 1 with --aspect.
void BM_Present(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const auto factor = static_cast<int>(state.range(0));
  const scale::RowStretch stretch = StretchOf(state.range(1));
  const int rows = display::window::FrameRows(raster::kScreenHeight, stretch);
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 720 * factor, rows * factor, 0);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                 SDL_TEXTUREACCESS_STREAMING, 720, rows)
                                             : nullptr;
  if (texture == nullptr) {
    state.SkipWithError(SDL_GetError());
  } else {
    const platform::Vga vga = BusyScreen();
    const SDL_Rect target{0, 0, 720 * factor, rows * factor};
    for (auto _ : state) {
      const raster::Image image = raster::DrawScreen(vga);
      void* pixels = nullptr;
      int pitch = 0;
      SDL_LockTexture(texture, nullptr, &pixels, &pitch);
      display::window::ToArgb(image, stretch, static_cast<uint8_t*>(pixels), static_cast<size_t>(pitch));
      SDL_UnlockTexture(texture);
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, &target);
      SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_Present)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Args({3, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
