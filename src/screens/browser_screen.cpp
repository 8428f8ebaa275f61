#include "screens/browser_screen.hpp"

#include <array>
#include <string_view>

#include "platform/cp437.hpp"

namespace screens {
namespace {

constexpr size_t kColumns = 80;
constexpr size_t kRows = 25;

// The picture as it shows, one glyph per cell.
constexpr std::array<std::string_view, kRows> kText = {
    " t h e   m o r l e x   c u l t   p r e s e n t s   v e l d r i x   p r o        ",  // 1
    "             ┌──────-──-─ ──-─────-─-── ─-─-────-── ─-─-────-─-──┐              ",  // 2
    "             │   section quick colors ::  0 1 2 3 4 5 6 7 8 9    │              ",  // 3
    "    ┌░ ────-──────--── ───────────────────────-── ──-─  ────────-────░───┐      ",  // 4
    "    │                                                                    ░      ",  // 5
    "    │                                                                    │      ",  // 6
    "    │                                                                    │      ",  // 7
    "    :                                                                    |      ",  // 8
    "    │                                                                    │      ",  // 9
    "    │                                                                    │      ",  // 10
    "    │                                                                    │      ",  // 11
    "    │                                                                    │      ",  // 12
    "    │                                                                    │      ",  // 13
    "    │                                                                    :      ",  // 14
    "    |                                                                    │      ",  // 15
    "    │                                                                    │      ",  // 16
    "    │                                                                    │      ",  // 17
    "    └────-── ──-────-─-── ─ ─--─-─- ──-───--─░-────────-──- ─-───-─ -────┘      ",  // 18
    "     │ file size  ::                                                    │       ",  // 19
    "     │ description::                                                    │       ",  // 20
    "     │ author     ::                                                    │       ",  // 21
    "     │ section    ::                                                    │       ",  // 22
    "     └────--── ─-──────-─-─  ─--─-─── -─ ─────-── ──--─--─────-── ───-──┘       ",  // 23
    "                                                                                ",  // 24
    "  [0..9] tag file  [enter] view file  [f1] config  [f10] package   [esc] quit   ",  // 25
};

// Each cell's attribute: a hex digit is that colour on black, "h" black on light grey, a blank 07h.
constexpr std::array<std::string_view, kRows> kAttributes = {
    " 77777777777777777777777777777777777777777777777777777777777777777777777        ",  // 1
    "             88888888888888888888888888888888888888888888888888888              ",  // 2
    "             8   77777777777777777777777  8 1 2 3 4 5 6 7 9 a    8              ",  // 3
    "    8888888888888888888888888888888888888888888888888888888888888888888888      ",  // 4
    "    8                                                                    8      ",  // 5
    "    8                                                                    8      ",  // 6
    "    8                                                                    8      ",  // 7
    "    8                                                                    8      ",  // 8
    "    8                                                                    8      ",  // 9
    "    8                                                                    8      ",  // 10
    "    8                                                                    8      ",  // 11
    "    8                                                                    8      ",  // 12
    "    8                                                                    8      ",  // 13
    "    8                                                                    8      ",  // 14
    "    8                                                                    8      ",  // 15
    "    8                                                                    8      ",  // 16
    "    8                                                                    8      ",  // 17
    "    8888888888888888888888888888888888888888888888888888888888888888888888      ",  // 18
    "     8 7777777777777                                                    8       ",  // 19
    "     8 7777777777777                                                    8       ",  // 20
    "     8 7777777777777                                                    8       ",  // 21
    "     8 7777777777777                                                    8       ",  // 22
    "     88888888888888888888888888888888888888888888888888888888888888888888       ",  // 23
    "                                                                                ",  // 24
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",  // 25
};

uint8_t AttributeFor(char code) {
  if (code >= '0' && code <= '9') return static_cast<uint8_t>(code - '0');
  if (code >= 'a' && code <= 'f') return static_cast<uint8_t>(code - 'a' + 10);
  if (code == 'h') return 0x70;
  return 0x07;
}

// The rows above are trusted UTF-8; each character becomes its code page 437 byte.
size_t NextGlyph(std::string_view row, size_t i, uint8_t& byte) {
  const auto lead = static_cast<uint8_t>(row[i]);
  const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(row[i + k]) & 0x3F);
  byte = platform::cp437::FromUnicode(cp).value_or('?');
  return n;
}

void PutWord(ScreenImage& image, size_t at, uint16_t value) {
  image.bytes[at] = static_cast<uint8_t>(value);
  image.bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

ScreenImage Build() {
  ScreenImage image;
  PutWord(image, 0, kColumns);
  PutWord(image, 2, kRows);
  PutWord(image, 4, kCellBytes);
  for (size_t r = 0; r < kRows; ++r) {
    const std::string_view text = kText[r];
    const std::string_view attributes = kAttributes[r];
    size_t i = 0;
    for (size_t c = 0; c < kColumns; ++c) {
      uint8_t glyph = ' ';
      if (i < text.size()) i += NextGlyph(text, i, glyph);
      const size_t cell = kHeaderBytes + (r * kColumns + c) * 2;
      image.bytes[cell] = glyph;
      image.bytes[cell + 1] = AttributeFor(c < attributes.size() ? attributes[c] : ' ');
    }
  }
  return image;
}

}  // namespace

const ScreenImage& BrowserScreen() {
  static const ScreenImage image = Build();
  return image;
}

}  // namespace screens
