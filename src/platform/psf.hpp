#pragma once
// Console fonts in the PSF formats, version 1 and 2, and the adapter's default font read from the system.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::psf {

// Version 1: a 4-byte header, then the glyphs, one byte a scan line.
namespace v1 {
inline constexpr uint8_t kMagic[2] = {0x36, 0x04};
inline constexpr size_t kModeOffset = 2;    // bit 0: 512 glyphs instead of 256
inline constexpr size_t kHeightOffset = 3;  // bytes a glyph, which is its height
inline constexpr size_t kHeaderBytes = 4;
inline constexpr uint8_t kMode512 = 0x01;
}  // namespace v1

// Version 2: a header of little-endian 32-bit words, at least 32 bytes long, then the glyphs.
namespace v2 {
inline constexpr uint8_t kMagic[4] = {0x72, 0xB5, 0x4A, 0x86};
inline constexpr size_t kHeaderSizeOffset = 8;
inline constexpr size_t kGlyphCountOffset = 16;
inline constexpr size_t kGlyphBytesOffset = 20;
inline constexpr size_t kHeightOffset = 24;
inline constexpr size_t kWidthOffset = 28;
inline constexpr size_t kMinHeaderBytes = 32;
}  // namespace v2

inline constexpr size_t kGlyphs = 256;

struct Font {
  uint8_t height = 0;           // scan lines, one byte each, bit 7 the leftmost pixel
  std::vector<uint8_t> glyphs;  // the first 256 glyphs, `height` bytes each
};

// A PSF 1 or 2 font of 8-pixel-wide glyphs, at least 256 of them; nothing for anything else.
std::optional<Font> Parse(std::span<const uint8_t> bytes);

// The bytes of a gzip stream, or the bytes themselves when they are not one; nothing when it is damaged.
std::optional<std::vector<uint8_t>> Gunzip(std::span<const uint8_t> bytes);

// The code page 437 font of Debian's console-data package.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The default font, read once; nothing when the file is missing or unreadable.
const std::optional<Font>& DefaultFont();

}  // namespace platform::psf
