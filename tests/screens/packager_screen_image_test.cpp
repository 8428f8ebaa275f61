/*
 * Checks the stored packager screen's size header, then all 2000 of its cells. The expected screen
 * is built from a list of placed text pieces, written in UTF-8, converted to CP437 and laid over
 * blanks, so a wrong character or colour is reported at its own column and row. One row is also
 * turned back into UTF-8 and compared as text.
 */
#include "screens/packager_screen_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace screens {
namespace {

uint8_t CharAt(int column, int row) {
  return PackagerScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2];
}
uint8_t AttributeAt(int column, int row) {
  return PackagerScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2 + 1];
}

// A row's glyphs as UTF-8, trailing blanks removed.
std::string Row(int row) {
  std::string text;
  for (int c = 1; c <= 80; ++c) cp437::AppendUtf8(text, CharAt(c, row));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(PackagerScreen, HeaderSaysEightyByTwentyFive) {
  const auto& b = PackagerScreen().bytes;
  // Numbers are stored low byte first: 0xA0, 0x0F is 4000, which is 80 * 25 cells of two bytes.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{80, 0, 25, 0, 0xA0, 0x0F}));
}

// Every cell against the layout: what each listed piece holds, where and in which colour; every other cell
// a blank on black.
TEST(PackagerScreen, CellForCellAsTheLayoutGivesIt) {
  struct Piece {
    int row;
    int column;
    std::string text;
    uint8_t attribute;
  };
  std::vector<Piece> pieces = {
      {3, 22, "m o r l e x   p a c k e r   p r o", 0x07},
      {4, 7, "┌───┬─-──-─ ─-────-─ ──-────-──  ─-───-─── ──-── ──--───-── ──-─┐", 0x08},
      {14, 7, "└──-┴─ ──-─ -────-── ─--───-─- ──-─-─-── ─── ───-─── ─-─────-── ┘", 0x08},
      {15, 11, "status", 0x07},
      {16, 12, "(", 0x07},
      {16, 67, ")", 0x07},
      {17, 11, "packaging", 0x07},
      {18, 12, "(", 0x07},
      {18, 67, ")", 0x07},
      {19, 11, "percent", 0x07},
      {20, 9, "└──-── ─-─ ───-──-── ─-─────-──-─ ─-──-──-─ ─-───────-──────┘", 0x08},
      {25, 1, " [space] tag sections to package   [enter] begin packaging   [esc] abort/return ", 0x70},
  };
  std::string bar;
  for (int i = 0; i < 50; ++i) bar += "▒";
  pieces.push_back({19, 19, bar, 0x03});
  // Section n sits on row n + 4, so 1 to 9 fill rows 5 to 13, between the rules on rows 4 and 14.
  for (int n = 1; n <= 9; ++n) {
    for (const int column : {7, 11, 71}) pieces.push_back({n + 4, column, "│", 0x08});
    pieces.push_back({n + 4, 9, "x", 0x08});
    pieces.push_back({n + 4, 13, "section " + std::to_string(n) + " - (            ) - total files - (     )", 0x07});
  }
  for (int row = 15; row <= 19; ++row) {
    for (const int column : {9, 69}) pieces.push_back({row, column, "│", 0x08});
  }

  std::vector<uint8_t> glyphs(2000, ' '), attributes(2000, 0x07);
  for (const Piece& p : pieces) {
    size_t at = size_t(p.row - 1) * 80 + size_t(p.column - 1);
    for (size_t i = 0; i < p.text.size();) {
      char32_t cp = static_cast<uint8_t>(p.text[i]);
      const size_t n = cp < 0x80 ? 1 : utf8::Decode(p.text, i, cp);
      // A length of zero would leave i where it is and loop for ever, so the test stops here.
      ASSERT_NE(n, 0U) << p.text;
      glyphs[at] = cp437::FromUnicode(cp).value_or('?');
      // Blanks inside a piece take its attribute too, which matters on row 25, where all 80 cells
      // are 0x70.
      attributes[at] = p.attribute;
      // One cell a character, but n bytes: "│" takes three bytes and one cell.
      ++at;
      i += n;
    }
  }
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const size_t at = size_t(row - 1) * 80 + size_t(column - 1);
      EXPECT_EQ(CharAt(column, row), glyphs[at]) << "column " << column << " row " << row;
      EXPECT_EQ(AttributeAt(column, row), attributes[at]) << "column " << column << " row " << row;
    }
  }
  // The bar's first cell, checked by its raw byte without going through FromUnicode.
  EXPECT_EQ(CharAt(19, 19), 0xB1);
  EXPECT_EQ(Row(5), "      │ x │ section 1 - (            ) - total files - (     )        │");
}

}  // namespace
}  // namespace screens
