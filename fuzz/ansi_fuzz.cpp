// The ANSI loader must give the same picture, own colours too, however its input is split, keep the cursor on its canvas and
// never grow the canvas past it. The first byte picks the canvas's width, the second its height and the
// piece size; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/ansi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto columns = static_cast<uint16_t>(1 + data[0] % 200);
  const int32_t max_rows = 1 + (data[1] & 0x3F);
  const size_t piece = 1 + (data[1] >> 6) * 5;
  const std::span<const uint8_t> input(data + 2, size - 2);

  const picture::Picture whole = ansi::LoadAnsi(input, columns, max_rows);

  ansi::AnsiState state;
  ansi::StartAnsi(state, columns, max_rows);
  for (size_t at = 0; at < input.size(); at += piece) {
    if (!ansi::FeedAnsi(state, input.subspan(at, std::min(piece, input.size() - at)))) break;
  }
  if (state.row < 1 || state.row > max_rows || state.column < 1 || state.column > columns) std::abort();
  const picture::Picture split = ansi::FinishAnsi(state);

  if (split.rows != whole.rows || split.cells != whole.cells || split.colours != whole.colours) std::abort();
  // The own colours are a plane beside the cells, or none.
  if (!whole.colours.empty() && whole.colours.size() != whole.cells.size()) std::abort();
  if (whole.rows < 0 || whole.rows > max_rows || whole.columns != columns) std::abort();
  if (whole.cells.size() % columns != 0 || picture::StoredRows(whole) > max_rows ||
      picture::StoredRows(whole) < whole.rows) {
    std::abort();
  }
  return 0;
}
