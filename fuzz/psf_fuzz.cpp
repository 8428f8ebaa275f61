// The console font reader: any bytes, gzip-packed or not, give either nothing or 256 glyphs of the
// header's height taken exactly from where the header says they start.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/psf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace psf = platform::psf;
  const std::span<const uint8_t> file(data, size);
  const auto bytes = psf::Gunzip(file);
  if (!bytes) return 0;
  const auto font = psf::Parse(*bytes);
  if (!font) return 0;
  if (font->height == 0 || font->glyphs.size() != psf::kGlyphs * font->height) std::abort();
  const bool v1 = bytes->size() >= 2 && (*bytes)[0] == psf::v1::kMagic[0] && (*bytes)[1] == psf::v1::kMagic[1];
  size_t start = psf::v1::kHeaderBytes;
  if (!v1) {
    start = 0;
    for (size_t i = 0; i < 4; ++i) start |= size_t{(*bytes)[psf::v2::kHeaderSizeOffset + i]} << (8 * i);
  }
  if (std::memcmp(font->glyphs.data(), bytes->data() + start, font->glyphs.size()) != 0) std::abort();
  return 0;
}
