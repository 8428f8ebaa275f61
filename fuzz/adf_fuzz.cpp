// The ADF loader, through the format table, with a random row limit: nothing from fewer bytes than the
// header; otherwise the palette, font and whole rows before a SAUCE record exactly as the file holds them. The first byte picks
// the row limit; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/adf.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const formats::LoadOptions options{80, 1 + data[0] % 64};
  const std::span<const uint8_t> file(data + 1, size - 1);
  const formats::Format& format = formats::FormatOf("PIC.ADF");
  if (format.kind != formats::Kind::kAdf) std::abort();
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  if (p.has_value() != (file.size() >= adf::kPictureOffset)) std::abort();
  if (!p) return 0;
  const size_t whole_rows = bin::WithoutSauce(file.subspan(adf::kPictureOffset)).size() / adf::kRowBytes;
  if (whole_rows > (file.size() - adf::kPictureOffset) / adf::kRowBytes) std::abort();
  if (p->rows != static_cast<int32_t>(std::min<size_t>(whole_rows, options.max_rows))) std::abort();
  const std::span<const uint8_t> cells = picture::CellBytes(*p, p->rows);
  if (!cells.empty() && std::memcmp(cells.data(), file.data() + adf::kPictureOffset, cells.size()) != 0) std::abort();
  if (!p->palette || p->palette->entries.size() != adf::kPaletteEntries || !p->font ||
      p->font->glyphs.size() != adf::kFontBytes || !p->eight_dot_clock || !p->bright_background) {
    std::abort();
  }
  for (size_t i = 0; i < adf::kPaletteEntries; ++i) {
    const colour::Rgb6& c = p->palette->entries[i];
    const uint8_t* stored = file.data() + adf::kPaletteOffset + 3 * i;
    if (c.r != stored[0] || c.g != stored[1] || c.b != stored[2]) std::abort();
  }
  if (std::memcmp(p->font->glyphs.data(), file.data() + adf::kFontOffset, adf::kFontBytes) != 0) std::abort();
  return 0;
}
