/*
 * Holds the configuration screen as two parallel tables, one of glyphs and one of attribute codes,
 * and turns them into a stored image on the first request. ConfigScreen passes both to
 * ImageFromRows, which pairs them cell by cell, so a glyph takes the colour found at the same row
 * and column of the other table. Moving a label or a frame edge therefore means changing both
 * tables alike. Later calls return the same finished image, which callers can read but not alter.
 */
#include "screens/config_screen_image.hpp"

#include <array>
#include <string_view>

#include "screens/screen_image.hpp"

namespace screens {
namespace {

// Ties both tables to the image height, because ImageFromRows takes spans of exactly kImageRows
// rows and an array of another size would not convert. A row too many fails to compile, but a row
// left out does not: the rows after it move up by one, the array's last entry becomes an empty
// view, and the bottom row is stored as blanks. The row numbers behind the strings count from 1,
// while ImageFromRows counts from 0.
constexpr size_t kRows = kImageRows;

// The picture as it shows, one glyph per cell.
constexpr std::array<std::string_view, kRows> kText = {
    "                                                                                ",  // 1
    "       m o r l e x   p a c k e r   p r o   c o n f i g u r a t i o n            ",  // 2
    "                                                                                ",  // 3
    "         ┌─┐─────────────────────────────────────────────────────┐              ",  // 4
    "         │■│ section 1 title ::                                  │              ",  // 5
    "         │■│ section 2 title ::                                  │              ",  // 6
    "         │■│ section 3 title ::                                  │              ",  // 7
    "         │■│ section 4 title ::                                  │              ",  // 8
    "         │■│ section 5 title ::                                  │              ",  // 9
    "         │■│ section 6 title ::                                  │              ",  // 10
    "         │■│ section 7 title ::                                  │              ",  // 11
    "         │■│ section 8 title ::                                  │              ",  // 12
    "         │■│ section 9 title ::                                  │              ",  // 13
    "         │■│ destination dir ::                                  │              ",  // 14
    "         │ │                                                     │              ",  // 15
    "         │■│ save and quit                                       │              ",  // 16
    "         │■│ abort and quit                                      │              ",  // 17
    "         └─┘─────────────────────────────────────────────────────┘              ",  // 18
    "                                                                                ",  // 19
    "                                                                                ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    " [up/down] move selection bar                [enter] edit value / select option ",  // 25
};

// Each cell's attribute: a hex digit is that colour on black, "h" black on light grey, a blank 07h.
constexpr std::array<std::string_view, kRows> kAttributes = {
    "                                                                                ",  // 1
    "       7777777777777777777777777777777777777777777777777777777777777            ",  // 2
    "                                                                                ",  // 3
    "         888888888888888888888888888888888888888888888888888888888              ",  // 4
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 5
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 6
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 7
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 8
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 9
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 10
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 11
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 12
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 13
    "         888 777777777777777777 fffffffffffffffffffffffffffffffff8              ",  // 14
    "         888                                                     8              ",  // 15
    "         888 7777777777777                                       8              ",  // 16
    "         888 77777777777777                                      8              ",  // 17
    "         888888888888888888888888888888888888888888888888888888888              ",  // 18
    "                                                                                ",  // 19
    "                                                                                ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",  // 25
};

}  // namespace

// The value cells are blank but already bright: on row 5 the label ends at column 31 and the codes
// from column 33 are 'f', so those cells store a space with attribute 0Fh. Text put there with the
// attributes left alone shows in that colour. A blank code and '7' both give 07h, so the gap at
// column 32 matches the label.
const ScreenImage& ConfigScreen() {
  // The conversion runs once, at the first call; a second thread arriving meanwhile waits for it
  // to finish. The frame's left edge on row 5, column 10, is row 4, column 9 from zero, so its
  // glyph lands at byte 6 + (4 * 80 + 9) * 2 = 664 and its attribute 08h at 665.
  static const ScreenImage image = ImageFromRows(kText, kAttributes);
  return image;
}

}  // namespace screens
