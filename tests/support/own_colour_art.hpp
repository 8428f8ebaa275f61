#pragma once
// A picture in 24-bit colours for the displays' tests: every cell of its 79 columns has a foreground and a
// background of its own, none of them a text colour, given by SGR 38;2 and 48;2 and, every fifth row, by
// PabloDraw's ESC[1;R;G;Bt and ESC[0;R;G;Bt; column 80 is left unwritten. Its first two cells spell the row's
// number, so a screen of it says which row is at its top.
#include <cstdint>
#include <string>

#include "platform/colour_plane.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "text/colour.hpp"

namespace test_support {

inline constexpr int kOwnColourRows = 60;
inline constexpr int kOwnColourColumns = 79;

// Row and column from 1.
inline colour::Rgb8 OwnForeground(int row, int column) {
  return {static_cast<uint8_t>(column * 3), static_cast<uint8_t>(row * 37 % 256), 201};
}
inline colour::Rgb8 OwnBackground(int row, int column) {
  return {static_cast<uint8_t>(row * 53 % 256), static_cast<uint8_t>(255 - column * 3), 41};
}
inline uint8_t OwnGlyph(int row, int column) {
  if (column == 1) return static_cast<uint8_t>('0' + row / 10);
  if (column == 2) return static_cast<uint8_t>('0' + row % 10);
  constexpr uint8_t kGlyphs[] = {0xDF, 0xB1, 'A', 0xC4};
  return kGlyphs[(row + column) % 4];
}

inline std::string OwnColourAnsi() {
  const auto rgb = [](colour::Rgb8 c) {
    return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  };
  std::string art;
  for (int row = 1; row <= kOwnColourRows; ++row) {
    for (int column = 1; column <= kOwnColourColumns; ++column) {
      const colour::Rgb8 fg = OwnForeground(row, column), bg = OwnBackground(row, column);
      if (row % 5 == 0) {
        art += "\x1b[1;" + rgb(fg) + "t\x1b[0;" + rgb(bg) + "t";
      } else {
        art += "\x1b[38;2;" + rgb(fg) + ";48;2;" + rgb(bg) + "m";
      }
      art += static_cast<char>(OwnGlyph(row, column));
    }
    art += "\x1b[0m\r\n";
  }
  return art;
}

// The rasteriser's screen of the picture from row `top`, as the viewer shows it with the cursor hidden.
inline raster::Image OwnColourScreen(int top) {
  platform::Vga vga;
  vga.cursor.shape = 0x2000;
  platform::ColourPlane plane;
  plane.Use();
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < kOwnColourColumns; ++column) {
      const int picture_row = top + row;
      if (picture_row > kOwnColourRows) continue;
      const size_t at = (size_t(row) * platform::kScreenColumns + size_t(column)) * 2;
      vga.TextMemory()[at] = OwnGlyph(picture_row, column + 1);
      vga.TextMemory()[at + 1] = 0x07;
      plane.Cells()[at / 2] = {OwnForeground(picture_row, column + 1), OwnBackground(picture_row, column + 1),
                               colour::kOwnForeground | colour::kOwnBackground};
    }
  }
  return raster::DrawScreen(vga, {}, &plane);
}

}  // namespace test_support
