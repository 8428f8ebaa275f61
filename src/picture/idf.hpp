#pragma once
// iCE Draw pictures: a header giving the width, the cells in runs, then the font and a 16-colour palette.
//
//   offset  size  field
//   0       4     04h, "1.4"
//   4       2     left column, 16-bit little-endian (0)
//   6       2     top row (0)
//   8       2     right column: the width less one
//   10      2     bottom row: not relied on, the cells say how many rows there are
//   12            the cells, (character, attribute) pairs; the pair 01h 00h starts a run: a count byte, a byte
//                 not used, then the cell repeated count times
//   end - 4144    the font: 256 glyphs of 16 bytes, character 0 first
//   end - 48      the palette: 16 entries of red, green, blue, 6-bit DAC values, colour 0 first
// (the end being before a SAUCE record, where there is one). The cells take 8-pixel character cells and
// bright backgrounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "picture/picture.hpp"

namespace idf {

inline constexpr std::string_view kSignature{
    "\x04"
    "1.4",
    4};
inline constexpr size_t kRightColumnOffset = 8;
inline constexpr size_t kHeaderBytes = 12;
inline constexpr uint8_t kGlyphHeight = 16;
inline constexpr size_t kFontBytes = 256 * kGlyphHeight;
inline constexpr size_t kPaletteColours = 16;
inline constexpr size_t kPaletteBytes = kPaletteColours * 3;
inline constexpr uint8_t kRunFirst = 0x01;
inline constexpr uint8_t kRunSecond = 0x00;
inline constexpr size_t kRunBytes = 6;

// The picture, at most `max_rows` rows, the last of them blank past the cells the file has; nothing when the
// file is shorter than its header, font and palette or the width is past 999 columns.
std::optional<picture::Picture> LoadIdf(std::span<const uint8_t> bytes, int32_t max_rows);

}  // namespace idf
