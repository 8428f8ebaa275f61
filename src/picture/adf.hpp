#pragma once
// ADF pictures: a version byte, a 64-entry palette and a 256-character font, then cells 80 columns wide.
// The palette and font are for the adapter while the picture is shown, with 8-pixel character cells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "picture/picture.hpp"

namespace adf {

// Layout, offsets from the start of the file.
inline constexpr size_t kVersionOffset = 0;  // one byte, read and not used
inline constexpr size_t kPaletteOffset = 1;
inline constexpr size_t kPaletteEntries = 64;
inline constexpr size_t kPaletteBytes = kPaletteEntries * 3;  // red, green, blue; 6-bit DAC values; entry 0 first
inline constexpr size_t kFontOffset = kPaletteOffset + kPaletteBytes;
inline constexpr uint8_t kGlyphHeight = 16;
inline constexpr size_t kFontBytes = 256 * kGlyphHeight;  // character 0 first, top line first, bit 7 leftmost
inline constexpr size_t kPictureOffset = kFontOffset + kFontBytes;
inline constexpr uint16_t kColumns = 80;
inline constexpr uint32_t kRowBytes = kColumns * 2;
static_assert(kFontOffset == 193 && kPictureOffset == 4289);
// The text mode's palette registers, left as they are: the DAC entry each of the 16 text colours shows.
inline constexpr std::array<uint8_t, 16> kTextColours = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The palette, the font and the whole rows after the header, at most `max_rows` of them, `columns` wide when
// the user asks for another width; nothing when the bytes are shorter than the header.
std::optional<picture::Picture> LoadAdf(std::span<const uint8_t> bytes, int32_t max_rows, uint16_t columns = kColumns);

}  // namespace adf
