// The iCE Draw loader, through the format table, with a random row limit: nothing from fewer bytes than the
// header, font and palette; otherwise whole rows of the header's width within the limit, and the font and
// palette exactly as the file's end holds them. The first byte picks the row limit; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "picture/idf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const formats::LoadOptions options{80, 1 + data[0] % 64};
  const std::span<const uint8_t> file(data + 1, size - 1);
  const formats::Format& format = formats::FormatOf("PIC.IDF");
  if (format.kind != formats::Kind::kIdf) std::abort();
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  const std::span<const uint8_t> body = bin::WithoutSauce(file);
  const size_t tail = idf::kFontBytes + idf::kPaletteBytes;
  if (body.size() < idf::kHeaderBytes + tail) {
    if (p) std::abort();
    return 0;
  }
  const unsigned columns = (body[idf::kRightColumnOffset] | body[idf::kRightColumnOffset + 1] << 8) + 1u;
  if (p.has_value() != (columns <= bin::kMaxColumns)) std::abort();
  if (!p) return 0;
  if (p->columns != columns || p->rows > options.max_rows || p->cells.size() != size_t(p->rows) * columns) {
    std::abort();
  }
  if (!p->colours.empty() || !p->font || !p->palette || p->palette->entries.size() != idf::kPaletteColours) {
    std::abort();
  }
  const uint8_t* font = body.data() + body.size() - tail;
  if (std::memcmp(p->font->glyphs.data(), font, idf::kFontBytes) != 0) std::abort();
  for (size_t i = 0; i < idf::kPaletteColours; ++i) {
    const colour::Rgb6& c = p->palette->entries[i];
    const uint8_t* stored = font + idf::kFontBytes + 3 * i;
    if (c.r != stored[0] || c.g != stored[1] || c.b != stored[2]) std::abort();
  }
  return 0;
}
