#pragma once
// Text memory for the display benchmarks: a busy picture, the browser's own screen, and the adapter scrolled by
// scan lines as the viewer scrolls it.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/vga.hpp"
#include "screens/browser_screen.hpp"

namespace bench {

inline constexpr std::array<uint8_t, 8> kShades = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE};

// A busy picture: shaded blocks in runs of one to six cells, a new colour pair and glyph for every run.
inline platform::Vga ArtVga() {
  platform::Vga vga;
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  auto text = vga.TextMemory();
  for (size_t i = 0; i < text.size();) {
    const uint8_t glyph = kShades[next() % kShades.size()],
                  attribute = static_cast<uint8_t>(next() % 16 | next() % 8 << 4);
    for (uint32_t run = 1 + next() % 6; run > 0 && i < text.size(); --run, i += 2) {
      text[i] = glyph;
      text[i + 1] = attribute;
    }
  }
  vga.cursor.shape = 0x2000;
  return vga;
}

// The browser's own screen, its bar on `bar_row` as the list draws it (black on light grey).
inline platform::Vga BrowserVga(int bar_row) {
  platform::Vga vga;
  const auto cells = screens::BrowserScreen().Cells();
  std::memcpy(vga.TextMemory().data(), cells.data(), cells.size());
  for (int column = 8; column < 70; ++column) vga.TextMemory()[size_t(bar_row * 80 + column) * 2 + 1] = 0x70;
  vga.cursor.shape = 0x2000;
  return vga;
}

// The screen's top `line` scan lines into text memory of 80-column rows.
inline void ScrollTo(platform::Vga& vga, int line) {
  const unsigned cells = unsigned(line / 16) * 80;
  for (const auto& [index, value] : {std::pair{platform::Crtc::kStartAddressHigh, uint8_t(cells >> 8)},
                                     std::pair{platform::Crtc::kStartAddressLow, uint8_t(cells)},
                                     std::pair{platform::Crtc::kPresetRowScan, uint8_t(line % 16)}}) {
    vga.crtc.SetIndex(index);
    vga.crtc.WriteData(value);
  }
}

}  // namespace bench
