/*
 * Cuts the file at fixed offsets, hands the tail to the BIN loader for its cells, then attaches
 * the palette and font.
 */
#include "picture/adf.hpp"

#include "picture/bin.hpp"

namespace adf {

std::optional<picture::Picture> LoadAdf(std::span<const uint8_t> bytes, int32_t max_rows, uint16_t columns) {
  // Covers the palette and font reads below too, which end at byte 4289.
  if (bytes.size() < kPictureOffset) return std::nullopt;
  picture::Picture p = bin::LoadBin(bytes.subspan(kPictureOffset), columns, max_rows);
  picture::Palette palette;
  palette.text_colours = kTextColours;
  for (size_t i = 0; i < kPaletteEntries; ++i) {
    // Entry 2 starts at byte 1 + 3 * 2 = 7.
    const uint8_t* rgb = bytes.data() + kPaletteOffset + 3 * i;
    palette.entries.push_back({rgb[0], rgb[1], rgb[2]});
  }
  p.palette = std::move(palette);
  p.font = picture::Font{kGlyphHeight, {bytes.begin() + kFontOffset, bytes.begin() + kFontOffset + kFontBytes}};
  p.eight_dot_clock = true;
  p.bright_background = true;
  return p;
}

}  // namespace adf
