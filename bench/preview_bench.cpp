// The preview's update when the bar reaches a 100 KB ANSI: its top rows loaded, then drawn as the cells beside
// the screen and written for the terminal, or drawn and scaled into the pixels beside kitty's screen (130 cells
// of 9x16 pixels leave 441 across) and compressed as the upload sends them (zlib's fastest level); against a
// frame's 14 ms.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "browser/preview.hpp"
#include "display/beside.hpp"
#include "platform/vga.hpp"
#include "synthetic_art.hpp"

namespace {

namespace terminal = display::terminal;

std::vector<uint8_t> Bytes(const std::string& art) { return {art.begin(), art.end()}; }

// Two pictures in turn, as the bar moves from one to the next.
const std::vector<uint8_t>& Art(int64_t k) {
  static const std::vector<uint8_t> art[2] = {Bytes(bench::SyntheticArt(100 * 1024)), Bytes(bench::SyntheticRows(540))};
  return art[k % 2];
}

void Load(benchmark::State& state) {
  int64_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(browser::PreviewOf("ART.ANS", Art(k++), false));
}

void LoadAndWriteCells(benchmark::State& state) {
  terminal::BesideWriter writer(terminal::ColourDepth::kTrueColour);
  std::string out;
  int64_t k = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto picture = browser::PreviewOf("ART.ANS", Art(k++), false);
    const terminal::BesideCells cells = terminal::CellsBeside(picture.get(), 81, 48);
    out.clear();
    writer.Write(&cells, out);
    bytes = out.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void LoadAndDrawPixels(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  platform::Vga vga;
  vga.font.ResetToTextDefaults();
  std::vector<uint8_t> compressed;
  int64_t k = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto picture = browser::PreviewOf("ART.ANS", Art(k++), false);
    const terminal::BesidePixels pixels = terminal::PixelsBeside(*picture, vga.font.Glyphs(), 441, 400);
    if (!compress) continue;
    uLongf size = compressBound(static_cast<uLong>(pixels.rgb.size()));
    compressed.resize(size);
    compress2(compressed.data(), &size, pixels.rgb.data(), static_cast<uLong>(pixels.rgb.size()), Z_BEST_SPEED);
    bytes = size;
  }
  state.counters["compressed_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(Load)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAndWriteCells)->Unit(benchmark::kMillisecond);
// Without the compression, and with it.
BENCHMARK(LoadAndDrawPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
