// BIN, ADF and the table that picks a loader by the file's first bytes and name.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/adf.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "picture/idf.hpp"
#include "picture/tundra.hpp"
#include "support/sauce_files.hpp"

namespace {

// A view of the string's own memory, with its zero bytes, so the string has to outlive the span. A
// string built inside a call's arguments lasts until that statement ends, which is long enough for
// a load.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The pattern repeats after 251 bytes, which matches none of the row lengths used below, so a
// picture read from the wrong offset shows. With 160-byte rows, row 0 starts with 0, row 1 with
// 160 and row 2 with 69 (320 - 251).
std::string Numbered(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Gives the cells back as the file stores them, character then attribute, so a picture can be
// compared directly with a slice of its input.
std::string CellText(const picture::Picture& p) {
  const std::span<const uint8_t> cells = picture::CellBytes(p, p.rows);
  return {reinterpret_cast<const char*>(cells.data()), cells.size()};
}

TEST(Formats, TheNamesLastFourCharactersPickTheLoader) {
  using formats::Kind;
  struct Case {
    const char* name;
    Kind kind;
  };
  // A name without a known ending falls back to ANSI. "BIN" has no dot and only three characters,
  // "pic.bin " ends in "bin ", and only the last ending of "pic.adf.ans" counts, while ".bin"
  // alone is enough.
  const std::vector<Case> cases = {
      {"pic.ans", Kind::kAnsi},     {"PIC.ANS", Kind::kAnsi},  {"PIC.Ans", Kind::kAnsi}, {"PIC.TXT", Kind::kAnsi},
      {"PIC.AN", Kind::kAnsi},      {"PIC", Kind::kAnsi},      {"BIN", Kind::kAnsi},     {"pic.bin", Kind::kBin},
      {"PIC.BIN", Kind::kBin},      {".bin", Kind::kBin},      {"Pic.Adf", Kind::kAdf},  {"pic.adf", Kind::kAdf},
      {"pic.adf.ans", Kind::kAnsi}, {"pic.bin ", Kind::kAnsi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::FormatOf(c.name).kind, c.kind) << c.name;
  }
}

TEST(Formats, ASignatureWinsOverTheName) {
  using formats::Kind;
  struct Case {
    const char* name;
    std::string first_bytes;
    Kind kind;
  };
  // The length is given because the last of the seven bytes is zero, and a string made from the
  // bare literal would stop before it.
  const std::string xbin_start = std::string("XBIN\x1a\x50\x00", 7);
  // A signature has to be complete: "XBIN" without its 1Ah, or with 1Bh in that place, leaves the
  // choice to the name. The endings .tnd, .pcb and .idf are enough with no bytes at all, but .xb
  // is not and falls back to ANSI. The IDF signature is written as two literals because "\x041"
  // would be read as one longer escape.
  const std::vector<Case> cases = {
      {"pic.xb", xbin_start, Kind::kXbin},
      {"PIC.ANS", xbin_start, Kind::kXbin},
      {"pic.bin", xbin_start, Kind::kXbin},
      {"pic.tnd", xbin_start, Kind::kXbin},
      {"pic.xb", "XBIN", Kind::kAnsi},
      {"pic.bin", "XBIN\x1b", Kind::kBin},
      {"pic.xb", "", Kind::kAnsi},
      {"pic.ans", "\x18TUNDRA24", Kind::kTundra},
      {"pic.tnd", "", Kind::kTundra},
      {"PIC.Tnd", "anything", Kind::kTundra},
      {"pic.ans", "\x18TUNDRA2", Kind::kAnsi},
      {"pic.pcb", "@X07", Kind::kPcboard},
      {"PIC.PCB", "", Kind::kPcboard},
      {"pic.pcb.ans", "@X07", Kind::kAnsi},
      {"pic.adf", "\x18TUNDRA24", Kind::kTundra},
      {"pic.ans",
       std::string("\x04"
                   "1.4",
                   4),
       Kind::kIdf},
      {"PIC.IDF", "", Kind::kIdf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::FormatOf(c.name, Bytes(c.first_bytes)).kind, c.kind) << c.name << " " << c.first_bytes;
  }
  // The name alone picks the Tundra loader here, but the loader still checks the signature itself.
  // The bare signature is a valid picture, and the same text without its leading 18h is refused.
  EXPECT_TRUE(formats::FormatOf("pic.tnd").load(Bytes("\x18TUNDRA24"), {80, 10}));
  EXPECT_FALSE(formats::FormatOf("pic.tnd").load(Bytes("TUNDRA24"), {80, 10}));
}

// The rows of a BIN or ADF end where its SAUCE record and comment block begin.
// Each code's values, the cursor's moves and wrap, a code cut short, and the SAUCE record left out.
TEST(Loaders, TundraCellsTakeTheirCodesColours) {
  // A colour takes four bytes in the file: one that is zero here, then red, green and blue.
  const std::string red{'\0', '\xFF', '\0', '\0'}, blue{'\0', '\0', '\0', '\xFF'}, grey{'\0', 9, 9, 9};
  // Code 2 sets the foreground, 4 the background and 6 both, foreground first, and each then draws
  // its character. A plain "C" draws with the colours already set. Code 1 moves to row 2, column
  // 79, each as four bytes with the high byte first. D fills that last column, so E wraps to row
  // 3, column 0. F has two of its four colour bytes. Codes and letters are separate literals
  // because "\x02A" would be a single escape.
  const std::string file = std::string(tundra::kSignature) +
                           "\x02"
                           "A" +
                           red +
                           "\x04"
                           "B" +
                           blue + "C" + "\x01" + std::string{0, 0, 0, 2, 0, 0, 0, 79} +
                           "\x06"
                           "D" +
                           grey + red + "E" +
                           "\x02"
                           "F" +
                           std::string(2, '\0');
  const std::optional<picture::Picture> p = tundra::LoadTundra(Bytes(file), 100);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->columns, 80);
  ASSERT_EQ(p->rows, 4);
  // The colours run parallel to the cells, one for each, and the loop below indexes both with the
  // same number.
  ASSERT_EQ(p->colours.size(), p->cells.size());
  struct Expected {
    size_t cell;
    char character;
    colour::Rgb8 foreground, background;
    uint8_t attribute;
  };
  // The attribute carries 16-colour numbers beside the exact colours, background in the high half.
  // Red gives 4 and blue 1, so B is 14h. D's grey of 9, 9, 9 gives 0 and its red background 4, so
  // D is 40h.
  const Expected cells[] = {
      {0, 'A', {255, 0, 0}, {0, 0, 0}, 0x04},      {1, 'B', {255, 0, 0}, {0, 0, 255}, 0x14},
      {2, 'C', {255, 0, 0}, {0, 0, 255}, 0x14},    {2 * 80 + 79, 'D', {9, 9, 9}, {255, 0, 0}, 0x40},
      {3 * 80, 'E', {9, 9, 9}, {255, 0, 0}, 0x40},
  };
  for (const Expected& e : cells) {
    SCOPED_TRACE(e.cell);
    EXPECT_EQ(p->cells[e.cell].character, e.character);
    EXPECT_EQ(p->cells[e.cell].attribute, e.attribute);
    EXPECT_EQ(p->colours[e.cell].foreground, e.foreground);
    EXPECT_EQ(p->colours[e.cell].background, e.background);
    // Both flags are set even for A, whose black background was not set by any code.
    EXPECT_EQ(p->colours[e.cell].own, picture::kOwnForeground | picture::kOwnBackground);
  }
  EXPECT_EQ(p->cells[3 * 80 + 1], picture::Cell{});  // the code cut short draws nothing
  // The limit cuts the picture and does not fail the load, although the file moves the cursor to
  // row 2, just past the two rows allowed.
  EXPECT_EQ(tundra::LoadTundra(Bytes(file), 2)->rows, 2);
  // The record claims one comment line but no block precedes it. A and B are still drawn, and cell
  // 2 stays blank, so neither the 1Ah nor the record becomes picture.
  const std::string with_record =
      std::string(tundra::kSignature) + "AB" + '\x1a' + test_support::SauceRecordBytes("t", "a", 1);
  const std::optional<picture::Picture> recorded = tundra::LoadTundra(Bytes(with_record), 100);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->cells[2], picture::Cell{});
  EXPECT_EQ(recorded->cells[1].character, 'B');
}

// Runs and single cells, the width from the header, and the font and palette from the file's end.
TEST(Loaders, IceDrawCellsRunsFontAndPalette) {
  std::string font(idf::kFontBytes, '\0');
  // Sets the top line of glyph 65, at 16 bytes a glyph, so that a font read from the wrong place
  // differs from this one.
  font[65 * 16] = '\x81';
  std::string palette;
  // The three parts of an entry differ, which shows a swapped order, and the largest, 3 * 15 = 45,
  // still fits in six bits.
  for (int i = 0; i < 16; ++i) palette += std::string{char(i), char(2 * i), char(3 * i)};
  // The 3 is the last column counted from zero, low byte first, which makes the picture 4 columns
  // wide.
  const std::string header = std::string(idf::kSignature) + std::string{0, 0, 0, 0, 3, 0, 0, 0};
  // A lone pair is one cell. The pair 1, 0 starts a run: a count of 5, low byte first, then the
  // cell to repeat. That gives 1 + 5 + 1 = 7 cells, so the second row of four ends with a blank
  // one.
  const std::string cells = std::string{'A', 0x1F, 1, 0, 5, 0, 'B', 0x2E} + std::string{'C', 0x47};
  const std::optional<picture::Picture> p = idf::LoadIdf(Bytes(header + cells + font + palette), 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->columns, 4);
  EXPECT_EQ(p->rows, 2);
  const std::vector<picture::Cell> expected = {{'A', 0x1F}, {'B', 0x2E}, {'B', 0x2E}, {'B', 0x2E},
                                               {'B', 0x2E}, {'B', 0x2E}, {'C', 0x47}, {0, 0}};
  EXPECT_EQ(p->cells, expected);
  ASSERT_TRUE(p->font && p->palette);
  EXPECT_EQ(p->font->glyphs, std::vector<uint8_t>(font.begin(), font.end()));
  EXPECT_EQ(p->palette->entries[5], (colour::Rgb6{5, 10, 15}));
  // Colour 9 maps to entry 9 here, since this palette has just 16 entries. An ADF has 64 and needs
  // a real mapping.
  EXPECT_EQ(p->palette->text_colours[9], 9);
  EXPECT_TRUE(p->eight_dot_clock && p->bright_background);
  EXPECT_TRUE(p->colours.empty());
  EXPECT_EQ(idf::LoadIdf(Bytes(header + cells + font + palette), 1)->rows, 1);
  // Font and palette are measured from the end of the file, so with one byte missing there is no
  // room for both after the header, and the load fails.
  EXPECT_FALSE(idf::LoadIdf(Bytes(header + font + palette.substr(1)), 100));
}

TEST(Loaders, RowsAreCountedWithoutTheSauceRecordAndItsComments) {
  const std::string rows = Numbered(25 * 160);
  const std::string record = test_support::SauceRecordBytes("title", "author", 1);
  const std::string comment = "COMNT" + std::string(64, 'c');
  struct Case {
    const char* what;
    std::string file;
    int32_t rows;
  };
  // A block of one comment line and a record take 69 + 128 = 197 bytes, more than a row of 160, so
  // counting them as picture would give 26 rows. "No record" has the same length and does give 26.
  // In the case of the last attribute, dropping the 1Ah would leave 3999 bytes and 24 rows. The
  // last case claims 200 lines, far more than the file holds, and its 100 bytes of art are less
  // than a row.
  const std::vector<Case> cases = {
      {"one comment line", rows + '\x1a' + comment + record, 25},
      {"without the 1Ah", rows + comment + record, 25},
      // A 1Ah that is the last row's last attribute is picture.
      {"a last attribute of 1Ah", rows.substr(0, rows.size() - 1) + '\x1a' + comment + record, 25},
      {"two comment lines",
       rows + '\x1a' + "COMNT" + std::string(128, 'c') + test_support::SauceRecordBytes("t", "a", 2), 25},
      {"a comment count with no block before the record", rows + std::string(69, 'x') + record, 25},
      {"no record", rows + std::string(69, 'x') + std::string(127, 'x') + 'x', 26},
      {"a record only", rows + '\x1a' + test_support::SauceRecordBytes("t", "a"), 25},
      {"a block that would start before the file", rows.substr(0, 100) + test_support::SauceRecordBytes("t", "a", 200),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<picture::Picture> bin = formats::Load(formats::FormatOf("a.bin"), Bytes(c.file), {80, 1000});
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->rows, c.rows);
    EXPECT_EQ(CellText(*bin), c.file.substr(0, size_t(c.rows) * 160));
    // Rounded up so that an odd last byte has a cell to go into. AdoptBin gets the true byte count
    // as well, because the vector's size no longer tells it.
    std::vector<picture::Cell> cells((c.file.size() + 1) / 2);
    std::copy(c.file.begin(), c.file.end(), reinterpret_cast<char*>(cells.data()));
    EXPECT_EQ(bin::AdoptBin(std::move(cells), c.file.size(), 80, 1000).cells, bin->cells);
    // An ADF's picture follows its fixed header, so the same tail has to give the same number of
    // rows.
    const std::string adf_file = std::string(adf::kPictureOffset, '\0') + c.file;
    const std::optional<picture::Picture> adf = formats::Load(formats::FormatOf("a.adf"), Bytes(adf_file), {80, 1000});
    ASSERT_TRUE(adf);
    EXPECT_EQ(adf->rows, c.rows);
  }
}

// A record speaks for the formats that keep no width or colours of their own, each through its own type.
TEST(Formats, WhatARecordAsksOfEachFormat) {
  auto record = [](uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint8_t flags, std::string_view font = "") {
    const std::string bytes =
        test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), data_type, file_type, tinfo1, flags, font);
    return sauce::ReadSauceRecord(Bytes(bytes));
  };
  struct Case {
    const char* what;
    const char* name;
    std::optional<sauce::SauceRecord> record;
    std::optional<uint16_t> columns;
    bool blinking;
    std::optional<int> character_width;
    bool stretched;
    std::optional<sauce::RomFont> font;
  };
  constexpr sauce::RomFont kDefault = sauce::kDefaultFont;
  // Flags 0Ah ask for 8-dot letters and stretching and leave iCE off, so the text blinks. 15h asks
  // for iCE, 9 dots and square pixels. A BinaryText file type of 80 means 160 columns. A font name
  // that is not known gives no font, which differs from the default given when none is named. A
  // BIN takes the flags of an ANSi record but not its width.
  const std::vector<Case> cases = {
      {"no record", "a.ans", std::nullopt, std::nullopt, false, std::nullopt, false, kDefault},
      {"ANSi", "a.ans", record(1, 1, 132, 0x0A, "IBM EGA"), 132, true, 8, true, sauce::RomFont{14, 437}},
      {"ANSi with iCE", "a.nfo", record(1, 0, 100, 0x15), 100, false, 9, false, kDefault},
      {"BinaryText for an ANSI name", "a.ans", record(5, 80, 0, 0x01), std::nullopt, false, std::nullopt, false,
       kDefault},
      {"BinaryText", "a.bin", record(5, 80, 0, 0x00, "Amiga Topaz 1"), 160, true, std::nullopt, false, std::nullopt},
      {"ANSi for a BIN name", "a.bin", record(1, 1, 132, 0x00), std::nullopt, true, std::nullopt, false, kDefault},
      {"an ADF keeps its own", "a.adf", record(5, 80, 0, 0x00, "IBM EGA"), std::nullopt, false, std::nullopt, false,
       kDefault},
      {"a bitmap's flags mean nothing", "a.ans", record(2, 0, 640, 0x0B), std::nullopt, false, std::nullopt, false,
       kDefault},
  };
  for (const Case& c : cases) {
    const formats::Honoured h = formats::HonouredBy(formats::FormatOf(c.name), c.record);
    EXPECT_EQ(h.columns, c.columns) << c.what;
    EXPECT_EQ(h.blinking, c.blinking) << c.what;
    EXPECT_EQ(h.character_width, c.character_width) << c.what;
    EXPECT_EQ(h.stretched, c.stretched) << c.what;
    EXPECT_EQ(h.font, c.font) << c.what;
  }
}

TEST(Loaders, OnlyWholeRowsUpToTheLimit) {
  struct Case {
    const char* what;
    const char* name;
    size_t size;
    uint16_t bin_columns;
    int32_t max_rows;
    int32_t rows;
  };
  const size_t adf = adf::kPictureOffset;
  // Surplus bytes are dropped: at 160 columns a row takes 320 bytes, so 4000 hold 12 rows and a
  // half. The extra 129 bytes have the length of a 1Ah and a record, less than a row of 160. The
  // first ADF asks for 160 columns and still has 25 rows, because an ADF is 80 wide whatever the
  // caller passes.
  const std::vector<Case> cases = {
      {"4000-byte BIN at 80 columns", "a.bin", 4000, 80, 1000, 25},
      {"with a SAUCE record after it", "a.bin", 4000 + 129, 80, 1000, 25},
      {"the same at 160 columns", "a.bin", 4000, 160, 1000, 12},
      {"shorter than one row", "a.bin", 159, 80, 1000, 0},
      {"empty", "a.bin", 0, 80, 1000, 0},
      {"at 999 columns", "a.bin", 1998 * 3 + 1, 999, 1000, 3},
      {"more rows than the limit", "a.bin", 4000, 80, 10, 10},
      {"an ADF of 25 rows", "a.adf", adf + 4000, 160, 1000, 25},
      {"an ADF of 25 rows and a SAUCE record", "a.adf", adf + 4000 + 129, 80, 1000, 25},
      {"an ADF header and less than a row", "a.adf", adf + 159, 80, 1000, 0},
      {"an ADF of more rows than the limit", "a.adf", adf + 4000, 80, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Numbered(c.size);
    const formats::Format& format = formats::FormatOf(c.name);
    const std::optional<picture::Picture> p = formats::Load(format, Bytes(file), {c.bin_columns, c.max_rows});
    ASSERT_TRUE(p);
    const size_t start = format.kind == formats::Kind::kAdf ? adf : 0;
    EXPECT_EQ(p->rows, c.rows);
    // The row count and the cells held have to agree, so rows beyond the limit may not linger in
    // the vector.
    EXPECT_EQ(picture::StoredRows(*p), c.rows);
    EXPECT_EQ(CellText(*p), file.substr(start, size_t(c.rows) * 2 * p->columns));
  }
}

// --render reads a BIN straight into its cells: the picture must be the loader's to the last cell.
TEST(Loaders, ABinAdoptedInPlaceIsTheBinLoaded) {
  struct Case {
    size_t size;
    uint16_t columns;
    int32_t max_rows;
  };
  // The sizes cover a surplus of more than a byte, an odd size, less than a row, nothing at all, a
  // row limit and an odd width. In each the adopted vector must be cut back to whole rows: 4001
  // bytes at 160 columns keep 12 * 320 = 3840.
  for (const Case& c : std::vector<Case>{{4000 + 129, 80, 1000},
                                         {4001, 160, 1000},
                                         {159, 80, 1000},
                                         {0, 80, 1000},
                                         {4000, 80, 10},
                                         {1998 * 3 + 1, 999, 1000}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes at " + std::to_string(c.columns));
    const std::string file = Numbered(c.size);
    std::vector<picture::Cell> cells((c.size + 1) / 2);
    std::copy(file.begin(), file.end(), reinterpret_cast<char*>(cells.data()));
    const picture::Picture adopted = bin::AdoptBin(std::move(cells), c.size, c.columns, c.max_rows);
    const picture::Picture loaded = bin::LoadBin(Bytes(file), c.columns, c.max_rows);
    EXPECT_EQ(adopted.rows, loaded.rows);
    EXPECT_EQ(adopted.columns, loaded.columns);
    EXPECT_EQ(adopted.cells, loaded.cells);
  }
}

TEST(Loaders, AnAdfCarriesItsPaletteFontAndClock) {
  std::string file = Numbered(adf::kPictureOffset + 2 * adf::kRowBytes) + test_support::SauceRecordBytes("t", "a");
  // Changes the red of entry 0 only; its green and blue keep the pattern's 2 and 3. That tells the
  // start of the palette from the byte before it.
  file[adf::kPaletteOffset] = 63;
  const std::optional<picture::Picture> p = adf::LoadAdf(Bytes(file), 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->columns, 80);
  EXPECT_EQ(p->rows, 2);
  ASSERT_TRUE(p->palette);
  ASSERT_EQ(p->palette->entries.size(), 64u);
  EXPECT_EQ(p->palette->entries[0], (colour::Rgb6{63, 2, 3}));
  EXPECT_EQ(p->palette->entries[63], (colour::Rgb6{190, 191, 192}));  // as stored, not masked
  // The 16 text colours reach the 64 entries through the usual EGA numbers: 0 to 7 map to
  // themselves except 6, which is 20, and 8 to 15 map to 56 to 63.
  EXPECT_EQ(p->palette->text_colours,
            (std::array<uint8_t, 16>{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}));
  ASSERT_TRUE(p->font);
  EXPECT_EQ(p->font->height, 16);
  // The glyphs follow the one byte and 64 * 3 palette bytes at the front, so they start at 193,
  // and 256 glyphs of 16 lines make 4096.
  EXPECT_EQ(std::string(p->font->glyphs.begin(), p->font->glyphs.end()), file.substr(193, 4096));
  EXPECT_TRUE(p->eight_dot_clock);
  EXPECT_TRUE(p->bright_background);

  // One byte less than the full header is refused, whereas a full header with less than a row
  // after it loads as a picture of no rows.
  EXPECT_FALSE(adf::LoadAdf(Bytes(file.substr(0, adf::kPictureOffset - 1)), 100));
  EXPECT_FALSE(formats::Load(formats::FormatOf("x.adf"), Bytes(file.substr(0, 100)), {80, 100}));
}

TEST(Loaders, TheTableAddsTheSauceOfTheBytesEnd) {
  const std::string art = std::string(160, 'x') + '\x1a';
  for (const char* name : {"a.ans", "a.bin", "a.adf"}) {
    SCOPED_TRACE(name);
    // Without a full header the ADF loader would refuse the bytes and there would be no picture to
    // attach a record to.
    const std::string header = std::string(name) == "a.adf" ? std::string(adf::kPictureOffset, '\0') : "";
    const formats::Format& format = formats::FormatOf(name);
    const auto with =
        formats::Load(format, Bytes(header + art + test_support::SauceRecordBytes("morlex", "vhx")), {80, 50});
    ASSERT_TRUE(with && with->sauce);
    // Only the first three characters are compared because the author field has a fixed width and
    // is padded.
    EXPECT_EQ(std::string(with->sauce->record.author.begin(), with->sauce->record.author.begin() + 3), "vhx");
    const auto without = formats::Load(format, Bytes(header + art), {80, 50});
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->sauce);
  }
}

}  // namespace
