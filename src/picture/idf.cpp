/*
 * Decodes an iCE Draw file from both ends: the header gives the width, the font and palette are
 * found by counting back from the end of the data, and what lies between is read as cells and
 * runs. The height follows from the cells decoded.
 */
#include "picture/idf.hpp"

#include <algorithm>
#include <cstring>

#include "picture/bin.hpp"
#include "picture/sauce_writer.hpp"

namespace idf {

std::optional<picture::Picture> LoadIdf(std::span<const uint8_t> bytes, int32_t max_rows) {
  // The palette ends where the data does: before the end mark that a record's file size tells apart from it.
  const std::span<const uint8_t> file = bytes.first(sauce::PartsOf(bytes, formats::Kind::kIdf).data_bytes);
  // This also keeps the subtraction for `font_at` from wrapping below zero.
  if (file.size() < kHeaderBytes + kFontBytes + kPaletteBytes) return std::nullopt;
  const auto columns = static_cast<uint32_t>(file[kRightColumnOffset] | file[kRightColumnOffset + 1] << 8) + 1;
  if (columns > bin::kMaxColumns) return std::nullopt;
  const size_t font_at = file.size() - kFontBytes - kPaletteBytes;
  const size_t palette_at = font_at + kFontBytes;
  picture::Picture p;
  p.columns = static_cast<uint16_t>(columns);
  const size_t most_cells = size_t(std::max(max_rows, 0)) * columns;
  auto put = [&p, most_cells](picture::Cell cell, size_t times) {
    // A run is cut at the last wanted row: with 160 cells wanted and 150 held, a run of 20 adds
    // 10.
    const size_t room = most_cells - std::min(most_cells, p.cells.size());
    p.cells.insert(p.cells.end(), std::min(times, room), cell);
  };
  size_t at = kHeaderBytes;
  while (at + 2 <= font_at && p.cells.size() < most_cells) {
    if (file[at] == kRunFirst && file[at + 1] == kRunSecond) {
      // A run that would reach into the font ends the cells.
      if (at + kRunBytes > font_at) break;
      put({file[at + 4], file[at + 5]}, file[at + 2]);
      at += kRunBytes;
    } else {
      put({file[at], file[at + 1]}, 1);
      at += 2;
    }
  }
  // Rounds up to whole rows with blank cells: 161 cells at 80 columns become 240.
  p.cells.resize((p.cells.size() + columns - 1) / columns * columns);
  p.rows = picture::StoredRows(p);
  picture::Palette palette;
  for (size_t i = 0; i < kPaletteColours; ++i) {
    const uint8_t* rgb = file.data() + palette_at + 3 * i;
    palette.entries.push_back({rgb[0], rgb[1], rgb[2]});
    palette.text_colours[i] = static_cast<uint8_t>(i);
  }
  p.palette = std::move(palette);
  p.font = picture::Font{
      kGlyphHeight,
      {file.begin() + static_cast<std::ptrdiff_t>(font_at), file.begin() + static_cast<std::ptrdiff_t>(palette_at)}};
  p.eight_dot_clock = true;
  p.bright_background = true;
  return p;
}

}  // namespace idf
