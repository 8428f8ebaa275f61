// Bytes sent and time per frame for the screen updates an art viewer makes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/frame_writer.hpp"
#include "platform/vga.hpp"

namespace display::terminal {
namespace {

// The sixteen text-mode colours, as the adapter shows them.
const std::array<colour::Rgb8, 16> kTextModePalette = [] {
  const platform::Vga vga;
  std::array<colour::Rgb8, 16> palette{};
  for (uint8_t i = 0; i < 16; ++i) palette[i] = colour::Dac6To8(vga.ColourOf(i));
  return palette;
}();
constexpr std::array<uint8_t, 8> kShades = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE};

// A busy picture in the text-mode palette: shaded blocks in runs of one to six cells, a new colour pair and
// glyph for every run.
std::vector<Cell> ArtRows(int rows, const std::array<colour::Rgb8, 16>& palette) {
  std::vector<Cell> cells(static_cast<size_t>(rows) * kColumns);
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  for (size_t i = 0; i < cells.size();) {
    const Cell cell{kShades[next() % kShades.size()], palette[next() % 16], palette[next() % 8], false};
    for (uint32_t run = 1 + next() % 6; run > 0 && i < cells.size(); --run) cells[i++] = cell;
  }
  return cells;
}

// A picture in 24-bit colours of its own: shaded blocks whose colours drift from cell to cell, as a gradient in a
// PabloDraw picture does, every cell's pair its own.
std::vector<Cell> OwnColourRows(int rows) {
  std::vector<Cell> cells(static_cast<size_t>(rows) * kColumns);
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto row = static_cast<uint8_t>(i / kColumns * 5), column = static_cast<uint8_t>(i % kColumns * 3);
    cells[i] = {kShades[i % kShades.size()],
                {column, row, static_cast<uint8_t>(255 - column)},
                {row, static_cast<uint8_t>(column / 2), static_cast<uint8_t>(row + column)},
                false};
  }
  return cells;
}

std::vector<Cell> Rows(int rows, bool own_colours) {
  return own_colours ? OwnColourRows(rows) : ArtRows(rows, kTextModePalette);
}

Frame Window(const std::vector<Cell>& rows, int first_row) {
  Frame frame{};
  const int height = static_cast<int>(rows.size()) / kColumns;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      frame.cells[r * kColumns + c] = rows[((first_row + r) % height) * kColumns + c];
    }
  }
  return frame;
}

Frame Art() { return Window(ArtRows(kRows, kTextModePalette), 0); }

// Writes the frames in turn, one per iteration, after writing `start`; reports the bytes per frame.
void WriteInTurn(benchmark::State& state, ColourDepth depth, const Frame& start, const std::vector<Frame>& frames) {
  FrameWriter writer(depth);
  std::string out;
  writer.Write(start, out);
  size_t bytes = 0, i = 0;
  for (auto _ : state) {
    out.clear();
    writer.Write(frames[i], out);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
    i = (i + 1) % frames.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void FullScreen(benchmark::State& state, ColourDepth depth, bool own_colours = false) {
  const Frame art = Window(Rows(kRows, own_colours), 0);
  FrameWriter writer(depth);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    writer.Invalidate();
    writer.Write(art, out);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void ScrollOneRow(benchmark::State& state, ColourDepth depth, bool own_colours = false) {
  // A picture four screens tall, repeating, so every frame is the previous one moved up by a row.
  constexpr int kHeight = 4 * kRows;
  const std::vector<Cell> picture = Rows(kHeight, own_colours);
  std::vector<Frame> frames;
  for (int first = 1; first <= kHeight; ++first) frames.push_back(Window(picture, first));
  // The new bottom row alone, as a plain diff, for comparison.
  const Frame top = Window(picture, 0);
  Frame new_row = top;
  for (int c = 0; c < kColumns; ++c) new_row.cells[24 * kColumns + c] = frames[0].cells[24 * kColumns + c];
  FrameWriter writer(depth);
  std::string out;
  writer.Write(top, out);
  out.clear();
  writer.Write(new_row, out);
  state.counters["row_bytes"] = static_cast<double>(out.size());
  WriteInTurn(state, depth, top, frames);
}

void OneCell(benchmark::State& state, ColourDepth depth, bool new_colour) {
  const Frame art = Art();
  Frame changed = art;
  Cell& cell = changed.cells[12 * kColumns + 40];
  cell.character = 'A';
  if (new_colour) cell.fg = kTextModePalette[(cell.fg.r + 1) % 16];
  WriteInTurn(state, depth, art, {changed, art});
}

void FadeStep(benchmark::State& state, ColourDepth depth) {
  // Sixteen steps from the full palette down to black, every component reduced at each.
  std::vector<Frame> frames;
  for (int step = 0; step < 16; ++step) {
    std::array<colour::Rgb8, 16> palette = kTextModePalette;
    for (colour::Rgb8& rgb : palette) {
      for (uint8_t* component : {&rgb.r, &rgb.g, &rgb.b}) {
        *component = static_cast<uint8_t>(*component * (15 - step) / 15);
      }
    }
    frames.push_back(Window(ArtRows(kRows, palette), 0));
  }
  WriteInTurn(state, depth, frames.back(), frames);
}

BENCHMARK_CAPTURE(FullScreen, TrueColour, ColourDepth::kTrueColour);
BENCHMARK_CAPTURE(FullScreen, Palette256, ColourDepth::k256);
BENCHMARK_CAPTURE(FullScreen, Standard16, ColourDepth::k16);
BENCHMARK_CAPTURE(FullScreen, OwnColoursTrueColour, ColourDepth::kTrueColour, true);
BENCHMARK_CAPTURE(FullScreen, OwnColoursPalette256, ColourDepth::k256, true);
BENCHMARK_CAPTURE(FullScreen, OwnColoursStandard16, ColourDepth::k16, true);
BENCHMARK_CAPTURE(ScrollOneRow, TrueColour, ColourDepth::kTrueColour);
BENCHMARK_CAPTURE(ScrollOneRow, Palette256, ColourDepth::k256);
BENCHMARK_CAPTURE(ScrollOneRow, OwnColoursTrueColour, ColourDepth::kTrueColour, true);
BENCHMARK_CAPTURE(ScrollOneRow, OwnColoursPalette256, ColourDepth::k256, true);
BENCHMARK_CAPTURE(ScrollOneRow, OwnColoursStandard16, ColourDepth::k16, true);
BENCHMARK_CAPTURE(OneCell, GlyphTrueColour, ColourDepth::kTrueColour, false);
BENCHMARK_CAPTURE(OneCell, GlyphAndColourTrueColour, ColourDepth::kTrueColour, true);
BENCHMARK_CAPTURE(OneCell, GlyphAndColourPalette256, ColourDepth::k256, true);
BENCHMARK_CAPTURE(FadeStep, TrueColour, ColourDepth::kTrueColour);
BENCHMARK_CAPTURE(FadeStep, Palette256, ColourDepth::k256);
BENCHMARK_CAPTURE(FadeStep, Standard16, ColourDepth::k16);

}  // namespace
}  // namespace display::terminal
