// The XBin loader, through the format table, with a random row limit: a picture only from bytes that begin
// with the signature, its width the header's, never more rows than the header or the limit allow, a raw
// file's cells as it holds them, a palette of 6-bit values and a font of whole glyphs; and every picture small
// enough is drawn. The first byte picks the row limit and, with its top bit, a width asked for; the rest is
// the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/formats.hpp"
#include "picture/xbin.hpp"
#include "raster/raster.hpp"

namespace {

uint16_t Word(std::span<const uint8_t> file, size_t offset) {
  return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
}

void Check(std::span<const uint8_t> file, const picture::Picture& p, const formats::LoadOptions& options) {
  const uint8_t flags = file[xbin::kFlagsOffset];
  const size_t header_cells = size_t{Word(file, xbin::kWidthOffset)} * Word(file, xbin::kHeightOffset);
  if (p.columns != options.columns.value_or(Word(file, xbin::kWidthOffset)) || p.rows < 0 ||
      p.rows > options.max_rows || (p.rows > 0 && size_t(p.rows - 1) * p.columns >= header_cells) ||
      p.cells.size() != size_t(p.rows) * p.columns) {
    std::abort();
  }
  if (p.bright_background != ((flags & xbin::kNonBlink) != 0) || p.blinking == p.bright_background) std::abort();
  if (p.palette.has_value() != ((flags & xbin::kHasPalette) != 0)) std::abort();
  if (p.palette) {
    for (const colour::Rgb6& c : p.palette->entries) {
      if (c.r > 63 || c.g > 63 || c.b > 63) std::abort();
    }
  }
  if (p.font.has_value() != ((flags & xbin::kHasFont) != 0)) std::abort();
  const size_t glyphs = (flags & xbin::kFont512) != 0 ? 512 : 256;
  if (p.font && p.font->glyphs.size() != glyphs * p.font->height) std::abort();
  if ((flags & xbin::kCompressed) == 0) {
    // Raw cells follow the header, palette and font; what the file does not hold is blank.
    const size_t offset =
        xbin::kHeaderBytes + (p.palette ? xbin::kPaletteBytes : 0) + (p.font ? p.font->glyphs.size() : 0);
    const size_t held = std::min((file.size() - offset) / 2, header_cells);
    for (size_t i = 0; i < p.cells.size(); ++i) {
      const picture::Cell expected =
          i < held ? picture::Cell{file[offset + 2 * i], file[offset + 2 * i + 1]} : picture::Cell{};
      if (p.cells[i] != expected) std::abort();
    }
    if (p.rows > 0 && held < size_t(p.rows - 1) * p.columns + 1) std::abort();
  }
  if (size_t(p.rows) * p.columns <= 256) {
    raster::PictureStyle style;
    if (p.font) {
      style.glyphs = p.font->glyphs;
      style.glyph_height = p.font->height;
    }
    // Without a palette the colours stay black: the mode's own would cost a whole adapter, font and all.
    if (p.palette) style.colours = raster::TextColours(p.palette);
    style.character_width = p.eight_dot_clock ? 8 : 9;
    style.bright_background = !p.blinking;
    size_t lines = 0;
    raster::DrawPicture(p, style, [&](std::span<const uint8_t> line) {
      if (line.size() != size_t(p.columns) * size_t(style.character_width)) std::abort();
      if (*std::max_element(line.begin(), line.end()) > 15) std::abort();
      ++lines;
    });
    if (lines != size_t(p.rows) * size_t(style.glyph_height)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  formats::LoadOptions options{80, 1 + (data[0] & 0x7F) % 64};
  if ((data[0] & 0x80) != 0) options.columns = static_cast<uint16_t>(data[0] % 97);  // 0 included
  const std::span<const uint8_t> file(data + 1, size - 1);
  const bool signed_file = file.size() >= xbin::kSignature.size() &&
                           std::memcmp(file.data(), xbin::kSignature.data(), xbin::kSignature.size()) == 0;
  const formats::Format& format = formats::FormatOf("pic.bin", file.first(std::min(file.size(), formats::kFirstBytes)));
  if ((format.kind == formats::Kind::kXbin) != signed_file) std::abort();
  if (!signed_file) {
    if (xbin::LoadXbin(file, options.max_rows)) std::abort();
    return 0;
  }
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  if (p) Check(file, *p, options);
  const uint64_t most = xbin::MostBytes(file, options.max_rows, options.columns);
  if (p && file.size() > most) {
    // What lies past the most a picture can take changes nothing.
    const std::optional<picture::Picture> cut =
        xbin::LoadXbin(file.first(static_cast<size_t>(most)), options.max_rows, options.columns);
    if (!cut || cut->cells != p->cells || cut->rows != p->rows) std::abort();
  }
  return 0;
}
