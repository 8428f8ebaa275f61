/*
 * Turns console font files into 256-glyph bitmaps and builds ROM fonts from them. A file's bytes
 * pass through Gunzip, then Parse, which reads the header of either PSF version and leaves the
 * bounds check and the copy to Glyphs. Assemble does this for a recipe's base font and for each
 * font it borrows from, then overwrites single glyphs in the base. A failure at any step gives an
 * empty optional.
 */
#include "platform/psf.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform::psf {
namespace {

// Reads four bytes, lowest first: 10 00 00 00 in hex gives 16. The caller must have checked that
// offset + 3 is inside the span.
uint32_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
         uint32_t{bytes[offset + 3]} << 24;
}

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The start is compared with the size before the subtraction, which would otherwise wrap round to
// a huge number. A height of 16 needs 256 * 16 = 4096 bytes from start; whatever follows them is
// ignored.
std::optional<Font> Glyphs(std::span<const uint8_t> bytes, size_t start, size_t height) {
  if (height == 0 || height > 255 || start > bytes.size() || bytes.size() - start < kGlyphs * height) {
    return std::nullopt;
  }
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
  return Font{static_cast<uint8_t>(height), {first, first + static_cast<std::ptrdiff_t>(kGlyphs * height)}};
}

}  // namespace

std::optional<Font> Parse(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, v1::kMagic) && bytes.size() >= v1::kHeaderBytes) {
    return Glyphs(bytes, v1::kHeaderBytes, bytes[v1::kHeightOffset]);
  }
  if (StartsWith(bytes, v2::kMagic) && bytes.size() >= v2::kMinHeaderBytes) {
    const uint32_t height = Word(bytes, v2::kHeightOffset);
    // One byte a scan line: only glyphs 8 pixels wide or narrower fit the adapter.
    if (Word(bytes, v2::kWidthOffset) > 8 || Word(bytes, v2::kGlyphBytesOffset) != height ||
        Word(bytes, v2::kGlyphCountOffset) < kGlyphs) {
      return std::nullopt;
    }
    // The glyphs begin where the header says it ends, so a header longer than the minimum is
    // skipped whole.
    return Glyphs(bytes, Word(bytes, v2::kHeaderSizeOffset), height);
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Gunzip(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so the checksum is
  // verified too.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  std::vector<uint8_t> out;
  int status = Z_OK;
  // A cut-off stream ends the loop as well: with no input left, inflate stops returning Z_OK, and
  // the missing Z_STREAM_END is reported as damage below.
  while (status == Z_OK) {
    uint8_t chunk[16384];
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

namespace {

// console-data's cp865 fonts are IBM's ROM fonts of code page 865, which shares all but a few characters with
// code page 437; those few are taken from console-data's other fonts, each checked against the VGA's own
// glyphs at 8x16 and 8x8. At 8x14 they come from cp850-8x14, IBM's own sister font, which agrees with
// cp865-8x14 in every character the two code pages share.
constexpr Borrowed kVga437[] = {
    {0x8F, "cp857-8x16", 0x8F}, {0x9B, "aply16", 0x95}, {0x9D, "def2_8x16", 0x9D}, {0xAF, "cp857-8x16", 0xAF}};
constexpr Borrowed kVga50437[] = {
    {0x91, "cp857-8x8", 0x91}, {0x9B, "cp850-8x8", 0xBD}, {0x9D, "cp850-8x8", 0xBE}, {0xAF, "cp850-8x8", 0xAF}};
constexpr Borrowed kEga437[] = {{0x9B, "cp850-8x14", 0xBD}, {0x9D, "cp850-8x14", 0xBE}, {0xAF, "cp850-8x14", 0xAF}};

constexpr RomRecipe kRomRecipes[] = {
    {16, 437, "cp865-8x16", kVga437}, {8, 437, "cp865-8x8", kVga50437}, {14, 437, "cp865-8x14", kEga437},
    {16, 850, "cp850-8x16", {}},      {16, 857, "cp857-8x16", {}},      {16, 865, "cp865-8x16", {}},
    {16, 866, "cp866-8x16", {}},      {8, 850, "cp850-8x8", {}},        {8, 857, "cp857-8x8", {}},
    {8, 865, "cp865-8x8", {}},        {14, 850, "cp850-8x14", {}},      {14, 857, "cp857-8x14", {}},
    {14, 865, "cp865-8x14", {}},
};

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<Font> FontOf(const std::optional<std::vector<uint8_t>>& packed) {
  if (!packed) return std::nullopt;
  const auto bytes = Gunzip(*packed);
  return bytes ? Parse(*bytes) : std::nullopt;
}

}  // namespace

std::span<const RomRecipe> RomRecipes() { return kRomRecipes; }

// Height and code page must both match: 866 is listed at height 16 alone, so asking for it at 8
// gives null.
const RomRecipe* FindRomRecipe(uint8_t height, uint16_t code_page) {
  for (const RomRecipe& rom : kRomRecipes) {
    if (rom.height == height && rom.code_page == code_page) return &rom;
  }
  return nullptr;
}

// Every source must have the recipe's height, which keeps the glyph offsets below within both
// fonts. A font borrowed from twice is fetched and unpacked twice.
std::optional<Font> Assemble(const RomRecipe& rom, const FontFiles& files) {
  std::optional<Font> font = FontOf(files(rom.base));
  if (!font || font->height != rom.height) return std::nullopt;
  for (const Borrowed& b : rom.borrowed) {
    const std::optional<Font> other = FontOf(files(b.font));
    if (!other || other->height != rom.height) return std::nullopt;
    // At height 16, code 0x9B taken from 0x95 copies 16 bytes from offset 149 * 16 = 2384 to
    // offset 155 * 16 = 2480.
    std::copy_n(other->glyphs.begin() + ptrdiff_t{b.from} * rom.height, rom.height,
                font->glyphs.begin() + ptrdiff_t{b.code} * rom.height);
  }
  return font;
}

std::optional<Font> ReadFontFile(const std::string& path) { return FontOf(ReadBytes(path)); }

std::optional<Font> ReadRomFont(const RomRecipe& rom) {
  return Assemble(rom, [](std::string_view name) {
    return ReadBytes(std::string(kConsoleFontFolder) + std::string(name) + ".psf.gz");
  });
}

const std::optional<Font>& DefaultFont() {
  // The dereference relies on the table keeping its entry for height 16 and code page 437. A
  // failed read is kept as well, so later calls do not try again.
  static const std::optional<Font> font = ReadRomFont(*FindRomRecipe(16, 437));
  return font;
}

}  // namespace platform::psf
