/*
 * Turns a console font file into 256 glyphs of one byte a scan line. DefaultFont reads the file,
 * Gunzip unpacks it, and Parse picks the format by its magic bytes and leaves the bounds check and
 * the copy to Glyphs. A failure at one of these steps comes out as an empty optional.
 */
#include "platform/psf.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform::psf {
namespace {

// The caller must make sure that four bytes exist at offset. The lowest byte comes first: 10 00 00
// 00 (hex) gives 16.
uint32_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
         uint32_t{bytes[offset + 3]} << 24;
}

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::optional<Font> Glyphs(std::span<const uint8_t> bytes, size_t start, size_t height) {
  // start is compared before it is subtracted, so the unsigned difference cannot wrap. A height of
  // 16 needs 4096 bytes from start on.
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
    // The glyphs begin where the header says it ends, which may be past byte 32; Glyphs refuses a
    // start beyond the data.
    return Glyphs(bytes, Word(bytes, v2::kHeaderSizeOffset), height);
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Gunzip(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  std::vector<uint8_t> out;
  int status = Z_OK;
  // Truncated input leaves inflate unable to progress; its error status ends the loop, and the
  // check for Z_STREAM_END then rejects the partial output.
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

const std::optional<Font>& DefaultFont() {
  // A failure is remembered as well, so later calls do not try the file again.
  static const std::optional<Font> font = []() -> std::optional<Font> {
    std::ifstream in(kDefaultFontPath, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto bytes = Gunzip(packed);
    return bytes ? Parse(*bytes) : std::nullopt;
  }();
  return font;
}

}  // namespace platform::psf
