#pragma once
// BIN pictures: nothing but cells, row after row, of a width the file does not record.
#include <cstdint>
#include <span>

#include "picture/picture.hpp"

namespace bin {

// Layout: rows of `columns` cells (character, attribute), from byte 0 to the last whole row before the SAUCE
// record and its comment block, when the file ends in one; bytes after that row are not part of the picture.
inline constexpr uint16_t kMinColumns = 80;
inline constexpr uint16_t kMaxColumns = 999;  // three typed digits
constexpr uint32_t RowBytes(uint16_t columns) { return uint32_t{columns} * 2; }

// `file` without the SAUCE record at its end and the comment block before it, when it has them. The 1Ah that
// comes before them begins a partial row, unless it is the attribute that ends a whole one: counting whole
// rows leaves it out exactly when it is not picture.
std::span<const uint8_t> WithoutSauce(std::span<const uint8_t> file);

// The whole rows of `bytes` (a file, to its end), at most `max_rows` of them.
picture::Picture LoadBin(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows);

}  // namespace bin
