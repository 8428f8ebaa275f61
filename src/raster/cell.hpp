#pragma once
// One scan line of one character cell, the routine every picture drawn here is made of.
#include <cstdint>

namespace raster {

// Characters whose eighth column continues into the ninth when line graphics are on, so box lines join.
inline constexpr uint8_t kLineGraphicsFirst = 0xC0;
inline constexpr uint8_t kLineGraphicsLast = 0xDF;

struct CellLine {
  uint8_t bits = 0;        // the glyph's scan line, bit 7 the leftmost pixel
  uint8_t character = 0;   // decides the ninth column
  uint8_t foreground = 0;  // pixel values written
  uint8_t background = 0;
};

// Writes `width` pixels (8 or 9) at `out`.
void DrawCellLine(const CellLine& line, int width, bool line_graphics, uint8_t* out);

}  // namespace raster
