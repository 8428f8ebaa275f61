// The PNG writer alone: 720-pixel rows of text-like runs (9-pixel cells of a few colours) into /dev/null, for a
// 25-row screen (400 rows) and a 25,000-row picture (400,000 rows), at bit depth 8 and at 4 (16 colours fit,
// and the compressor has half the bytes). Peak RSS is reported beside each, to show
// that it does not grow with the height.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "raster/png_writer.hpp"

namespace {

constexpr uint32_t kWidth = 720;

std::vector<std::vector<uint8_t>> TextLikeRows() {
  std::mt19937 random(1993);
  std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(kWidth));
  for (uint32_t cell = 0; cell < kWidth / 9; ++cell) {
    uint8_t background = static_cast<uint8_t>(random() % 16);
    uint8_t foreground = static_cast<uint8_t>(random() % 16);
    uint32_t glyph = static_cast<uint32_t>(random());
    for (uint32_t line = 0; line < 16; ++line) {
      for (uint32_t dot = 0; dot < 9; ++dot) {
        bool set = (glyph >> ((line + dot) % 32) & 1) != 0;
        rows[line][cell * 9 + dot] = set ? foreground : background;
      }
    }
  }
  return rows;
}

void WritePng(benchmark::State& state) {
  const auto height = static_cast<uint32_t>(state.range(0));
  const auto depth = static_cast<int>(state.range(1));
  const auto rows = TextLikeRows();
  std::vector<colour::Rgb8> palette(16);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = {static_cast<uint8_t>(i * 16), 85, 170};
  int fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    png::Writer writer;
    error::Result<> status = writer.Open(fd, "/dev/null", {kWidth, height, palette, depth});
    for (uint32_t y = 0; y < height && status.ok(); ++y) status = writer.WriteRow(rows[y % rows.size()]);
    if (status.ok()) status = writer.Finish();
    if (!status.ok()) state.SkipWithError(error::Sentence(status.error()).c_str());
  }
  close(fd);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetItemsProcessed(state.iterations() * height);
}

}  // namespace

BENCHMARK(WritePng)
    ->ArgsProduct({{400, 400000}, {8, 4}})
    ->ArgNames({"rows", "depth"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
