#pragma once
// A text-mode picture as a value: its cells, and what the file carried beside them that decides how they
// look (palette, font, the adapter's character clock). Loaders make one from bytes; the viewer moves it into
// the view buffer and programs the adapter from it; --render writes its cells out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/sauce.hpp"
#include "text/colour.hpp"

namespace picture {

struct Cell {
  uint8_t character = 0;  // code page 437
  uint8_t attribute = 0;  // bits 0-3 foreground, 4-6 background, 7 blink or bright background
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2, "cells are stored and written as (character, attribute) byte pairs");

// The colours as the file holds them: DAC entries, and which entry each of the 16 text colours shows.
struct Palette {
  std::vector<colour::Rgb6> entries;
  std::array<uint8_t, 16> text_colours{};
};

using colour::kOwnBackground;
using colour::kOwnForeground;
using colour::OwnColours;

struct Font {
  uint8_t height = 16;  // scan lines, one byte each, bit 7 the leftmost pixel
  // 256 glyphs of `height` bytes, character 0 first; or 512, the second 256 for a foreground with bit 3 set,
  // which leaves eight foreground colours.
  std::vector<uint8_t> glyphs;
};

struct Picture {
  uint16_t columns = 80;
  int32_t rows = 0;  // the rows the picture has: what the window scrolls over and what is written out
  // Row-major, a whole number of rows and at least `rows` of them. An ANSI erase below the last row used
  // leaves cells after `rows`; the window shows them where it reaches them.
  std::vector<Cell> cells;
  // Empty, or one for each cell: the 24-bit colours beside the attribute, which stays the nearest of the 16
  // for text mode.
  std::vector<OwnColours> colours;
  // Down to the last row a cell was written in, for the ANSI interpreter's pictures, whose cursor may end
  // below the text: the height a SAUCE record gives the picture, and a PNG's.
  std::optional<int32_t> written_rows;
  // The rightmost column a character of the text was put in, for the ANSI interpreter's pictures: with a
  // canvas wider than the picture's width, what tells a text that runs past it.
  std::optional<uint16_t> text_columns;
  std::optional<Palette> palette;
  std::optional<Font> font;
  std::optional<sauce::Sauce> sauce;
  bool eight_dot_clock = false;    // 8-pixel character cells instead of 9
  bool bright_background = false;  // attribute bit 7 is a bright background, not blinking
  bool blinking = false;           // attribute bit 7 blinks even where the viewer would show bright backgrounds
};

// The rows held in `cells`.
inline int32_t StoredRows(const Picture& p) {
  return p.columns == 0 ? 0 : static_cast<int32_t>(p.cells.size() / p.columns);
}

// Whether any cell has a colour of its own: the picture needs 24 bits to be drawn as it is.
inline bool HasOwnColours(const Picture& p) {
  return std::any_of(p.colours.begin(), p.colours.end(), [](const OwnColours& c) { return c.own != 0; });
}

// The cell bytes of the first `rows` rows (at most the stored ones).
inline std::span<const uint8_t> CellBytes(const Picture& p, int32_t rows) {
  const size_t cells = std::min(p.cells.size(), size_t(std::max(rows, 0)) * p.columns);
  return {reinterpret_cast<const uint8_t*>(p.cells.data()), cells * sizeof(Cell)};
}

}  // namespace picture
