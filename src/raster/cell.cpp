/*
 * Expands one glyph scan line into 8 or 9 pixel bytes, testing a dot at a time from bit 7, the
 * leftmost.
 */
#include "raster/cell.hpp"

namespace raster {

void DrawCellLine(const CellLine& line, int width, bool line_graphics, uint8_t* out) {
  for (int x = 0; x < 8; ++x) out[x] = (line.bits >> (7 - x)) & 1 ? line.foreground : line.background;
  if (width == 9) {
    const bool copies = line_graphics && line.character >= kLineGraphicsFirst && line.character <= kLineGraphicsLast;
    out[8] = copies ? out[7] : line.background;
  }
}

}  // namespace raster
