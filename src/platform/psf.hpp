#pragma once
// Console fonts in the PSF formats, version 1 and 2, and the IBM ROM fonts (the adapter's default among them)
// made from console-data's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Debian's console-data keeps its fonts here, gzip-packed, each as NAME.psf.gz.
inline constexpr const char* kConsoleFontFolder = "/usr/share/consolefonts/";

// A glyph of a ROM font that console-data keeps in another of its fonts, at another code perhaps.
struct Borrowed {
  uint8_t code;
  const char* font;  // a console-data font's name
  uint8_t from;      // its code there
};

// How console-data makes an IBM ROM font: one of its fonts, with the glyphs it lacks borrowed from others.
struct RomRecipe {
  uint8_t height;
  uint16_t code_page;
  const char* base;  // a console-data font's name
  std::span<const Borrowed> borrowed;
};

// Every ROM font console-data can make, the code page 437 ones first.
std::span<const RomRecipe> RomRecipes();
// The ROM font of that height and code page; nothing when console-data cannot make it.
const RomRecipe* FindRomRecipe(uint8_t height, uint16_t code_page);

// A console-data font's file as it is stored, by its name; nothing when it cannot be read.
using FontFiles = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;

// The ROM font made from its fonts' files; nothing when one is missing, damaged or of another height.
std::optional<Font> Assemble(const RomRecipe& rom, const FontFiles& files);

// The file's packed or plain bytes as a font; nothing when it is missing, unreadable or no font.
std::optional<Font> ReadFontFile(const std::string& path);

// The ROM font made from the files in console-data's folder.
std::optional<Font> ReadRomFont(const RomRecipe& rom);

// The adapter's font: code page 437 in 8x16, read once; nothing without console-data.
const std::optional<Font>& DefaultFont();

}  // namespace platform::psf
