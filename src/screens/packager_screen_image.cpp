#include "screens/packager_screen_image.hpp"

#include <array>
#include <string_view>

#include "platform/cp437.hpp"

namespace screens {
namespace {

constexpr size_t kColumns = 80;
constexpr size_t kRows = 25;

// The picture as it shows, one glyph per cell.
constexpr std::array<std::string_view, kRows> kText = {
    "                                                                                ",  // 1
    "                                                                                ",  // 2
    "                     m o r l e x   p a c k e r   p r o                          ",  // 3
    "      ┌───┬─-──-─ ─-────-─ ──-────-──  ─-───-─── ──-── ──--───-── ──-─┐         ",  // 4
    "      │ x │ section 1 - (            ) - total files - (     )        │         ",  // 5
    "      │ x │ section 2 - (            ) - total files - (     )        │         ",  // 6
    "      │ x │ section 3 - (            ) - total files - (     )        │         ",  // 7
    "      │ x │ section 4 - (            ) - total files - (     )        │         ",  // 8
    "      │ x │ section 5 - (            ) - total files - (     )        │         ",  // 9
    "      │ x │ section 6 - (            ) - total files - (     )        │         ",  // 10
    "      │ x │ section 7 - (            ) - total files - (     )        │         ",  // 11
    "      │ x │ section 8 - (            ) - total files - (     )        │         ",  // 12
    "      │ x │ section 9 - (            ) - total files - (     )        │         ",  // 13
    "      └──-┴─ ──-─ -────-── ─--───-─- ──-─-─-── ─── ───-─── ─-─────-── ┘         ",  // 14
    "        │ status                                                    │           ",  // 15
    "        │  (                                                      ) │           ",  // 16
    "        │ packaging                                                 │           ",  // 17
    "        │  (                                                      ) │           ",  // 18
    "        │ percent ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒│           ",  // 19
    "        └──-── ─-─ ───-──-── ─-─────-──-─ ─-──-──-─ ─-───────-──────┘           ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    " [space] tag sections to package   [enter] begin packaging   [esc] abort/return ",  // 25
};

// Each cell's attribute: a digit is that colour on black, "h" black on light grey, a blank 07h.
constexpr std::array<std::string_view, kRows> kAttributes = {
    "                                                                                ",  // 1
    "                                                                                ",  // 2
    "                     777777777777777777777777777777777                          ",  // 3
    "      88888888888888888888888888888888888888888888888888888888888888888         ",  // 4
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 5
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 6
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 7
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 8
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 9
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 10
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 11
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 12
    "      8 8 8 77777777777777777777777777777777777777777777777777        8         ",  // 13
    "      88888888888888888888888888888888888888888888888888888888888888888         ",  // 14
    "        8 777777                                                    8           ",  // 15
    "        8  7                                                      7 8           ",  // 16
    "        8 777777777                                                 8           ",  // 17
    "        8  7                                                      7 8           ",  // 18
    "        8 7777777 333333333333333333333333333333333333333333333333338           ",  // 19
    "        8888888888888888888888888888888888888888888888888888888888888           ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",  // 25
};

uint8_t AttributeFor(char code) {
  if (code >= '0' && code <= '9') return static_cast<uint8_t>(code - '0');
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
    size_t i = 0;
    for (size_t c = 0; c < kColumns; ++c) {
      uint8_t glyph = ' ';
      if (i < text.size()) i += NextGlyph(text, i, glyph);
      const size_t cell = kHeaderBytes + (r * kColumns + c) * 2;
      image.bytes[cell] = glyph;
      image.bytes[cell + 1] = AttributeFor(c < kAttributes[r].size() ? kAttributes[r][c] : ' ');
    }
  }
  return image;
}

}  // namespace

const ScreenImage& PackagerScreen() {
  static const ScreenImage image = Build();
  return image;
}

}  // namespace screens
