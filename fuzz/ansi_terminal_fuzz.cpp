// The playback's terminal must show the same screen however its input is split, keep the cursor on the screen
// and take no byte past a 1Ah that ends the file. The first byte picks the piece size; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/ansi_terminal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::span<const uint8_t> input(data + 1, size - 1);

  ansi_terminal::Screen whole;
  ansi_terminal::Start(whole);
  const size_t taken = ansi_terminal::Feed(whole, input);
  if (taken > input.size() || (taken < input.size() && !whole.ended)) std::abort();

  ansi_terminal::Screen split;
  ansi_terminal::Start(split);
  for (size_t at = 0; at < input.size(); at += piece) {
    ansi_terminal::Feed(split, input.subspan(at, std::min(piece, input.size() - at)));
  }
  if (split.cells != whole.cells || split.column != whole.column || split.row != whole.row) std::abort();
  if (whole.row < 1 || whole.row > ansi_terminal::kRows || whole.column < 1 || whole.column > ansi_terminal::kColumns) {
    std::abort();
  }
  return 0;
}
