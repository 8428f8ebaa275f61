// Sixel frames: bytes and time of a frame of the browser, of a one-row bar move and of a viewer scroll step
// by a scan line, through the sixel writer (rows drawn, composed, compared and encoded); and the encoder
// alone on the whole browser screen beside libsixel's, given the same 16-colour pixels and palette. The
// layout is xterm's 130x36 cells of 6x13 pixels, its last line left alone: the screen at its own size.
#include <benchmark/benchmark.h>
#include <sixel.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_screens.hpp"
#include "display/pixel_frame.hpp"
#include "display/sixel_graphics.hpp"
#include "display/sixel_writer.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "screens/browser_screen.hpp"

namespace display::terminal {
namespace {

using bench::ArtVga;
using bench::BrowserVga;
using bench::ScrollTo;

const PixelLayout kLayout = *LayoutFor(130, 35, 6, 13, 9, {});

// Shows the screens in turn, one a frame, the first once before the clock starts; `whole` forgets what the
// terminal shows before each frame. Reports the bytes a frame took.
void Show(benchmark::State& state, const std::vector<platform::Vga>& screens, bool whole) {
  PixelRows rows;
  SixelWriter writer;
  std::string out;
  writer.Write(rows.Frame(screens[0], platform::ColourPlane{}, kLayout), out);
  size_t bytes = 0, i = 1 % screens.size();
  for (auto _ : state) {
    out.clear();
    if (whole) writer.Invalidate();
    writer.Write(rows.Frame(screens[i], platform::ColourPlane{}, kLayout), out);
    bytes += out.size();
    i = (i + 1) % screens.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BrowserFrame(benchmark::State& state) { Show(state, {BrowserVga(9)}, true); }

void BarMove(benchmark::State& state) {
  std::vector<platform::Vga> screens;
  for (int bar = 9; bar < 18; ++bar) screens.push_back(BrowserVga(bar));
  Show(state, screens, false);
}

void ScrollStep(benchmark::State& state) {
  std::vector<platform::Vga> screens;
  platform::Vga vga = ArtVga();
  for (int line = 0; line < 8 * 16; ++line) {
    ScrollTo(vga, line);
    screens.push_back(vga);
  }
  Show(state, screens, false);
}

// The browser screen as the encoders take it: one palette index a pixel, and the palette.
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 256 RGB triples
};
Indexed BrowserPixels() {
  const raster::Image image = raster::DrawScreen(BrowserVga(9));
  Indexed indexed{image.width, image.height, image.pixels, {}};
  for (const colour::Rgb8 c : image.palette) indexed.palette.insert(indexed.palette.end(), {c.r, c.g, c.b});
  return indexed;
}

void EncodeOwn(benchmark::State& state) {
  const Indexed in = BrowserPixels();
  std::array<bool, 256> used{};
  for (const uint8_t p : in.pixels) used[p] = true;
  sixel::BandEncoder bands;
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    sixel::AppendStart(out, in.width, in.height);
    for (int i = 0; i < 256; ++i) {
      if (used[size_t(i)]) {
        sixel::AppendColour(out, i,
                            {in.palette[size_t(i) * 3], in.palette[size_t(i) * 3 + 1], in.palette[size_t(i) * 3 + 2]});
      }
    }
    for (int y = 0; y < in.height; y += sixel::kBandLines) {
      if (y > 0) sixel::AppendNextBand(out);
      std::array<const uint8_t*, sixel::kBandLines> lines{};
      const int n = std::min(sixel::kBandLines, in.height - y);
      for (int k = 0; k < n; ++k) lines[size_t(k)] = in.pixels.data() + size_t(y + k) * size_t(in.width);
      bands.Append(out, std::span(lines.data(), size_t(n)), in.width);
    }
    sixel::AppendEnd(out);
    bytes += out.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

int Collect(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, size_t(size));
  return size;
}

void EncodeLibsixel(benchmark::State& state) {
  Indexed in = BrowserPixels();
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, Collect, &out, nullptr)) ||
      SIXEL_FAILED(sixel_dither_new(&dither, 256, nullptr))) {
    state.SkipWithError("libsixel could not start");
    return;
  }
  sixel_dither_set_palette(dither, in.palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    sixel_encode(in.pixels.data(), in.width, in.height, 8, dither, output);
    bytes += out.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  sixel_dither_unref(dither);
  sixel_output_unref(output);
}

BENCHMARK(BrowserFrame);
BENCHMARK(BarMove);
BENCHMARK(ScrollStep);
BENCHMARK(EncodeOwn);
BENCHMARK(EncodeLibsixel);

}  // namespace
}  // namespace display::terminal

BENCHMARK_MAIN();
