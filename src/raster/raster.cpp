#include "raster/raster.hpp"

#include <algorithm>

#include "raster/cell.hpp"

namespace raster {
namespace {

constexpr int kGlyphLines = static_cast<int>(platform::Font::kGlyphBytes);

}  // namespace

BlinkPhase PhaseOfFrame(uint64_t frame) { return {frame % 16 < 8, frame % 32 < 16}; }

Image DrawScreen(const platform::Vga& vga, BlinkPhase phase) {
  using platform::Crtc;
  const int cell_width = vga.clocking.CharacterWidth();
  Image image;
  image.width = platform::kScreenColumns * cell_width;
  image.height = kScreenHeight;
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  for (size_t i = 0; i < image.palette.size(); ++i) {
    image.palette[i] = platform::Dac6To8(vga.dac.Entry(static_cast<uint8_t>(i)));
  }

  const auto text = vga.TextMemory();
  const size_t start = vga.StartAddressBytes();
  const size_t stride = vga.RowStrideBytes();
  const bool blink = vga.attributes.BlinkEnabled();
  const bool line_graphics = vga.attributes.LineGraphics();
  // The BIOS keeps the cursor's place; the CRT controller's lines are what the adapter draws, in 16-line
  // terms (the BIOS's 8-line shape is emulated into them).
  const size_t cursor_offset =
      (size_t{vga.cursor.row} * platform::kScreenColumns + vga.cursor.column) * 2 % platform::kTextMemoryBytes;
  const uint8_t cursor_start_reg = vga.crtc.Register(Crtc::kCursorStart);
  const bool cursor_on = phase.cursor_lit && vga.cursor.Visible() && (cursor_start_reg & 0x20) == 0;
  const bool blinking_hidden = blink && !phase.characters_lit;
  const int cursor_first = cursor_start_reg & 0x1F, cursor_last = vga.crtc.Register(Crtc::kCursorEnd) & 0x1F;

  for (int y = 0; y < image.height; ++y) {
    const int line = y + vga.PresetRowScan();  // rows above scroll out; the 26th row's top comes in below
    const size_t row = size_t(line / kGlyphLines);
    const int scan = line % kGlyphLines;
    const bool cursor_line = cursor_on && scan >= cursor_first && scan <= cursor_last;
    uint8_t* out = image.pixels.data() + size_t(y) * size_t(image.width);
    for (int column = 0; column < platform::kScreenColumns; ++column, out += cell_width) {
      const size_t offset = (start + row * stride + size_t(column) * 2) % platform::kTextMemoryBytes;
      const uint8_t character = text[offset], attribute = text[offset + 1];
      const uint8_t foreground = vga.attributes.PaletteEntry(attribute & 0x0F);
      const CellColours colours =
          ColoursOf(character, foreground,
                    vga.attributes.PaletteEntry(blink ? (attribute >> 4) & 0x07 : attribute >> 4), line_graphics);
      const bool cursor_here = cursor_line && offset == cursor_offset;
      const bool hidden = blinking_hidden && (attribute & 0x80) != 0;
      const uint8_t bits = cursor_here ? uint8_t{0xFF} : hidden ? uint8_t{0} : vga.font.Glyph(character)[size_t(scan)];
      DrawCellLine(colours, bits, cell_width, out);
      if (cursor_here && cell_width == 9) out[8] = foreground;
    }
  }
  return image;
}

std::array<colour::Rgb8, 16> TextColours(const std::optional<picture::Palette>& palette) {
  std::array<colour::Rgb8, 16> colours{};
  if (!palette) {
    const platform::Vga mode3;
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = colour::Dac6To8(mode3.ColourOf(static_cast<uint8_t>(i)));
    return colours;
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    const size_t entry = palette->text_colours[i];
    if (entry >= palette->entries.size()) continue;  // an entry the file does not have stays black
    colours[i] = colour::Dac6To8(palette->entries[entry]);
  }
  return colours;
}

void DrawPicture(const picture::Picture& p, const PictureStyle& style,
                 const std::function<void(std::span<const uint8_t> line)>& line) {
  const int cell_width = style.character_width;
  std::vector<uint8_t> pixels(size_t(p.columns) * size_t(cell_width));
  const int32_t stored = picture::StoredRows(p);
  const size_t height = size_t(std::max(style.glyph_height, 0));
  // With 512 glyphs, foreground bit 3 picks the second 256 instead of a bright colour.
  const bool two_sets = height > 0 && style.glyphs.size() >= 512 * height;
  const uint8_t foreground_bits = two_sets ? 0x07 : 0x0F;
  // Every glyph whole, so that a short font reads as blank scan lines without a check in the loop.
  std::vector<uint8_t> glyphs((two_sets ? 512 : 256) * height);
  std::copy_n(style.glyphs.begin(), std::min(glyphs.size(), style.glyphs.size()), glyphs.begin());
  const uint8_t background_bits = style.bright_background ? 0x0F : 0x07;
  // A row's colours and glyphs are worked out once for its scan lines.
  std::vector<CellColours> colours(p.columns);
  std::vector<const uint8_t*> glyph_of(p.columns);
  for (int32_t row = 0; row < p.rows; ++row) {
    for (size_t column = 0; column < p.columns; ++column) {
      const picture::Cell c = row < stored ? p.cells[size_t(row) * p.columns + column] : picture::Cell{};
      // Line graphics as mode 3 sets them: a 9-dot picture's box lines join.
      colours[column] = ColoursOf(c.character, c.attribute & foreground_bits, c.attribute >> 4 & background_bits, true);
      const size_t glyph = two_sets && (c.attribute & 0x08) != 0 ? c.character + 256u : c.character;
      glyph_of[column] = glyphs.data() + glyph * height;
    }
    for (size_t scan = 0; scan < height; ++scan) {
      uint8_t* out = pixels.data();
      for (size_t column = 0; column < p.columns; ++column, out += cell_width) {
        DrawCellLine(colours[column], glyph_of[column][scan], cell_width, out);
      }
      line(pixels);
    }
  }
}

}  // namespace raster
