/*
 * Plays byte strings with escape sequences into an 80 by 25 Screen and checks the characters,
 * attributes and cursor left behind. Start must come before Feed, and Play does both on a fresh
 * Screen; Row, Rows and AttributeAt then read its cells, with positions counted from 1. The
 * parsing state lives in the Screen, so the cursor cases are also fed a byte at a time and must
 * give the same rows. Colours have no expected values written here: ansi::LoadAnsi supplies them
 * for the same bytes.
 */
#include "picture/ansi_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "picture/ansi.hpp"

namespace ansi_terminal {
namespace {

// The span borrows the characters, so the string must live until the call using it returns; a
// temporary in the same expression does.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Esc(std::string_view sequence) { return "\x1b[" + std::string(sequence); }

Screen Play(std::string_view bytes, bool bright_backgrounds = true) {
  Screen screen;
  Start(screen, bright_backgrounds);
  Feed(screen, Bytes(bytes));
  return screen;
}

// A row's characters, trailing blanks removed.
std::string Row(const Screen& s, int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    // Cells are stored row after row, so row 2, column 1 is index 80.
    text.push_back(static_cast<char>(s.cells[size_t((row - 1) * kColumns + column - 1)].character));
  }
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Column comes before row here, and neither is range-checked.
uint8_t AttributeAt(const Screen& s, int column, int row) {
  return s.cells[size_t((row - 1) * kColumns + column - 1)].attribute;
}

// Rows 1 to `rows`, each as Row gives it.
std::vector<std::string> Rows(const Screen& s, int rows) {
  std::vector<std::string> out;
  for (int row = 1; row <= rows; ++row) out.push_back(Row(s, row));
  return out;
}

// No break follows the last line, so the cursor stays on it: Lines(1, 26) holds 25 breaks, and
// only the last one scrolls.
std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + (n < last ? "\r\n" : "");
  return text;
}

TEST(AnsiTerminal, TheScreenScrollsWhenTheCursorPassesTheLastRow) {
  // 26 lines: the first goes off the top.
  Screen s = Play(Lines(1, 26));
  EXPECT_EQ(Row(s, 1), "line 2");
  EXPECT_EQ(Row(s, 25), "line 26");
  EXPECT_EQ(s.row, 25);

  // A line feed on the last row scrolls too, and the new row is blank in the current attribute.
  s = Play(Lines(1, 25) + Esc("44m") + "\n");
  EXPECT_EQ(Row(s, 24), "line 25");
  EXPECT_EQ(Row(s, 25), "");
  // Background 44 over the starting 0x07 gives 0x17; looking at column 80 shows that the new row
  // is filled to its end.
  EXPECT_EQ(AttributeAt(s, 80, 25), 0x17);

  // The 80th glyph of the last row takes the cursor past it: the screen moves up under it at once.
  s = Play(Esc("25;1H") + std::string(80, 'x') + "y");
  EXPECT_EQ(Row(s, 24), std::string(80, 'x'));
  EXPECT_EQ(Row(s, 25), "y");

  // A cursor move stops at the edge and never scrolls.
  s = Play(Esc("25;1H") + Esc("5B") + "z" + Esc("99A") + "a");
  EXPECT_EQ(Row(s, 25), "z");
  // The z leaves the cursor in column 2 and the move up keeps it there, hence the blank before the
  // a.
  EXPECT_EQ(Row(s, 1), " a");
}

TEST(AnsiTerminal, CursorPositionsAndErasesActAsATerminalsDo) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> rows;  // rows 1 to 3
  };
  // Erases include the cursor's own cell: at column 2 of "def", ESC[J leaves only the d and ESC[1J
  // only the f.
  const std::vector<Case> cases = {
      {"ESC[H homes", "ab\r\ncd" + Esc("H") + "X", {"Xb", "cd", ""}},
      {"ESC[2J erases and homes", "ab\r\ncd" + Esc("2J") + "X", {"X", "", ""}},
      {"ESC[3;2H: row 3, column 2", Esc("3;2H") + "X", {"", "", " X"}},
      {"ESC[2H: row 2, column 1", "abc" + Esc("2H") + "X", {"abc", "X", ""}},
      {"ESC[3;0H: row 3, column 1", "ab" + Esc("3;0H") + "X", {"ab", "", "X"}},
      {"ESC[0;0f: home", "abc" + Esc("0;0f") + "X", {"Xbc", "", ""}},
      {"ESC[J: cursor to the end of the screen", "abc\r\ndef\r\nghi" + Esc("2;2H") + Esc("J"), {"abc", "d", ""}},
      {"ESC[1J: the start of the screen to the cursor",
       "abc\r\ndef\r\nghi" + Esc("2;2H") + Esc("1J"),
       {"", "  f", "ghi"}},
      {"ESC[K: cursor to the end of the row", "abc\r\ndef" + Esc("1;2H") + Esc("K"), {"a", "def", ""}},
      {"ESC[1K: the start of the row to the cursor", "abc\r\ndef" + Esc("1;2H") + Esc("1K"), {"  c", "def", ""}},
      {"ESC[2K: the whole row", "abc\r\ndef" + Esc("1;2H") + Esc("2K") + "X", {" X", "def", ""}},
      {"s and u", "ab" + Esc("s") + "\r\n\r\ncd" + Esc("u") + "X", {"abX", "", "cd"}},
      {"a line feed keeps the column", "ab\ncd", {"ab", "  cd", ""}},
      {"backspace blanks", "abc\b\bX", {"aX", "", ""}},
      {"a tab goes to the next multiple of 8", "a\tX", {"a" + std::string(6, ' ') + "X", "", ""}},
      {"a lone ESC is its glyph",
       "a\x1b"
       "bc",
       {"a\x1b"
        "bc",
        "", ""}},
      {"an unknown sequence ends at its final byte", "a" + Esc("?25l") + "b", {"ab", "", ""}},
      {"an ESC cuts a sequence short", "a\x1b[31\x1b[2;2HX", {"a", " X", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(Play(c.input), 3), c.rows) << c.what;
    // The same bytes one at a time.
    Screen s;
    Start(s);
    for (const char b : c.input) Feed(s, Bytes(std::string_view(&b, 1)));
    EXPECT_EQ(Rows(s, 3), c.rows) << c.what << ", a byte at a time";
  }
  // Positions past the screen stop at its edges; the glyph in the last cell takes the cursor past it.
  const Screen s = Play(Esc("99;999H") + "X");
  // The move stops at row 25, column 80; the X written there scrolls up to row 24 as the cursor
  // wraps.
  EXPECT_EQ(Row(s, 24), std::string(79, ' ') + "X");
  EXPECT_EQ(s.row, 25);
  EXPECT_EQ(s.column, 1);
}

TEST(AnsiTerminal, ColoursAreTheLoadersOwn) {
  const std::vector<std::string> colours = {
      Esc("1;31;44m"),
      Esc("5;33m"),
      Esc("7m"),
      Esc("0;1m") + Esc("m"),
      Esc("38;2;255;0;0m"),
      Esc("48;5;196m"),
      Esc("38;5;9m"),
      Esc("0;10;20;200t"),
      Esc("38;2;10;20;200m") + Esc("1m"),
      Esc("1;0;0;0t") + Esc("44m"),
  };
  for (const bool bright : {true, false}) {
    for (const std::string& colour : colours) {
      // One glyph is enough, since its cell carries the attribute the sequences left.
      const picture::Picture still = ansi::LoadAnsi(Bytes(colour + "X"), 80, 100, bright);
      EXPECT_EQ(AttributeAt(Play(colour + "X", bright), 1, 1), still.cells[0].attribute)
          << testing::PrintToString(colour) << (bright ? "" : ", blinking");
    }
  }
}

TEST(AnsiTerminal, EndOfFileEndsThePlayOutsideASequenceOnly) {
  Screen s;
  Start(s);
  // The literal is split because "c" and "d" are hex digits and would otherwise join the \x1a
  // escape.
  const std::string bytes =
      "ab\x1a"
      "cd";
  // The count includes the 1Ah itself but not the "cd" after it.
  EXPECT_EQ(Feed(s, Bytes(bytes)), 3u);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(Feed(s, Bytes("ef")), 0u);
  EXPECT_EQ(Row(s, 1), "ab");

  // Inside a sequence the 1Ah is skipped and the digits around it join: 1 and 2 make ESC[12C,
  // which moves from column 2 to 14.
  EXPECT_EQ(Row(Play("a\x1b[1\x1a"
                     "2Cb"),
                1),
            "a" + std::string(12, ' ') + "b");
}

}  // namespace
}  // namespace ansi_terminal
