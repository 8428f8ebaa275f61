/*
 * Keeps a whole text screen, a file browser's frame with its captions and key line, as two
 * parallel tables and turns them into one shared image on demand. kText gives a cell's glyph and
 * kAttributes its colour, matched by row and column, so moving something in one table means moving
 * it in the other too. ImageFromRows joins them the first time BrowserScreen is called, and later
 * calls return the same image. The inside of the large box and the space after the four captions
 * are blank cells with attribute 07h.
 */
#include "screens/browser_screen.hpp"

#include <array>
#include <string_view>

#include "screens/screen_image.hpp"

namespace screens {
namespace {

// Both tables take their length from the image's row count: a line too many does not compile, but
// a missing one leaves an empty string at the end. Columns line up by character, not by byte,
// since a box-drawing glyph takes three bytes in UTF-8 and its attribute digit one. The digits in
// row 3 are not their own colour numbers throughout: 0 is drawn in colour 8, 1 to 7 in their own,
// 8 in colour 9 and 9 in colour a. In row 25 the blanks between the key names need their "h" as
// well, or the grey bar would have gaps.
constexpr size_t kRows = kImageRows;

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

}  // namespace

// The reference stays valid until the program's static objects are destroyed, and each caller gets
// the same object. It is const, so code that wants to fill in the blank panels has to do so on a
// copy of its own, which also keeps the empty frame intact for the next use.
const ScreenImage& BrowserScreen() {
  // Built on the first call, and the language makes other threads that arrive meanwhile wait for
  // it. The text goes first and the attributes second: both tables have the same type, so the
  // compiler would not notice them swapped.
  static const ScreenImage image = ImageFromRows(kText, kAttributes);
  return image;
}

}  // namespace screens
