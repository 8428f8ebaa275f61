#include "raster/raster.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "raster/cell.hpp"

namespace raster {
namespace {

constexpr int kGlyphLines = static_cast<int>(platform::Font::kGlyphBytes);

}  // namespace

BlinkPhase PhaseOfFrame(uint64_t frame) {
  return {frame % kCursorBlinkFrames < kCursorBlinkFrames / 2,
          frame % kCharacterBlinkFrames < kCharacterBlinkFrames / 2};
}

Image DrawScreen(const platform::Vga& vga, BlinkPhase phase, const platform::ColourPlane* colours) {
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
  const bool own_colours = colours != nullptr && colours->InUse();
  if (own_colours) image.rgb.resize(image.pixels.size() * 3);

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
      const uint8_t background = vga.attributes.PaletteEntry(blink ? (attribute >> 4) & 0x07 : attribute >> 4);
      const CellColours cell = ColoursOf(character, foreground, background, line_graphics);
      const bool cursor_here = cursor_line && offset == cursor_offset;
      const bool hidden = blinking_hidden && (attribute & 0x80) != 0;
      const uint8_t bits = cursor_here ? uint8_t{0xFF} : hidden ? uint8_t{0} : vga.font.Glyph(character)[size_t(scan)];
      DrawCellLine(cell, bits, cell_width, out);
      if (cursor_here && cell_width == 9) out[8] = foreground;
      if (own_colours) {
        // The same dots, each in the cell's own colour where it has one, else the attribute's.
        const colour::OwnColours& own = *colours->At(offset);
        const colour::Rgb8 set = (own.own & colour::kOwnForeground) != 0 ? own.foreground : image.palette[foreground];
        const colour::Rgb8 clear = (own.own & colour::kOwnBackground) != 0 ? own.background : image.palette[background];
        const bool joins = line_graphics && character >= kLineGraphicsFirst && character <= kLineGraphicsLast;
        const bool ninth_lit = cursor_here || (joins && (bits & 1) != 0);
        uint8_t* rgb = image.rgb.data() + size_t(out - image.pixels.data()) * 3;
        for (int x = 0; x < cell_width; ++x, rgb += 3) {
          const colour::Rgb8 c = (x < 8 ? (bits >> (7 - x) & 1) != 0 : ninth_lit) ? set : clear;
          rgb[0] = c.r;
          rgb[1] = c.g;
          rgb[2] = c.b;
        }
      }
    }
  }
  return image;
}

std::array<colour::Rgb8, 16> TextColours(const std::optional<picture::Palette>& palette) {
  std::array<colour::Rgb8, 16> colours{};
  if (!palette) {
    // Mode 3's DAC and palette registers alone: a whole adapter would load its font for nothing.
    platform::Dac dac;
    dac.ResetToTextDefaults();
    platform::AttributeController attributes;
    attributes.ResetToTextDefaults();
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = colour::Dac6To8(dac.Entry(attributes.PaletteEntry(static_cast<uint8_t>(i))));
    }
    return colours;
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    const size_t entry = palette->text_colours[i];
    if (entry >= palette->entries.size()) continue;  // an entry the file does not have stays black
    colours[i] = colour::Dac6To8(palette->entries[entry]);
  }
  return colours;
}

namespace {

// A cell's two colours as pixel values, from its attribute's colour numbers and the cell's index.
using PixelsOf = std::function<void(size_t cell, uint8_t& foreground, uint8_t& background)>;

// The one drawing routine of pictures: `pixels_of` may replace the colour numbers of the attribute.
void DrawCells(const picture::Picture& p, const PictureStyle& style, const PixelsOf* pixels_of,
               const std::function<void(std::span<const uint8_t> line)>& line, Lines lines) {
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
  if (height == 0) return;
  const uint64_t total = uint64_t(std::max(p.rows, 0)) * height;
  const uint64_t begin = std::min<uint64_t>(lines.first, total);
  const uint64_t end = lines.count >= total - begin ? total : begin + lines.count;
  for (auto row = static_cast<int32_t>(begin / height); uint64_t(row) * height < end; ++row) {
    for (size_t column = 0; column < p.columns; ++column) {
      const size_t at = size_t(row) * p.columns + column;
      const picture::Cell c = row < stored ? p.cells[at] : picture::Cell{};
      auto foreground = static_cast<uint8_t>(c.attribute & foreground_bits);
      auto background = static_cast<uint8_t>(c.attribute >> 4 & background_bits);
      if (pixels_of != nullptr) (*pixels_of)(row < stored ? at : SIZE_MAX, foreground, background);
      // Line graphics as mode 3 sets them: a 9-dot picture's box lines join.
      colours[column] = ColoursOf(c.character, foreground, background, true);
      const size_t glyph = two_sets && (c.attribute & 0x08) != 0 ? c.character + 256u : c.character;
      glyph_of[column] = glyphs.data() + glyph * height;
    }
    const uint64_t row_top = uint64_t(row) * height;
    for (size_t scan = size_t(std::max(row_top, begin) - row_top); scan < height && row_top + scan < end; ++scan) {
      uint8_t* out = pixels.data();
      for (size_t column = 0; column < p.columns; ++column, out += cell_width) {
        DrawCellLine(colours[column], glyph_of[column][scan], cell_width, out);
      }
      line(pixels);
    }
  }
}

uint32_t Packed(colour::Rgb8 c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// A cell's colour as drawn: its own where it has one, else the text colour its attribute's number names.
colour::Rgb8 Drawn(const PictureStyle& style, const picture::OwnColours* own, bool foreground, uint8_t number) {
  if (own != nullptr && foreground && (own->own & picture::kOwnForeground) != 0) return own->foreground;
  if (own != nullptr && !foreground && (own->own & picture::kOwnBackground) != 0) return own->background;
  return style.colours[number & 0x0F];
}

// Red, green and blue in a word's first three bytes in memory, whatever the byte order.
uint32_t LittleEndianRgb(colour::Rgb8 c) {
  const std::array<uint8_t, 4> bytes = {c.r, c.g, c.b, 0};
  uint32_t word = 0;
  std::memcpy(&word, bytes.data(), sizeof word);
  return word;
}

const picture::OwnColours* OwnOf(const picture::Picture& p, size_t cell) {
  return cell < p.colours.size() ? &p.colours[cell] : nullptr;
}

}  // namespace

void DrawPicture(const picture::Picture& p, const PictureStyle& style,
                 const std::function<void(std::span<const uint8_t> line)>& line, Lines lines) {
  DrawCells(p, style, nullptr, line, lines);
}

std::optional<IndexedColours> IndexColours(const picture::Picture& p, const PictureStyle& style) {
  constexpr size_t kMostColours = 256;
  IndexedColours indexed;
  // The colours met so far, by open addressing on the packed colour in a table four times the most there may
  // be; a cell's colour is most often the one before it, which is tried first.
  constexpr size_t kSlots = 4 * kMostColours;
  constexpr uint32_t kUsed = 1u << 24;
  std::vector<uint32_t> keys(kSlots);
  std::vector<uint8_t> values(kSlots);
  uint32_t last_key = 0;
  uint8_t last_index = 0;
  bool fits = true;
  auto index = [&](colour::Rgb8 c) -> uint8_t {
    const uint32_t key = Packed(c) | kUsed;
    if (key == last_key) return last_index;
    size_t slot = (key * 0x9E3779B1u) >> 22;
    while (keys[slot] != key && keys[slot] != 0) slot = (slot + 1) % kSlots;
    if (keys[slot] == 0) {
      if (indexed.table.size() == kMostColours) {
        fits = false;
        return 0;
      }
      keys[slot] = key;
      values[slot] = static_cast<uint8_t>(indexed.table.size());
      indexed.table.push_back(c);
    }
    last_key = key;
    last_index = values[slot];
    return last_index;
  };
  const uint8_t foreground_bits =
      style.glyph_height > 0 && style.glyphs.size() >= 512 * size_t(style.glyph_height) ? 0x07 : 0x0F;
  const uint8_t background_bits = style.bright_background ? 0x0F : 0x07;
  // A cell past the stored ones, drawn as character 0 on attribute 0.
  index(style.colours[0]);
  indexed.foreground.resize(p.cells.size());
  indexed.background.resize(p.cells.size());
  for (size_t i = 0; i < p.cells.size() && fits; ++i) {
    const uint8_t a = p.cells[i].attribute;
    const picture::OwnColours* own = OwnOf(p, i);
    indexed.foreground[i] = index(Drawn(style, own, true, a & foreground_bits));
    indexed.background[i] = index(Drawn(style, own, false, a >> 4 & background_bits));
  }
  if (!fits) return std::nullopt;
  return indexed;
}

void DrawPictureIndexed(const picture::Picture& p, const PictureStyle& style, const IndexedColours& colours,
                        const std::function<void(std::span<const uint8_t> line)>& line, Lines lines) {
  const PixelsOf pixels_of = [&](size_t cell, uint8_t& foreground, uint8_t& background) {
    foreground = cell < colours.foreground.size() ? colours.foreground[cell] : 0;
    background = cell < colours.background.size() ? colours.background[cell] : 0;
  };
  DrawCells(p, style, &pixels_of, line, lines);
}

void DrawPictureRgb(const picture::Picture& p, const PictureStyle& style,
                    const std::function<void(std::span<const uint8_t> line)>& line, Lines lines) {
  // Each cell drawn as 1s on 0s, then its dots given its two colours; a row's colours are taken as its cells
  // are, in order, and used for each of its scan lines.
  const size_t cell_width = size_t(style.character_width);
  std::vector<colour::Rgb8> foregrounds(p.columns), backgrounds(p.columns);
  std::vector<uint8_t> rgb(size_t(p.columns) * cell_width * 3 + 1);
  size_t column = 0;
  const PixelsOf pixels_of = [&](size_t cell, uint8_t& foreground, uint8_t& background) {
    const picture::OwnColours* own = OwnOf(p, cell);
    foregrounds[column] = cell == SIZE_MAX ? style.colours[0] : Drawn(style, own, true, foreground);
    backgrounds[column] = cell == SIZE_MAX ? style.colours[0] : Drawn(style, own, false, background);
    column = (column + 1) % p.columns;
    foreground = 1;
    background = 0;
  };
  DrawCells(
      p, style, &pixels_of,
      [&](std::span<const uint8_t> dots) {
        uint8_t* out = rgb.data();
        const uint8_t* dot = dots.data();
        for (size_t at = 0; at < p.columns; ++at, dot += cell_width) {
          const uint32_t set = LittleEndianRgb(foregrounds[at]), clear = LittleEndianRgb(backgrounds[at]);
          // Four bytes a pixel stored, the fourth overwritten by the next pixel (or the row's spare byte).
          for (size_t x = 0; x < cell_width; ++x, out += 3) {
            const uint32_t c = dot[x] != 0 ? set : clear;
            std::memcpy(out, &c, sizeof c);
          }
        }
        line(std::span(rgb).first(rgb.size() - 1));
      },
      lines);
}

}  // namespace raster
