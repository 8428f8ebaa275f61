// The XBin loader: header, palette, font, raw and compressed cells, and the files that hold no picture.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/xbin.hpp"

namespace {

// The span only points into the string. The tests pass temporaries and look at the picture after
// these are gone, so it has to hold its own bytes.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Gives 11 bytes, with width and height low byte first: a width of 80 becomes 50 00. The caller
// appends palette, font and cells, in that order.
std::string Header(uint16_t width, uint16_t height, uint8_t font_height, uint8_t flags) {
  std::string h = "XBIN\x1a";
  for (const uint16_t v : {width, height}) {
    h.push_back(static_cast<char>(v & 0xFF));
    h.push_back(static_cast<char>(v >> 8));
  }
  h.push_back(static_cast<char>(font_height));
  h.push_back(static_cast<char>(flags));
  return h;
}

// The cells as "character attribute" pairs of bytes, row after row.
std::string CellText(const picture::Picture& p) {
  std::string text;
  for (const picture::Cell& c : p.cells) {
    text.push_back(static_cast<char>(c.character));
    text.push_back(static_cast<char>(c.attribute));
  }
  return text;
}

// 3 columns by 2 rows of two-byte cells take 12 bytes; the text behind them must not get into the
// picture.
TEST(Xbin, RawCellsWithoutPaletteOrFont) {
  // clang-format off
  const std::string cells = "a\x01" "b\x82" "c\x03" "d\x04" "e\x05" "f\x06";
  // clang-format on
  const std::optional<picture::Picture> p = xbin::LoadXbin(Bytes(Header(3, 2, 16, 0) + cells + "ignored"), 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->columns, 3);
  EXPECT_EQ(p->rows, 2);
  EXPECT_EQ(CellText(*p), cells);
  EXPECT_FALSE(p->palette);
  EXPECT_FALSE(p->font);
  EXPECT_FALSE(p->eight_dot_clock);
  EXPECT_TRUE(p->blinking);  // without the non-blink flag, bit 7 blinks
}

TEST(Xbin, CompressedCellsWithPaletteAndFont) {
  std::string palette;
  for (int i = 0; i < 48; ++i) palette.push_back(static_cast<char>(i == 0 ? 0xFF : i));  // 0xFF: six bits taken
  std::string font;
  // The values wrap at 256 and neighbouring bytes differ, so a font read from a few bytes off does
  // not compare equal.
  for (int i = 0; i < 256 * 8; ++i) font.push_back(static_cast<char>(i * 7));
  // Every run type, and runs that go on past a row's end: 5 columns, 3 rows.
  // clang-format off
  const std::string runs = std::string("\x02" "a\x01" "b\x02" "c\x03", 7) +  // 3 raw cells
                           "\x43" "D" "\x10\x20\x30\x40" +                  // 4 of one character
                           "\x82" "\x4e" "xyz" +                             // 3 of one attribute
                           "\xc4" "\xdb\x1c";                                // one cell 5 times
  // A run's first byte has its kind in the top two bits and its length less one in the other six:
  // 43h is kind 1 with 3 + 1 = 4 cells. The runs give 3 + 4 + 3 + 5 = 15 cells, which fills 5 by
  // 3, and the second one crosses the end of the first row.
  const std::optional<picture::Picture> p = xbin::LoadXbin(
      Bytes(Header(5, 3, 8, xbin::kHasPalette | xbin::kHasFont | xbin::kCompressed | xbin::kNonBlink) + palette +
            font + runs),
      100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rows, 3);
  EXPECT_EQ(CellText(*p), std::string("a\x01" "b\x02" "c\x03" "D\x10" "D\x20" "D\x30" "D\x40" "x\x4e" "y\x4e" "z\x4e"
                                      "\xdb\x1c\xdb\x1c\xdb\x1c\xdb\x1c\xdb\x1c",
                                      30));
  // clang-format on
  ASSERT_TRUE(p->palette);
  // The 16 colours sit where text colours 0-15 show them, as an ADF's 64 do.
  ASSERT_EQ(p->palette->entries.size(), 64u);
  // Colour 6 sits at entry 20, and its bytes start at 6 x 3 = 18 in the file's palette. Entries 56
  // and 63 hold colours 8 and 15, from bytes 24 and 45. The first byte, FFh, comes out as 63, its
  // low six bits.
  EXPECT_EQ(p->palette->text_colours[6], 20);
  EXPECT_EQ(p->palette->entries[0], (colour::Rgb6{63, 1, 2}));
  EXPECT_EQ(p->palette->entries[20], (colour::Rgb6{18, 19, 20}));
  EXPECT_EQ(p->palette->entries[56], (colour::Rgb6{24, 25, 26}));
  EXPECT_EQ(p->palette->entries[63], (colour::Rgb6{45, 46, 47}));
  ASSERT_TRUE(p->font);
  EXPECT_EQ(p->font->height, 8);
  EXPECT_EQ(std::string(p->font->glyphs.begin(), p->font->glyphs.end()), font);
  EXPECT_TRUE(p->eight_dot_clock);
  EXPECT_FALSE(p->blinking);
}

TEST(Xbin, AFontOf512GlyphsIsKeptWhole) {
  const std::string font(512 * 14, '\x55');
  const std::optional<picture::Picture> p =
      xbin::LoadXbin(Bytes(Header(1, 1, 14, xbin::kHasFont | xbin::kFont512) + font + "A\x0f"), 10);
  ASSERT_TRUE(p && p->font);
  EXPECT_EQ(p->font->glyphs.size(), 512u * 14);
  // The cell follows 512 x 14 = 7168 font bytes. A loader that passed over only 256 glyphs would
  // show 55h 55h here.
  EXPECT_EQ(CellText(*p), "A\x0f");
}

TEST(Xbin, RowsStopAtTheHeightTheLimitOrTheEndOfTheCells) {
  struct Case {
    const char* what;
    std::string file;
    int32_t max_rows;
    std::string cells;
  };
  // Both headers ask for 2 columns by 3 rows, 12 bytes of cells. FFh starts a run of 64 cells, cut
  // to the picture or the row limit. 05h promises six raw cells but one is whole: the lone
  // character is dropped and the started row filled with zero bytes. C5h without its attribute
  // adds nothing, so no blank row follows.
  const std::string raw = Header(2, 3, 16, 0);
  const std::string packed = Header(2, 3, 16, xbin::kCompressed);
  // clang-format off
  const std::vector<Case> cases = {
      {"raw, cut in the second row: the rest of it blank", raw + "a\x01" "b\x01" "c\x01" "d", 100,
       std::string("a\x01" "b\x01" "c\x01") + std::string(2, '\0')},
      {"raw, more than the height", raw + std::string(20, 'x'), 100, std::string(12, 'x')},
      {"raw, at the limit", raw + std::string(12, 'x'), 1, std::string(4, 'x')},
      {"no cells at all", raw, 100, ""},
      {"a run longer than the picture", packed + "\xff" "z\x07", 100, std::string("z\x07z\x07z\x07z\x07z\x07z\x07", 12)},
      {"runs at the limit", packed + "\xff" "z\x07", 2, std::string("z\x07z\x07z\x07z\x07", 8)},
      {"a raw run cut short", packed + "\x05" "a\x01" "b", 100, std::string("a\x01", 2) + std::string(2, '\0')},
      {"a character run cut short", packed + "\x45" "c\x01\x02\x03", 100,
       std::string("c\x01" "c\x02" "c\x03", 6) + std::string(2, '\0')},
      {"a cell run without its attribute", packed + "\x01" "a\x01" "b\x02" "\xc5" "z", 100, std::string("a\x01" "b\x02", 4)},
      {"a height of 0", Header(2, 0, 16, 0) + "a\x01", 100, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<picture::Picture> p = xbin::LoadXbin(Bytes(c.file), c.max_rows);
    ASSERT_TRUE(p);
    EXPECT_EQ(CellText(*p), c.cells);
    EXPECT_EQ(size_t(p->rows), c.cells.size() / 4);
  }
}

// --columns lays the header's cells on rows of another width.
TEST(Xbin, AWidthAskedForLaysTheCellsOnRowsOfIt) {
  // clang-format off
  const std::string cells = "a\x01" "b\x02" "c\x03" "d\x04" "e\x05" "f\x06";
  // clang-format on
  const std::optional<picture::Picture> p = xbin::LoadXbin(Bytes(Header(3, 2, 16, 0) + cells), 100, 4);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->columns, 4);
  EXPECT_EQ(p->rows, 2);
  // Six cells on rows of 4 leave the second row half full; its last two cells are four zero bytes.
  EXPECT_EQ(CellText(*p), cells + std::string(4, '\0'));
  const std::optional<picture::Picture> one_row = xbin::LoadXbin(Bytes(Header(3, 2, 16, 0) + cells), 1, 4);
  ASSERT_TRUE(one_row);
  EXPECT_EQ(CellText(*one_row), cells.substr(0, 8));
  // An asked width of 0 gives no picture, as a width of 0 in the header does.
  EXPECT_FALSE(xbin::LoadXbin(Bytes(Header(3, 2, 16, 0) + cells), 100, 0));
}

TEST(Xbin, BytesThatHoldNoPicture) {
  const std::string font16(256 * 16, '\0');
  struct Case {
    const char* what;
    std::string file;
  };
  // The cuts are a single byte short, 10 of 11, 47 of 48 and 4095 of 4096, to test the exact
  // bounds. The 33-line font has all its bytes, so its height alone is refused. A picture height
  // of 0 is not listed, since it loads as a picture without rows.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"a header cut short", Header(80, 25, 16, 0).substr(0, 10)},
      {"no 1Ah after the ID", "XBIN " + Header(80, 25, 16, 0).substr(5)},
      {"another format's bytes", std::string(200, 'x')},
      {"a width of 0", Header(0, 25, 16, 0) + "a\x07"},
      {"a palette cut short", Header(80, 25, 16, xbin::kHasPalette) + std::string(47, '\0')},
      {"a font cut short", Header(80, 25, 16, xbin::kHasFont) + font16.substr(1)},
      {"a font of 0 lines", Header(80, 25, 0, xbin::kHasFont) + "a\x07"},
      {"a font of 33 lines", Header(80, 25, 33, xbin::kHasFont) + std::string(256 * 33, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(xbin::LoadXbin(Bytes(c.file), 100)) << c.what;
  }
  // Without a font its height is not looked at.
  EXPECT_TRUE(xbin::LoadXbin(Bytes(Header(1, 1, 0, 0) + "a\x07"), 100));
}

}  // namespace
