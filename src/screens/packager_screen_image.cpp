/*
 * Supplies the packaging screen's starting picture, built once from a glyph table and a matching
 * table of attribute codes. PackagerScreen hands the two to ImageFromRows and returns a reference
 * to the result. The fields between the brackets are plain blanks and the bar is unfilled, so the
 * image says nothing about a job in progress. Because it is const and shared between calls,
 * changing values have to be drawn somewhere else, over a copy or on the display.
 */
#include "screens/packager_screen_image.hpp"

#include <array>
#include <string_view>

#include "screens/screen_image.hpp"

namespace screens {
namespace {

// Both tables use this one count so that they match each other and the fixed-size spans of
// ImageFromRows. The width of a row is not checked by the compiler: glyphs past column 80 are
// dropped and a short row is filled with blanks. Width means glyphs, not bytes. A box-drawing or
// shade character takes three bytes in UTF-8, so the string for row 19 is longer than 80 bytes,
// while its attribute row is plain ASCII with one byte a column.
constexpr size_t kRows = kImageRows;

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

}  // namespace

// The nine section rows start out alike, each with a dim mark: the 'x' at column 9 has code '8',
// attribute 08h, while the label from column 13 has 07h. The percent bar is 50 cells wide, so
// spread evenly one cell stands for 2 percent.
const ScreenImage& PackagerScreen() {
  // Initialised once, even when several threads make the first call together. The first bar cell,
  // row 19, column 19, shows the path: its glyph is B1h in code page 437 and goes to byte 6 + (18
  // * 80 + 18) * 2 = 2922, and code '3' puts 03h at 2923.
  static const ScreenImage image = ImageFromRows(kText, kAttributes);
  // The object has static storage, so the reference may be kept until the program ends.
  return image;
}

}  // namespace screens
