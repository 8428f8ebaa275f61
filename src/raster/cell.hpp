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

// A cell's colours as its scan lines use them, worked out once for all of them.
struct CellColours {
  uint64_t background = 0;     // the background pixel value in every byte
  uint64_t difference = 0;     // foreground ^ background in every byte
  uint8_t ninth_when_set = 0;  // the ninth dot beside a set eighth: the foreground where line graphics join
  uint8_t ninth_when_clear = 0;
};

// `character` decides the ninth column; foreground and background are the pixel values written.
inline CellColours ColoursOf(uint8_t character, uint8_t foreground, uint8_t background, bool line_graphics) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  const bool joins = line_graphics && character >= kLineGraphicsFirst && character <= kLineGraphicsLast;
  return {background * kEveryByte, uint64_t(foreground ^ background) * kEveryByte, joins ? foreground : background,
          background};
}

// Writes `width` pixels (8 or 9) of the glyph's scan line `bits` (bit 7 the leftmost dot) at `out`.
inline void DrawCellLine(const CellColours& cell, uint8_t bits, int width, uint8_t* out) {
  const uint64_t dots = cell.background ^ (cell.difference & kDotMasks[bits]);
  std::memcpy(out, &dots, sizeof dots);
  if (width == 9) out[8] = (bits & 1) != 0 ? cell.ninth_when_set : cell.ninth_when_clear;
}

}  // namespace raster
