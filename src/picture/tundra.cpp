/*
 * Turns a stream of characters and codes into cells in one pass. The cursor and the pen are the
 * state carried from byte to byte: a position code moves the one, a colour code changes the other
 * and then draws. Each character drawn is stored twice over, as an attribute of near text colours
 * and as the pen's exact colours. Running out of data or rows ends the loop and keeps what was
 * drawn.
 */
#include "picture/tundra.hpp"

#include <algorithm>
#include <cstring>

#include "picture/ansi.hpp"
#include "picture/bin.hpp"

namespace tundra {
namespace {

uint32_t BigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

colour::Rgb8 ColourAt(const uint8_t* at) { return {at[1], at[2], at[3]}; }

}  // namespace

std::optional<picture::Picture> LoadTundra(std::span<const uint8_t> bytes, int32_t max_rows) {
  if (bytes.size() < kSignature.size() || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
    return std::nullopt;
  }
  std::span<const uint8_t> data = bin::WithoutSauce(bytes);
  // The end-of-file mark before a SAUCE record is not a character.
  if (data.size() < bytes.size() && !data.empty() && data.back() == 0x1A) data = data.first(data.size() - 1);
  picture::Picture p;
  p.columns = kColumns;
  p.eight_dot_clock = true;
  p.bright_background = true;
  picture::OwnColours pen{{}, {}, picture::kOwnForeground | picture::kOwnBackground};
  uint32_t row = 0, column = 0;
  // At least 1, so that the last row used for clamping below cannot fall under 0.
  const int32_t most_rows = std::max(max_rows, 1);
  size_t at = kSignature.size();
  while (at < data.size()) {
    const uint8_t code = data[at++];
    uint8_t character = code;
    if (code == kPosition) {
      if (data.size() - at < kPositionBytes) break;
      // Clamped while still unsigned: with 100 rows at most, row 500 becomes 99 and column 200
      // becomes 79.
      row = std::min<uint32_t>(BigEndian(&data[at]), uint32_t(most_rows - 1));
      column = std::min<uint32_t>(BigEndian(&data[at + 4]), kColumns - 1);
      at += kPositionBytes;
      continue;
    }
    if (code == kForeground || code == kBackground || code == kBoth) {
      const size_t values = code == kBoth ? 2 * kColourBytes : kColourBytes;
      if (data.size() - at < 1 + values) break;
      character = data[at];
      if (code != kBackground) pen.foreground = ColourAt(&data[at + 1]);
      // After 06h the background follows the foreground, 5 bytes on; after 04h it follows the
      // character directly.
      if (code != kForeground) pen.background = ColourAt(&data[at + 1 + (code == kBoth ? kColourBytes : 0)]);
      at += 1 + values;
    }
    if (row >= uint32_t(most_rows)) break;
    const size_t cell = size_t(row) * kColumns + column;
    if (cell >= p.cells.size()) {
      // Grown by whole rows, so rows the cursor jumped over exist too: row 2, column 5 is cell 165
      // and makes 240 cells.
      p.cells.resize((size_t(row) + 1) * kColumns);
      p.colours.resize(p.cells.size());
    }
    const auto attribute =
        static_cast<uint8_t>(ansi::NearestColour(pen.background, 16) << 4 | ansi::NearestColour(pen.foreground, 16));
    p.cells[cell] = {character, attribute};
    p.colours[cell] = pen;
    if (++column == kColumns) {
      column = 0;
      ++row;
    }
  }
  p.rows = picture::StoredRows(p);
  return p;
}

}  // namespace tundra
