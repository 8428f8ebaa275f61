#pragma once
// The adapter for the pixel displays' tests: a screen whose every row differs, in text memory long enough to
// scroll through, and the CRT controller set to show it from a row and a scan line.
#include <cstddef>
#include <cstdint>

#include "platform/vga.hpp"

namespace display::terminal {

// With the cursor on, at row 3, column 10.
inline platform::Vga TestVga() {
  platform::Vga vga;
  auto text = vga.TextMemory();
  for (size_t i = 0; i < text.size(); i += 2) {
    const size_t cell = i / 2;
    text[i] = static_cast<uint8_t>(cell * 31 % 251 + 1);
    text[i + 1] = static_cast<uint8_t>(cell / 80 % 15 + 1 + ((cell / 80 % 7) << 4));
  }
  vga.cursor.row = 3;
  vga.cursor.column = 10;
  return vga;
}

inline void SetCrtc(platform::Vga& vga, uint8_t index, uint8_t value) {
  vga.crtc.SetIndex(index);
  vga.crtc.WriteData(value);
}

// The first row of the screen at `row` of text memory, `scan` lines into it.
inline void ScrollTo(platform::Vga& vga, int row, int scan) {
  const unsigned cells = unsigned(row) * 80;
  SetCrtc(vga, platform::Crtc::kStartAddressHigh, static_cast<uint8_t>(cells >> 8));
  SetCrtc(vga, platform::Crtc::kStartAddressLow, static_cast<uint8_t>(cells));
  SetCrtc(vga, platform::Crtc::kPresetRowScan, static_cast<uint8_t>(scan));
}

}  // namespace display::terminal
