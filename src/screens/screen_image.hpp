#pragma once
// A stored full screen: a 6-byte header, then 80x25 cells of character and attribute, row by row.
//
//   offset  size  field
//   0       2     width, 16-bit little-endian: 80
//   2       2     height, 16-bit little-endian: 25
//   4       2     length of the cells in bytes, 16-bit little-endian: 4000
//   6       4000  cells: character, attribute
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace screens {

inline constexpr size_t kHeaderBytes = 6;
inline constexpr size_t kCellBytes = 4000;

struct ScreenImage {
  std::array<uint8_t, kHeaderBytes + kCellBytes> bytes{};

  std::span<const uint8_t, kCellBytes> Cells() const {
    return std::span<const uint8_t, kCellBytes>(bytes.data() + kHeaderBytes, kCellBytes);
  }
};

inline constexpr size_t kImageColumns = 80;
inline constexpr size_t kImageRows = 25;

// A stored screen from readable rows: `text` holds each row's glyphs as UTF-8 (one code page 437 glyph a
// cell), `attributes` a code a cell: a hex digit is that colour on black, "h" black on light grey, anything
// else (a blank) 07h. Short rows end in blanks.
ScreenImage ImageFromRows(std::span<const std::string_view, kImageRows> text,
                          std::span<const std::string_view, kImageRows> attributes);

}  // namespace screens
