#pragma once
// XBin pictures: a header that gives the width and height, an optional 16-colour palette and an optional font,
// then the cells, raw or in runs.
//
//   offset  size  field
//   0       4     ID: "XBIN"
//   4       1     1Ah
//   5       2     width in columns, 16-bit little-endian
//   7       2     height in rows, 16-bit little-endian
//   9       1     font height: scan lines a glyph
//   10      1     flags (below)
//   11            the palette, when flagged: 16 entries of red, green, blue, 6-bit DAC values, colour 0 first
//   then          the font, when flagged: 256 or 512 glyphs of font-height bytes, character 0 first
//   then          the cells, row after row: (character, attribute) pairs, or runs when compressed
//
// A run starts with a byte whose top two bits give its type and whose low six bits its length less one:
// 00 that many cells follow whole; 01 one character, then that many attributes; 10 one attribute, then that
// many characters; 11 one cell, repeated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "picture/picture.hpp"

namespace xbin {

inline constexpr std::string_view kSignature{"XBIN\x1A", 5};
inline constexpr size_t kWidthOffset = 5;
inline constexpr size_t kHeightOffset = 7;
inline constexpr size_t kFontHeightOffset = 9;
inline constexpr size_t kFlagsOffset = 10;
inline constexpr size_t kHeaderBytes = 11;
inline constexpr size_t kPaletteOffset = kHeaderBytes;
inline constexpr size_t kPaletteColours = 16;
inline constexpr size_t kPaletteBytes = kPaletteColours * 3;
inline constexpr uint8_t kMaxFontHeight = 32;  // the adapter's character cell is at most 32 scan lines
static_assert(kPaletteOffset + kPaletteBytes == 59);

inline constexpr uint8_t kHasPalette = 0x01;
inline constexpr uint8_t kHasFont = 0x02;
inline constexpr uint8_t kCompressed = 0x04;
inline constexpr uint8_t kNonBlink = 0x08;  // attribute bit 7 is a bright background, not blinking
inline constexpr uint8_t kFont512 = 0x10;   // 512 glyphs: foreground bit 3 picks the second 256

inline constexpr uint8_t kRunTypeShift = 6;
inline constexpr uint8_t kRunLengthMask = 0x3F;
enum RunType : uint8_t { kRawRun = 0, kCharacterRun = 1, kAttributeRun = 2, kCellRun = 3 };

// The width the header gives, when `bytes` reach that far and it is not 0.
std::optional<uint16_t> Width(std::span<const uint8_t> bytes);
// The most bytes a picture of at most `max_rows` rows can take, from its header (the first bytes of a file).
uint64_t MostBytes(std::span<const uint8_t> header, int32_t max_rows, std::optional<uint16_t> columns = std::nullopt);

// How many bytes from the start the header, palette, font and every cell the header gives take, runs walked
// when compressed; nothing when the bytes end first or are no XBin.
std::optional<uint64_t> DataBytes(std::span<const uint8_t> bytes);

// The picture, at most `max_rows` rows of the cells the header gives, in rows of its width or of `columns`
// when asked. A file that ends early keeps the cells it has, the rest of their row blank. Nothing when the
// header, palette or font is cut short, the width (its own or the one asked) is 0, or the font height is 0
// or above 32.
std::optional<picture::Picture> LoadXbin(std::span<const uint8_t> bytes, int32_t max_rows,
                                         std::optional<uint16_t> columns = std::nullopt);

}  // namespace xbin
