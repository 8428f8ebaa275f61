// Bytes sent per frame in the kitty graphics mode against the cell mode, for the updates that matter over a
// slow link: the viewer scrolling a picture by one scan line, and the browser's bar moving a row. Time per
// frame is the writer thread's (rows scaled, compressed and encoded) plus the rows drawn on the program's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter_screens.hpp"
#include "display/frame_writer.hpp"
#include "display/pixel_frame.hpp"
#include "display/pixel_writer.hpp"
#include "platform/vga.hpp"

namespace display::terminal {
namespace {

using bench::ArtVga;
using bench::ScrollTo;

// A browser-like screen: a file list of names in grey on black, and a bar in black on white over one row.
platform::Vga ListVga(int bar_row, int serial) {
  platform::Vga vga;
  auto text = vga.TextMemory();
  for (int row = 0; row < kRows; ++row) {
    const std::string name = "FILE" + std::to_string(row) + ".ANS   " + std::to_string(serial);
    for (int column = 0; column < kColumns; ++column) {
      const size_t at = (size_t(row) * kColumns + size_t(column)) * 2;
      const bool in_name = column >= 4 && column - 4 < int(name.size());
      text[at] = static_cast<uint8_t>(in_name ? name[size_t(column - 4)] : ' ');
      text[at + 1] = row == bar_row && column >= 3 && column < 60 ? 0x70 : 0x07;
    }
  }
  vga.cursor.shape = 0x2000;
  return vga;
}

// The cells as the terminal display takes them from the adapter.
Frame Cells(const platform::Vga& vga) {
  Frame frame{};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const platform::VisibleCell v = vga.Visible(column, row);
      const colour::Rgb8 fg = colour::Dac6To8(v.foreground), bg = colour::Dac6To8(v.background);
      frame.cells[size_t(row) * kColumns + size_t(column)] = {
          v.character, {fg.r, fg.g, fg.b}, {bg.r, bg.g, bg.b}, v.blinks};
    }
  }
  frame.cursor_visible = false;
  return frame;
}

// A kitty window of 1000x700 pixels in 9x18 cells: the screen at its own size.
const PixelLayout kLayout = *LayoutFor(111, 38, 9, 18, 9, {});

// Shows each screen in turn, one a frame, after the first has been shown once (and, with `warm`, after a
// whole round): reports the bytes a frame took.
void Show(benchmark::State& state, const std::vector<platform::Vga>& screens, bool pixels, bool warm) {
  PixelRows rows;
  PixelWriter pixel_writer(ColourDepth::kTrueColour, 1000, 32 << 20);
  FrameWriter cell_writer(ColourDepth::kTrueColour);
  std::string out;
  const auto show = [&](const platform::Vga& vga) {
    if (pixels) {
      PixelFrame frame = rows.Frame(vga, platform::ColourPlane{}, kLayout);
      frame.cells = Cells(vga);
      pixel_writer.Write(frame, out);
    } else {
      cell_writer.Write(Cells(vga), out);
    }
  };
  show(screens[0]);
  if (warm) {
    for (const platform::Vga& vga : screens) show(vga);
  }
  size_t bytes = 0, i = 1 % screens.size();
  for (auto _ : state) {
    out.clear();
    show(screens[i]);
    bytes += out.size();
    i = (i + 1) % screens.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// Down the picture a scan line a frame, through 8 rows of it.
void ScanLineScroll(benchmark::State& state, bool pixels) {
  std::vector<platform::Vga> screens;
  platform::Vga vga = ArtVga();
  for (int line = 0; line < 8 * 16; ++line) {
    ScrollTo(vga, line);
    screens.push_back(vga);
  }
  Show(state, screens, pixels, false);
}

// The bar down a row a frame through 20 rows, and back to the top; with `known_rows` each row with and without
// the bar has been shown before, else every frame's two rows are new (their text changes).
void BarMove(benchmark::State& state, bool pixels, bool known_rows) {
  std::vector<platform::Vga> screens;
  for (int serial = 0; serial < (known_rows ? 1 : 50); ++serial) {
    for (int bar = 2; bar < 22; ++bar) screens.push_back(ListVga(bar, known_rows ? 0 : serial * 20 + bar));
  }
  Show(state, screens, pixels, known_rows);
}

BENCHMARK_CAPTURE(ScanLineScroll, Cells, false);
BENCHMARK_CAPTURE(ScanLineScroll, Pixels, true);
BENCHMARK_CAPTURE(BarMove, Cells, false, true);
BENCHMARK_CAPTURE(BarMove, PixelsKnownRows, true, true);
BENCHMARK_CAPTURE(BarMove, PixelsNewRows, true, false);

}  // namespace
}  // namespace display::terminal

BENCHMARK_MAIN();
