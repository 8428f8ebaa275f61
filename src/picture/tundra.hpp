#pragma once
// Tundra pictures: 80 columns of cells, each in a foreground and background of 24 bits.
//
//   offset  size  field
//   0       1     18h
//   1       8     "TUNDRA24"
//   9             the cells, each byte a character at the cursor, which then moves right and wraps at the
//                 80th column; but for the codes, each followed by its values:
//                   01h  row, column: 32-bit big-endian, from 0: the cursor moves there
//                   02h  character, foreground: the character drawn in a new foreground
//                   04h  character, background
//                   06h  character, foreground, background
//                 a colour being 4 bytes: 0, red, green, blue
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "picture/picture.hpp"

namespace tundra {

inline constexpr std::string_view kSignature{"\x18TUNDRA24", 9};
inline constexpr uint16_t kColumns = 80;
inline constexpr uint8_t kPosition = 0x01;
inline constexpr uint8_t kForeground = 0x02;
inline constexpr uint8_t kBackground = 0x04;
inline constexpr uint8_t kBoth = 0x06;
inline constexpr size_t kColourBytes = 4;
inline constexpr size_t kPositionBytes = 8;

// The cells down to the last row written, at most `max_rows` of them; nothing without the signature. A code
// whose values are cut short by the file's end is dropped. The attributes hold the nearest text colours.
std::optional<picture::Picture> LoadTundra(std::span<const uint8_t> bytes, int32_t max_rows);

}  // namespace tundra
