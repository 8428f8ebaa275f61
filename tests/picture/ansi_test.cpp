#include "picture/ansi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ansi {
namespace {

// The viewer's canvas: as many rows of 80 columns as its block holds.
constexpr int32_t kAnsiMaxRows = 25907;

// The span only borrows the characters, so the string behind it must outlive every use of the
// span.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Each Render replaces the picture, so the cell readers report on the latest input only and must
// be called after it.
class Ansi : public ::testing::Test {
 protected:
  int32_t Render(std::string_view bytes) {
    picture_ = LoadAnsi(Bytes(bytes), 80, kAnsiMaxRows);
    return picture_.rows;
  }
  // The cell (character, attribute) at a picture position, rows and columns from 1; zero where none is stored.
  std::pair<uint8_t, uint8_t> CellAt(int64_t row, int64_t column) const {
    // Cells lie row after row: row 5, column 9 is index 4 * 80 + 8 = 328. The column is not
    // checked against 80, so column 81 of row 1 reads index 80, the first cell of row 2.
    const size_t at = size_t((row - 1) * 80 + (column - 1));
    // The picture may store fewer rows than the canvas allows. A position past its last cell reads
    // as zero, just like a stored cell that nothing was written to.
    if (at >= picture_.cells.size()) return {0, 0};
    return {picture_.cells[at].character, picture_.cells[at].attribute};
  }
  // Both ends are included. A zero character comes back as a dot, so a real dot in the picture
  // cannot be told from an empty cell.
  std::string PictureText(int64_t row, int64_t first, int64_t last) const {
    std::string text;
    for (int64_t c = first; c <= last; ++c) {
      const uint8_t ch = CellAt(row, c).first;
      text.push_back(ch == 0 ? '.' : static_cast<char>(ch));
    }
    return text;
  }

  picture::Picture picture_;
};

std::string Esc(std::string_view sequence) { return "\x1b[" + std::string(sequence); }

// Expected cells: the text found from (row, column) on, and the attribute of its first cell when given.
struct Cells {
  int32_t row;
  int column;
  std::string text;
  // -1 leaves the attribute unchecked; any value from 0 up is compared, 0x00 included.
  int attribute = -1;
};

// An empty cell list means that only the row count is checked.
struct Case {
  const char* what;
  std::string input;
  int32_t rows_used;
  std::vector<Cells> cells;
};

TEST_F(Ansi, BytesToCellsAndRowsUsed) {
  const std::string row_of_a(80, 'a');
  // clang-format off
  const std::vector<Case> cases = {
      {"empty file", "", 0, {}},
      {"carriage return and line feed", "AB\r\nC", 2, {{1, 1, "AB."}, {2, 1, "C."}}},
      {"a final line break counts the empty row after it", "AB\r\n", 2, {{1, 1, "AB"}}},
      {"a line feed keeps the column", "AB\nC", 2, {{2, 1, "..C"}}},
      {"the 81st character wraps", row_of_a + "b", 2, {{1, 80, "a"}, {2, 1, "b."}}},
      {"tab from column 1 goes to 8", "\tX", 1, {{1, 1, ".......X"}}},
      {"tab from column 8 goes to 16", Esc("7C") + "\tX", 1, {{1, 15, ".X"}}},
      {"tab from column 71 goes to 72", Esc("70C") + "\tX", 1, {{1, 71, ".X"}}},
      {"tab from column 72 does nothing", Esc("71C") + "\tX", 1, {{1, 72, "X"}}},
      {"clear screen only homes the cursor", "ABC" + Esc("2J") + "X", 1, {{1, 1, "XBC"}}},
      {"ESC[J erases the rest of the cursor row only", "ABCDE\r\nFGHIJ" + Esc("1;3H") + Esc("J"), 2,
       {{1, 1, "AB   "}, {1, 80, " ", 0x07}, {2, 1, "FGHIJ"}}},
      {"ESC[1K erases to the end of the row too", "ABCDE" + Esc("1;3H") + Esc("1K"), 1, {{1, 1, "AB   "}}},
      {"ESC[H without parameters does not move", "AB" + Esc("H") + "C", 1, {{1, 1, "ABC"}}},
      {"ESC[5H sets the row and keeps the column", "AB" + Esc("5H") + "C", 5, {{5, 1, "..C"}}},
      {"ESC[;5H sets the row", "AB" + Esc(";5H") + "C", 5, {{5, 1, "..C"}}},
      {"ESC[5;10H sets row and column", Esc("5;10H") + "C", 5, {{5, 9, ".C"}}},
      {"ESC[5;10f is the same", Esc("5;10f") + "C", 5, {{5, 9, ".C"}}},
      {"ESC[0;0H is the top left", "AB" + Esc("0;0H") + "C", 1, {{1, 1, "CB"}}},
      {"a far row is on the canvas", Esc("5000;200H") + "X", 5001, {{5000, 79, ".X"}}},
      {"rows stop at the canvas's end", Esc("30000;1H") + "X", kAnsiMaxRows, {{kAnsiMaxRows, 1, "X"}}},
      {"up from row 1 stays", Esc("A") + "X", 1, {{1, 1, "X"}}},
      {"back past column 1 stops there", "A" + Esc("3D") + "X", 1, {{1, 1, "X"}}},
      {"forward past column 80 stops there", Esc("100C") + "XY", 2, {{1, 80, "X"}, {2, 1, "Y"}}},
      {"parameters wrap at 16 bits", "A" + Esc("65541C") + "B", 1, {{1, 1, "A.....B"}}},
      {"down moves without counting a row", "A" + Esc("10B"), 1, {}},
      {"any byte after a move counts its row", "A" + Esc("10B") + "\x0c", 11, {{11, 1, "."}}},
      {"NUL and form feed store nothing", std::string("A\0\x0c" "B", 4), 1, {{1, 1, "AB"}}},
      {"control bytes are glyphs", "\x01\x0b\x7f\xdb", 1, {{1, 1, "\x01\x0b\x7f\xdb"}}},
      {"backspace blanks the cell it moves to", "ABCDE\b", 1, {{1, 1, "ABCD "}}},
      {"backspace at column 1 does nothing", "\bX", 1, {{1, 1, "X"}}},
      {"save and restore take the row too", "AB" + Esc("s") + Esc("50B") + "C" + Esc("u") + "D", 51,
       {{1, 1, "ABD"}, {51, 3, "C"}}},
      {"1Ah ends the picture", "A\x1a" "B\r\nC", 1, {{1, 1, "A."}}},
      {"1Ah inside a sequence does not", Esc("\x1a" "31m") + "B", 1, {{1, 1, "B", 0x04}}},
      {"ESC[?7h is ignored", Esc("?7h") + "X", 1, {{1, 1, "X", 0x07}}},
      {"a line break inside a sequence does not move", Esc("3\r\n1m") + "X", 1, {{1, 1, "X", 0x04}}},
      {"a lone ESC is its glyph, then the next byte as usual", "\x1b" "A", 1, {{1, 1, "\x1b" "A"}}},
      {"a lone ESC before a sequence", "\x1b" + Esc("31m") + "X", 1, {{1, 1, "\x1b" "X"}, {1, 2, "X", 0x04}}},
      {"a lone ESC before a line break", "\x1b\r\nX", 2, {{1, 1, "\x1b"}, {2, 1, "X"}}},
      {"a lone ESC at the end writes nothing", "\x1b", 0, {{1, 1, "."}}},
      {"a line feed reaches the last row", Esc("25906;1H") + "\nX", kAnsiMaxRows, {{kAnsiMaxRows, 1, "X"}}},
      {"a line feed on the last row stays there", Esc("25907;1H") + "\nX", kAnsiMaxRows, {{kAnsiMaxRows, 1, "X"}}},
      {"wrapping stops a row before the end", Esc("25906;80H") + "XY", kAnsiMaxRows - 1,
       {{kAnsiMaxRows - 1, 1, "Y"}, {kAnsiMaxRows - 1, 80, "X"}}},
      {"wrapping onto the row before the end", Esc("25905;80H") + "XY", kAnsiMaxRows - 1,
       {{kAnsiMaxRows - 1, 1, "Y"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Render(c.input), c.rows_used);
    for (const Cells& cells : c.cells) {
      std::string found;
      for (size_t i = 0; i < cells.text.size(); ++i) {
        const uint8_t ch = CellAt(cells.row, cells.column + static_cast<int64_t>(i)).first;
        found.push_back(ch == 0 ? '.' : static_cast<char>(ch));
      }
      EXPECT_EQ(found, cells.text) << "at row " << cells.row << ", column " << cells.column;
      if (cells.attribute >= 0) {
        EXPECT_EQ(CellAt(cells.row, cells.column).second, cells.attribute);
      }
    }
  }
}

TEST_F(Ansi, SgrTable) {
  struct Sgr {
    uint8_t before;
    std::string parameters;
    uint8_t after;
  };
  const std::vector<Sgr> table = {
      {0x1F, "", 0x1F},  // ESC[m is not a reset
      {0x1F, "0", 0x07},
      {0x07, "1", 0x0F},
      {0x07, "5", 0x87},
      {0x87, "25", 0x07},
      {0x0F, "25", 0x0F},
      {0x0F, "30", 0x08},
      {0x07, "31", 0x04},
      {0x07, "32", 0x02},
      {0x07, "33", 0x06},
      {0x07, "34", 0x01},
      {0x07, "35", 0x05},
      {0x07, "36", 0x03},
      {0x00, "37", 0x07},
      {0x8F, "40", 0x8F},
      {0x07, "41", 0x47},
      {0x07, "42", 0x27},
      {0x07, "43", 0x67},
      {0x07, "44", 0x17},
      {0x87, "45", 0xD7},
      {0x07, "46", 0x37},
      {0x07, "47", 0x77},
      {0x1E, "7", 0x69},          // reverse: the colours change places
      {0x9C, "7", 0xC9},          // the bright and blink bits stay
      {0x07, "0;1;31;44", 0x1C},  // bright red on blue
      {0x07, "1;40;37", 0x0F},
      {0x4F, "1;0", 0x07},                      // in order
      {0x07, "2;3;4;8;22;39;49;90;100", 0x07},  // unknown values change nothing
      {0x07, "65567", 0x04},                    // 65536 + 31
      {0x07, "311", 0x07},
      {0x1F, ";31", 0x1C},                                 // a leading empty parameter is not one
      {0x07, "0;0;0;0;0;0;0;0;0;0;31;44", 0x14},           // the 11th and 12th apply
      {0x07, "1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;0;31", 0x0C},  // a 16th parameter is overwritten by more
  };
  for (const Sgr& s : table) {
    SCOPED_TRACE("ESC[" + s.parameters + "m");
    AnsiState state;
    StartAnsi(state, 80, kAnsiMaxRows);
    state.attribute = s.before;
    const std::string bytes = Esc(s.parameters + "m");
    FeedAnsi(state, Bytes(bytes));
    EXPECT_EQ(state.attribute, s.after);
  }
}

// Any byte from 40h to 7Eh ends a sequence, so no text is lost after one the interpreter does not act on.
TEST_F(Ansi, EverySequenceEndsAtItsFinalByte) {
  // clang-format off
  const std::vector<Case> cases = {
      {"a cursor mode", "A" + Esc("?25l") + "BC", 1, {{1, 1, "ABC.", 0x07}}},
      {"a report asked for", "A" + Esc("6n") + "BC", 1, {{1, 1, "ABC.", 0x07}}},
      {"a window control", "A" + Esc("5t") + "BC", 1, {{1, 1, "ABC.", 0x07}}},
      {"a final no one uses", "A" + Esc("1;2;3z") + "BC", 1, {{1, 1, "ABC.", 0x07}}},
      {"a 24-bit colour", "A" + Esc("1;255;0;0t") + "BC", 1, {{1, 1, "ABC."}, {1, 2, "B", 0x04}}},
      {"a wrap mode", Esc("?7l") + "xyz" + Esc("?7h") + "Z", 1, {{1, 1, "xyzZ."}}},
      {"an intermediate byte before the final", Esc("1 q") + "X", 1, {{1, 1, "X."}}},
      {"a [ inside a sequence is its final", Esc("1[;X"), 1, {{1, 1, ";X."}}},
      {"an ESC cuts a sequence short and begins the next", Esc("31\x1b[1m") + "X", 1, {{1, 1, "X.", 0x0F}}},
      {"an ESC that cut one short may be a lone one", Esc("31\x1b") + "X", 1, {{1, 1, "\x1bX.", 0x07}}},
      {"the upper half is skipped inside a sequence", Esc("3\xdb" "1m") + "X", 1, {{1, 1, "X.", 0x04}}},
      {"the example of today's editors",
       "AB\x1b[1;255;0;0tCD\x1b[0;0;0;255tEF\r\nGH\x1b[?25lIJ\x1b[38;2;10;20;30mKL\r\n",
       3,
       {{1, 1, "ABCDEF.", 0x07}, {1, 3, "C", 0x04}, {1, 5, "E", 0x14}, {2, 1, "GHIJKL.", 0x14}, {2, 5, "K", 0x10}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Render(c.input), c.rows_used);
    for (const Cells& cells : c.cells) {
      EXPECT_EQ(PictureText(cells.row, cells.column, cells.column + static_cast<int64_t>(cells.text.size()) - 1),
                cells.text);
      if (cells.attribute >= 0) {
        EXPECT_EQ(CellAt(cells.row, cells.column).second, cells.attribute);
      }
    }
  }
}

// 24-bit and 256-colour sequences take their values as one colour, drawn as the nearest of the text colours.
TEST_F(Ansi, ExtendedColoursPickTheNearestTextColour) {
  struct Pick {
    uint8_t before;
    std::string sequence;  // after ESC[
    bool bright_backgrounds;
    uint8_t after;
  };
  const std::vector<Pick> table = {
      {0x07, "38;2;255;85;85m", true, 0x0C},
      {0x07, "38;2;1;5;7m", true, 0x00},      // the values are not bold, blink and reverse
      {0x0F, "38;2;170;0;0m", true, 0x04},    // a dark pick after bold is dark
      {0x07, "38;2;170;0;0;1m", true, 0x0F},  // and bold after it gives back the palette's bright colour
      {0x07, "38;2;999;0;0m", true, 0x04},    // values past 255 are 255
      {0x07, "1;38;2;0;0;170;41m", true, 0x41},
      {0x07, "48;2;255;255;255m", true, 0xF7},   // a bright background in bit 7
      {0x87, "48;2;255;255;255m", false, 0xF7},  // of the dark eight where bit 7 blinks, and the blink kept
      {0x07, "48;2;255;255;255m", false, 0x77},
      {0x07, "38;5;1m", true, 0x04},  // the first 16 in ANSI order
      {0x07, "38;5;9m", true, 0x0C},
      {0x07, "38;5;226m", true, 0x0E},  // the cube's yellow
      {0x07, "38;5;244m", true, 0x07},  // a grey
      {0x07, "38;5;232m", true, 0x00},
      {0x07, "48;5;21m", true, 0x17},
      {0x07, "38;5m", true, 0x07},  // cut short by the sequence's end: nothing
      {0x07, "38;2;1;2m", true, 0x07},
      {0x07, "38;4;1m", true, 0x0F},  // no colour form: the values after it are SGR values
      {0x07, "1;255;255;85t", true, 0x0E},
      {0x07, "0;170;0;0t", true, 0x47},
      {0x87, "0;255;255;255t", false, 0xF7},
      {0x07, "2;1;2;3t", true, 0x07},
      {0x07, "1;1;2t", true, 0x07},
  };
  for (const Pick& p : table) {
    SCOPED_TRACE("ESC[" + p.sequence + (p.bright_backgrounds ? "" : " where bit 7 blinks"));
    AnsiState state;
    StartAnsi(state, 80, kAnsiMaxRows, p.bright_backgrounds);
    state.attribute = p.before;
    FeedAnsi(state, Bytes(Esc(p.sequence)));
    EXPECT_EQ(state.attribute, p.after);
  }
}

// The exact colours go into the cells' own colours; the palette codes give a cell back the palette's.
TEST_F(Ansi, ExtendedColoursAreTheCellsOwn) {
  using picture::kOwnBackground;
  using picture::kOwnForeground;
  struct Own {
    std::string sequences;
    picture::OwnColours colours;
    uint8_t attribute;
  };
  const std::vector<Own> table = {
      {Esc("1;10;20;30t"), {{10, 20, 30}, {}, kOwnForeground}, 0x00},
      {Esc("0;200;100;50t"), {{}, {200, 100, 50}, kOwnBackground}, 0x67},
      {Esc("38;2;1;2;3;48;5;196m"), {{1, 2, 3}, {0xFF, 0, 0}, kOwnForeground | kOwnBackground}, 0x40},
      {Esc("38;5;244m"), {{0x80, 0x80, 0x80}, {}, kOwnForeground}, 0x07},
      {Esc("38;5;9m"), {}, 0x0C},  // the first 16 are the palette's
      {Esc("1;10;20;30t") + Esc("0;1;2;3t") + Esc("31m"), {{}, {1, 2, 3}, kOwnBackground}, 0x04},
      {Esc("1;10;20;30t") + Esc("0;1;2;3t") + Esc("44m"), {{10, 20, 30}, {}, kOwnForeground}, 0x10},
      {Esc("1;10;20;30t") + Esc("1m"), {}, 0x0F},
      {Esc("1;10;20;30t") + Esc("38;5;9m"), {}, 0x0C},
      {Esc("1;10;20;30t") + Esc("0;1;2;3t") + Esc("0m"), {}, 0x07},
      {Esc("1;10;20;30t") + Esc("0;1;2;3t") + Esc("7m"), {}, 0x70},
  };
  for (const Own& o : table) {
    SCOPED_TRACE(o.sequences.substr(1));
    const picture::Picture p = LoadAnsi(Bytes(o.sequences + "ab"), 80, kAnsiMaxRows);
    for (size_t cell : {0, 1}) {
      if (!p.colours.empty()) {
        EXPECT_EQ(p.colours[cell].own, o.colours.own);
        if (o.colours.own & kOwnForeground) {
          EXPECT_EQ(p.colours[cell].foreground, o.colours.foreground);
        }
        if (o.colours.own & kOwnBackground) {
          EXPECT_EQ(p.colours[cell].background, o.colours.background);
        }
      }
      EXPECT_EQ(p.cells[cell].attribute, o.attribute);
    }
    EXPECT_EQ(picture::HasOwnColours(p), o.colours.own != 0);
  }
  // A picture without them has no plane; one with them keeps its later palette cells in the palette.
  EXPECT_TRUE(LoadAnsi(Bytes(Esc("31;44m") + "abc"), 80, kAnsiMaxRows).colours.empty());
  const picture::Picture mixed = LoadAnsi(Bytes(Esc("1;1;2;3t") + "a" + Esc("0m") + "b\r\n" + "c"), 80, kAnsiMaxRows);
  ASSERT_EQ(mixed.colours.size(), mixed.cells.size());
  EXPECT_EQ(mixed.colours[0].own, kOwnForeground);
  EXPECT_EQ(mixed.colours[1].own, 0);
  EXPECT_EQ(mixed.colours[80].own, 0);
}

TEST_F(Ansi, EachParameterOfTheExampleAppliesToWhatThePreviousLeft) {
  // The last sequence steps from 0x07 after 0, to 0x0F after 1, 0x0C after 31 and 0x1C after 44.
  // Each letter keeps the attribute in force when it was written.
  Render(Esc("0m") + "a" + Esc("0;1m") + "b" + Esc("0;1;31m") + "c" + Esc("0;1;31;44m") + "d");
  EXPECT_EQ(CellAt(1, 1).second, 0x07);
  EXPECT_EQ(CellAt(1, 2).second, 0x0F);
  EXPECT_EQ(CellAt(1, 3).second, 0x0C);
  EXPECT_EQ(CellAt(1, 4).second, 0x1C);
  EXPECT_EQ(PictureText(1, 1, 5), "abcd.");
}

// Long runs are taken many glyphs at a time and short pieces one by one, so a mix of both, with every
// control byte and row ends inside runs, shows whether the two ways agree.
std::string MixedArt(size_t bytes) {
  std::string art;
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // clang-format off
  const char* pieces[] = {"\x1b[1;33;44m", "\x1b[5;10H", "\x1b" "A", "\t", "\x1b[s", "\x1b[3B", "\b", "\x1b[u",
                          "\x1b[K", "\x1b[31", "\x1b[7m", "\r\n", "\n", "\x1b[2J", "\x1b[12A", "\x1b[60C", "\x0c",
                          "\x1b[?25l", "\x1b[38;2;1;200;3m", "\x1b[48;5;200m", "\x1b[1;9;99;199t"};
  // clang-format on
  while (art.size() < bytes) {
    if (next() % 3 == 0) art += pieces[next() % std::size(pieces)];
    for (unsigned n = next() % 40; n > 0; --n) {
      const unsigned r = next() % 16;
      art.push_back(static_cast<char>(r == 0 ? next() % 0x20 : 0x20 + next() % 0xE0));  // some control bytes
    }
  }
  art.resize(bytes);
  std::replace(art.begin(), art.end(), '\x1a', '.');
  return art;
}

TEST_F(Ansi, TheWayInputIsSplitChangesNothing) {
  // clang-format off
  const std::string inputs[] = {
      "\x1b[1;33;44mHi\x1b[5;10H\x1b" "A\tB\x1b[s\x1b[3B\bC\x1b[u\x1b[K\x1b[31\x1b[1mD\r\n\x1b[2JE\x1b",
      MixedArt(20000),
  };
  // clang-format on
  for (const std::string& input : inputs) {
    const picture::Picture whole = LoadAnsi(Bytes(input), 80, 200);
    for (const size_t piece : {1, 7, 4096}) {
      SCOPED_TRACE(piece);
      AnsiState state;
      StartAnsi(state, 80, 200);
      for (size_t at = 0; at < input.size(); at += piece)
        FeedAnsi(state, Bytes(input).subspan(at, std::min(piece, input.size() - at)));
      const picture::Picture split = FinishAnsi(state);
      EXPECT_EQ(split.rows, whole.rows);
      EXPECT_TRUE(split.cells == whole.cells);
    }
  }
}

// Cells an erase stored below the last row used stay in the picture, and rows a move reached without a
// cell are there, blank.
TEST_F(Ansi, TheCellsReachTheLowestRowWrittenOrUsed) {
  // The cursor goes down from row 1 to row 6, where the erase stores blanks in the current colour,
  // 0x17. Neither the move nor the erase counts a row, so one row is used while six are stored.
  Render("A" + Esc("5B") + Esc("44m") + Esc("K"));
  EXPECT_EQ(picture_.rows, 1);
  EXPECT_EQ(picture::StoredRows(picture_), 6);
  EXPECT_EQ(CellAt(6, 80), std::make_pair(uint8_t{' '}, uint8_t{0x17}));
  // The form feed stores no glyph but counts the row the cursor stands on, 1 + 9 = 10.
  Render("A" + Esc("9B") + "\x0c");
  EXPECT_EQ(picture_.rows, 10);
  EXPECT_EQ(picture::StoredRows(picture_), 10);
  EXPECT_EQ(CellAt(10, 1).first, 0);
}

}  // namespace
}  // namespace ansi
