/*
 * Checks the browser's built-in screen cell by cell: glyphs, colour attributes and the size
 * header. The helpers turn a one-based column and row into an offset in the cell bytes, and the
 * tests compare whole rows as readable strings. Glyphs go through code page 437 to UTF-8, so the
 * expected picture can be written as it looks, while attributes become hex pairs. The legend test
 * ties the digits' colours to the table the browser itself uses, so the two cannot drift apart.
 */
#include "screens/browser_screen.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "browser/browser.hpp"
#include "text/cp437.hpp"

namespace screens {
namespace {

// A cell is two bytes, glyph first and attribute second, stored row by row. Columns and rows count
// from 1, so column 80 of row 25 is cell 24 * 80 + 79 = 1999 and its glyph is byte 3998.
uint8_t CharAt(int column, int row) { return BrowserScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2]; }
uint8_t AttributeAt(int column, int row) {
  return BrowserScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2 + 1];
}

// A row's glyphs as UTF-8, trailing blanks removed.
std::string Row(int row) {
  // Trimming works on bytes of the UTF-8 text, which cannot cut a glyph in half: a space byte
  // never occurs inside a multi-byte sequence.
  std::string text;
  for (int c = 1; c <= 80; ++c) cp437::AppendUtf8(text, CharAt(c, row));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The attributes of columns `first` to `last` as hex pairs, "07 07 08".
std::string Attributes(int row, int first, int last) {
  std::string out;
  for (int c = first; c <= last; ++c) {
    // Two hex digits and the terminating zero need three bytes.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", AttributeAt(c, row));
    out += (out.empty() ? "" : " ") + std::string(hex);
  }
  return out;
}

// Spells a run of one attribute just as Attributes does, so the two strings compare directly:
// Repeat("08", 3) is "08 08 08".
std::string Repeat(const char* pair, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i == 0 ? "" : " ") + std::string(pair);
  return out;
}

TEST(BrowserScreen, HeaderSaysEightyByTwentyFive) {
  const auto& b = BrowserScreen().bytes;
  // The numbers are stored low byte first: 80, 25, then 0x0FA0 = 4000, which is 80 * 25 cells of
  // two bytes.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{80, 0, 25, 0, 0xA0, 0x0F}));
}

TEST(BrowserScreen, PictureCellForCell) {
  // Rows are written without their trailing blanks, as Row returns them, so the empty string for
  // row 24 stands for 80 blanks.
  const char* const expected[25] = {
      " t h e   m o r l e x   c u l t   p r e s e n t s   v e l d r i x   p r o",
      "             ┌──────-──-─ ──-─────-─-── ─-─-────-── ─-─-────-─-──┐",
      "             │   section quick colors ::  0 1 2 3 4 5 6 7 8 9    │",
      "    ┌░ ────-──────--── ───────────────────────-── ──-─  ────────-────░───┐",
      "    │                                                                    ░",
      "    │                                                                    │",
      "    │                                                                    │",
      "    :                                                                    |",
      "    │                                                                    │",
      "    │                                                                    │",
      "    │                                                                    │",
      "    │                                                                    │",
      "    │                                                                    │",
      "    │                                                                    :",
      "    |                                                                    │",
      "    │                                                                    │",
      "    │                                                                    │",
      "    └────-── ──-────-─-── ─ ─--─-─- ──-───--─░-────────-──- ─-───-─ -────┘",
      "     │ file size  ::                                                    │",
      "     │ description::                                                    │",
      "     │ author     ::                                                    │",
      "     │ section    ::                                                    │",
      "     └────--── ─-──────-─-─  ─--─-─── -─ ─────-── ──--─--─────-── ───-──┘",
      "",
      "  [0..9] tag file  [enter] view file  [f1] config  [f10] package   [esc] quit",
  };
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), expected[r - 1]) << "row " << r;
  EXPECT_EQ(CharAt(80, 25), ' ');  // the help bar runs to the last column
}

TEST(BrowserScreen, FramesAreDarkGreyTextLightGreyHelpInverse) {
  // Both ends of a column range are included, so columns 2 to 72 make 71 pairs.
  EXPECT_EQ(Attributes(1, 2, 72), Repeat("07", 71));
  EXPECT_EQ(Attributes(2, 14, 66), Repeat("08", 53));
  EXPECT_EQ(Attributes(3, 14, 14) + " " + Attributes(3, 66, 66), "08 08");
  // The range stops at column 40, before the legend digits, which have colours of their own.
  EXPECT_EQ(Attributes(3, 18, 40), Repeat("07", 23));
  EXPECT_EQ(Attributes(4, 5, 74), Repeat("08", 70));
  // Only the two edges are looked at here; the attributes between them are not checked.
  for (int r = 5; r <= 17; ++r) EXPECT_EQ(Attributes(r, 5, 5) + " " + Attributes(r, 74, 74), "08 08") << r;
  EXPECT_EQ(Attributes(18, 5, 74), Repeat("08", 70));
  for (int r = 19; r <= 22; ++r) {
    EXPECT_EQ(Attributes(r, 6, 6) + " " + Attributes(r, 73, 73), "08 08") << r;
    EXPECT_EQ(Attributes(r, 8, 20), Repeat("07", 13)) << r;
  }
  EXPECT_EQ(Attributes(23, 6, 73), Repeat("08", 68));
  EXPECT_EQ(Attributes(25, 1, 80), Repeat("70", 80));
}

TEST(BrowserScreen, LegendDigitsShowTheSectionColours) {
  for (int k = 0; k <= 9; ++k) {
    // Digits sit on every second column with a blank between them: 0 is at column 43 and 9 at 43 +
    // 18 = 61.
    EXPECT_EQ(CharAt(43 + 2 * k, 3), '0' + k);
    EXPECT_EQ(AttributeAt(43 + 2 * k, 3), browser::SectionColours()[static_cast<size_t>(k)]) << k;
  }
}

}  // namespace
}  // namespace screens
