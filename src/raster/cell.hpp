#pragma once
// One scan line of one character cell, the routine every picture drawn here is made of.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// A scan line's eight dots as eight bytes in memory order, 0xFF where a dot is set: one word selects between
// the two colours, where a dot at a time costs a branch or a shift each.
inline constexpr std::array<uint64_t, 256> kDotMasks = [] {
  std::array<uint64_t, 256> masks{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned x = 0; x < 8; ++x) {
      if ((bits >> (7 - x) & 1) == 0) continue;
      const unsigned shift = std::endian::native == std::endian::little ? 8 * x : 8 * (7 - x);
      masks[bits] |= uint64_t{0xFF} << shift;
    }
  }
  return masks;
}();

// Writes `width` pixels (8 or 9) at `out`. Inline, as a picture's every cell goes through it.
inline void DrawCellLine(const CellLine& line, int width, bool line_graphics, uint8_t* out) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  const uint64_t mask = kDotMasks[line.bits];
  const uint64_t dots = (line.foreground * kEveryByte & mask) | (line.background * kEveryByte & ~mask);
  std::memcpy(out, &dots, sizeof dots);
  if (width == 9) {
    const bool copies = line_graphics && line.character >= kLineGraphicsFirst && line.character <= kLineGraphicsLast;
    out[8] = copies && (line.bits & 1) != 0 ? line.foreground : line.background;
  }
}

}  // namespace raster
