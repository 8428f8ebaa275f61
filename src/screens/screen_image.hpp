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

namespace screens {

inline constexpr size_t kHeaderBytes = 6;
inline constexpr size_t kCellBytes = 4000;

struct ScreenImage {
  std::array<uint8_t, kHeaderBytes + kCellBytes> bytes{};

  std::span<const uint8_t, kCellBytes> Cells() const {
    return std::span<const uint8_t, kCellBytes>(bytes.data() + kHeaderBytes, kCellBytes);
  }
};

}  // namespace screens
