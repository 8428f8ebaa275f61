/*
 * Reads a picture whose header decides where everything else lies: the flags and font height give
 * the offset of the cells, and the width and height their number. Loading checks the header, takes
 * the palette and font from before that offset, then copies raw cells or expands runs up to a
 * limit. The two size calculations use the same offset arithmetic without building a picture, one
 * as an upper bound from the header alone, the other by walking the runs actually there.
 */
#include "picture/xbin.hpp"

#include <algorithm>
#include <cstring>

#include "picture/adf.hpp"

namespace xbin {
namespace {

// Low byte first, so 50h 00h is 80. The caller has to make sure that both bytes exist.
uint16_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The height counts only when the font flag is set: 16 scan lines give 4096 bytes for 256 glyphs,
// 8192 for 512.
size_t FontBytes(uint8_t flags, uint8_t height) {
  if ((flags & kHasFont) == 0) return 0;
  return ((flags & kFont512) != 0 ? 512 : 256) * size_t{height};
}

// With a palette and a 256-glyph font of 16 lines the cells start at 11 + 48 + 4096 = 4155; with
// neither, at 11.
size_t CellsOffset(uint8_t flags, uint8_t font_height) {
  return kHeaderBytes + ((flags & kHasPalette) != 0 ? kPaletteBytes : 0) + FontBytes(flags, font_height);
}

// Cells from runs, up to `limit` of them or the end of the data, whichever comes first; a run cut short by
// the end keeps the cells it has.
void Decompress(std::span<const uint8_t> data, size_t limit, std::vector<picture::Cell>& cells) {
  size_t at = 0;
  while (at < data.size() && cells.size() < limit) {
    const uint8_t head = data[at++];
    // A head of 45h is type 1 with length 5 + 1 = 6. The length is cut to the room left, so a run
    // reaching past the limit fills it exactly and the loop then ends.
    const size_t length = std::min<size_t>((head & kRunLengthMask) + 1u, limit - cells.size());
    const size_t left = data.size() - at;
    switch (head >> kRunTypeShift) {
      case kRawRun: {
        // Whole pairs only: an odd last byte makes no cell.
        const size_t n = std::min(length, left / 2);
        for (size_t i = 0; i < n; ++i) cells.push_back({data[at + 2 * i], data[at + 2 * i + 1]});
        at += 2 * n;
        // The length was already cut to the limit, so fewer cells here can only mean that the data
        // ran out.
        if (n < length) return;
        break;
      }
      case kCharacterRun:
      case kAttributeRun: {
        // Without the shared byte there is no cell to make, and the subtraction of 1 below would
        // wrap round.
        if (left == 0) return;
        const uint8_t shared = data[at++];
        const size_t n = std::min(length, left - 1);
        const bool shared_character = head >> kRunTypeShift == kCharacterRun;
        for (size_t i = 0; i < n; ++i) {
          const uint8_t own = data[at + i];
          cells.push_back(shared_character ? picture::Cell{shared, own} : picture::Cell{own, shared});
        }
        at += n;
        if (n < length) return;
        break;
      }
      // Two bits are left after the shift, so this is the repeated cell; it needs both of its
      // bytes or adds nothing.
      default:
        if (left < 2) return;
        cells.insert(cells.end(), length, picture::Cell{data[at], data[at + 1]});
        at += 2;
        break;
    }
  }
}

// The cells wanted: those the header gives, no more than `max_rows` rows of `columns` hold.
size_t CellLimit(uint16_t width, uint16_t height, uint16_t columns, int32_t max_rows) {
  // An 80 by 50 picture shown in rows of 40, 25 at most, gives the smaller of 4000 and 1000 cells.
  // A negative row count is taken as 0.
  return std::min(size_t{width} * height, size_t{columns} * size_t(std::max(max_rows, 0)));
}

}  // namespace

// Only the length and the width field are looked at, not the signature.
std::optional<uint16_t> Width(std::span<const uint8_t> bytes) {
  if (bytes.size() < kWidthOffset + 2) return std::nullopt;
  const uint16_t width = Word(bytes, kWidthOffset);
  if (width == 0) return std::nullopt;
  return width;
}

uint64_t MostBytes(std::span<const uint8_t> header, int32_t max_rows, std::optional<uint16_t> columns) {
  // Too short to tell more: the answer is then the size of the header itself.
  if (header.size() < kHeaderBytes) return kHeaderBytes;
  const uint8_t flags = header[kFlagsOffset];
  const uint16_t width = Word(header, kWidthOffset);
  const uint64_t cells = CellLimit(width, Word(header, kHeightOffset), columns.value_or(width), max_rows);
  // A run of one cell takes three bytes, the most any cell can take.
  const uint64_t per_cell = (flags & kCompressed) != 0 ? 3 : 2;
  // For 80 by 25 cells without palette or font this is 11 + 4000 = 4011 bytes raw, and 11 + 6000 =
  // 6011 in runs.
  return CellsOffset(flags, header[kFontHeightOffset]) + cells * per_cell;
}

std::optional<uint64_t> DataBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
    return std::nullopt;
  }
  const uint8_t flags = bytes[kFlagsOffset];
  // Widened before multiplying, as 65535 times 65535 does not fit in 32 signed bits.
  const uint64_t cells = uint64_t{Word(bytes, kWidthOffset)} * Word(bytes, kHeightOffset);
  uint64_t at = CellsOffset(flags, bytes[kFontHeightOffset]);
  if ((flags & kCompressed) == 0) at += 2 * cells;
  // Raw cells were added in one step above and skip this loop. The bytes of the last run count
  // whole even when it makes more cells than the header asks for.
  for (uint64_t made = 0; (flags & kCompressed) != 0 && made < cells;) {
    if (at >= bytes.size()) return std::nullopt;
    const uint8_t head = bytes[at++];
    const uint64_t length = (head & kRunLengthMask) + 1u;
    switch (head >> kRunTypeShift) {
      // Values after the head byte: a raw run of 3 cells takes 6, a shared character or attribute
      // with 3 of the other takes 4, a repeated cell 2.
      case kRawRun: at += 2 * length; break;
      case kCharacterRun:
      case kAttributeRun: at += 1 + length; break;
      default: at += 2; break;
    }
    made += length;
  }
  // The walk adds lengths without reading the values, so a last run that goes past the end is
  // caught here.
  if (at > bytes.size()) return std::nullopt;
  return at;
}

std::optional<picture::Picture> LoadXbin(std::span<const uint8_t> bytes, int32_t max_rows,
                                         std::optional<uint16_t> columns) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
    return std::nullopt;
  }
  const uint16_t width = Word(bytes, kWidthOffset);
  const uint16_t height = Word(bytes, kHeightOffset);
  const uint8_t font_height = bytes[kFontHeightOffset];
  const uint8_t flags = bytes[kFlagsOffset];
  const bool has_font = (flags & kHasFont) != 0;
  // The rows may be cut differently from the header's width, but the number of cells still comes
  // from the header; a header width of 0 is refused even when another width is asked for.
  const uint16_t row_cells = columns.value_or(width);
  if (width == 0 || row_cells == 0 || (has_font && (font_height == 0 || font_height > kMaxFontHeight))) {
    return std::nullopt;
  }
  const size_t cells_offset = CellsOffset(flags, font_height);
  // The palette and font reads below rely on this check and make none of their own.
  if (bytes.size() < cells_offset) return std::nullopt;

  picture::Picture p;
  p.columns = row_cells;
  // Set by the file: with the flag off, attribute bit 7 blinks.
  p.bright_background = (flags & kNonBlink) != 0;
  p.blinking = !p.bright_background;
  if ((flags & kHasPalette) != 0) {
    // The 16 colours go where the text mode's palette registers look, as an ADF's do.
    picture::Palette palette;
    palette.text_colours = adf::kTextColours;
    palette.entries.resize(adf::kPaletteEntries);
    // Colour i goes into the entry that text colour i selects, not into entry i, so the cells'
    // attributes need no change.
    for (size_t i = 0; i < kPaletteColours; ++i) {
      const uint8_t* rgb = bytes.data() + kPaletteOffset + 3 * i;
      // The DAC takes six bits of each.
      palette.entries[adf::kTextColours[i]] = {uint8_t(rgb[0] & 0x3F), uint8_t(rgb[1] & 0x3F), uint8_t(rgb[2] & 0x3F)};
    }
    p.palette = std::move(palette);
  }
  if (has_font) {
    // The font ends where the cells begin, so its start is found backwards: 4155 - 4096 = 59 after
    // a palette.
    const size_t font_offset = cells_offset - FontBytes(flags, font_height);
    p.font = picture::Font{font_height,
                           {bytes.begin() + static_cast<std::ptrdiff_t>(font_offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(cells_offset)}};
    // A font drawn for the file is drawn 8 pixels wide: a ninth column copied from the eighth would cut
    // through its own box glyphs.
    p.eight_dot_clock = true;
  }

  const std::span<const uint8_t> data = bytes.subspan(cells_offset);
  const size_t limit = CellLimit(width, height, row_cells, max_rows);
  if ((flags & kCompressed) != 0) {
    Decompress(data, limit, p.cells);
  } else {
    const size_t n = std::min(limit, data.size() / 2);
    p.cells.resize(n);
    // The copy depends on a cell being laid out as the file's pair, character then attribute. With
    // no cells it is skipped, as the pointers may then be null.
    if (n > 0) std::memcpy(p.cells.data(), data.data(), n * sizeof(picture::Cell));
  }
  // Rounded up to whole rows and then filled out: 100 cells in rows of 80 make 2 rows, and the
  // resize adds 60 blank cells. No cells make 0 rows.
  p.rows = static_cast<int32_t>((p.cells.size() + row_cells - 1) / row_cells);
  p.cells.resize(size_t(p.rows) * row_cells);
  return p;
}

}  // namespace xbin
