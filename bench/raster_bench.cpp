// Drawing text as pixels: the adapter's whole screen, and a tall picture streamed line by line as an image
// file would take it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/vga.hpp"
#include "raster/raster.hpp"

namespace {

// Measures two drawing paths: a full adapter screen built as one image, and a picture handed over
// a line at a time to a callback. Both fill their input with multiples of odd numbers, which run
// through all 256 byte values before repeating, so glyphs and colours vary without randomness.
void BM_Screen(benchmark::State& state) {
  platform::Vga vga;
  for (size_t i = 0; i < platform::kScreenBytes; ++i) vga.TextMemory()[i] = static_cast<uint8_t>(i * 37);
  for (auto _ : state) benchmark::DoNotOptimize(raster::DrawScreen(vga).pixels.data());
}
BENCHMARK(BM_Screen);

void BM_PictureRows(benchmark::State& state) {
  picture::Picture p;
  p.rows = static_cast<int32_t>(state.range(0));
  p.cells.resize(size_t(p.rows) * p.columns);
  for (size_t i = 0; i < p.cells.size(); ++i) p.cells[i] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11)};
  const platform::Vga vga;
  std::vector<uint8_t> glyphs(platform::Font::kBytes);
  // Packs the font into one flat table, 16 bytes a glyph: character 65 starts at byte 1040.
  for (size_t c = 0; c < 256; ++c) {
    const auto g = vga.font.Glyph(static_cast<uint8_t>(c));
    std::copy(g.begin(), g.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(c * 16));
  }
  const raster::PictureStyle style{glyphs, 16, raster::TextColours(std::nullopt), 9, false};
  for (auto _ : state) {
    uint64_t sum = 0;
    // Reading one byte from each line and keeping the sum stops the compiler discarding the
    // drawing.
    raster::DrawPicture(p, style, [&](std::span<const uint8_t> line) { sum += line[line.size() / 2]; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PictureRows)->Arg(500)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
