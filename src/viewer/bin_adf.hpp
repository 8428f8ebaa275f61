#pragma once
// BIN and ADF pictures: raw text-mode cells copied row by row into the view buffer. A BIN file is nothing
// but cells, of a width it does not record, asked for in a small menu. An ADF file carries a palette and a
// font before its 80-column cells, both loaded into the adapter while it is shown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/file_services.hpp"
#include "platform/vga.hpp"

namespace bin_adf {

// BIN layout: rows of `columns` cells (character, attribute), from byte 0 to the last whole row.
namespace bin {
inline constexpr uint16_t kMinColumns = 80;
inline constexpr uint16_t kMaxColumns = 999;  // three typed digits
constexpr uint32_t RowBytes(uint16_t columns) { return uint32_t{columns} * 2; }
}  // namespace bin

// ADF layout, offsets from the start of the file.
namespace adf {
inline constexpr size_t kVersionOffset = 0;  // one byte, read and not used
inline constexpr size_t kPaletteOffset = 1;
inline constexpr size_t kPaletteEntries = 64;
inline constexpr size_t kPaletteBytes = kPaletteEntries * 3;  // red, green, blue; 6-bit DAC values; entry 0 first
inline constexpr size_t kFontOffset = kPaletteOffset + kPaletteBytes;
inline constexpr size_t kFontBytes = platform::Font::kBytes;  // 256 glyphs of 16 lines, character 0 first
inline constexpr size_t kPictureOffset = kFontOffset + kFontBytes;
inline constexpr uint16_t kColumns = 80;
inline constexpr uint32_t kRowBytes = kColumns * 2;
static_assert(kFontOffset == 193 && kPictureOffset == 4289);
}  // namespace adf

using AdfHeader = std::array<uint8_t, adf::kPictureOffset>;

// Stores the whole rows of `row_bytes` that follow byte `start` of an open file into the view buffer, row 1
// first, as far as the buffer holds them; returns the number of rows stored. Bytes after the last whole row
// (a SAUCE record) are left out.
int32_t StoreRows(file_services::File& file, int64_t start, uint32_t row_bytes);
// Reads the header from the start of an open file; false when the file is shorter than the header.
bool ReadAdfHeader(file_services::File& file, AdfHeader& header);

void ViewBin(const std::string& name);
// The width menu; the bytes per row of the item picked, 2 × the typed number for the third.
uint16_t AskBinWidth();
void ViewAdf(const std::string& name);
void SetEightDotClock();
void LoadFont(std::span<const uint8_t, adf::kFontBytes> font);

}  // namespace bin_adf
