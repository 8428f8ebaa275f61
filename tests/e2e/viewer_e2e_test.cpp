// The viewer in a real terminal: an ANSI picture shown and scrolled down, a 160-column BIN scrolled right, and
// the browser back as it was after each. The terminal reports no releases, so a press moves the picture by
// the momentum of an inferred hold: the tests look at where the picture went, not at how many rows a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "display/colour_depth.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/own_colour_art.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using e2e::Key;
using e2e::PtySession;
using e2e::Rgb;
using test_support::WriteFile;

using ViewerE2e = e2e::VeldrixTest;

constexpr int kAnsiRows = 60;
constexpr int kBinColumns = 160;
constexpr int kBinRows = 30;
constexpr Rgb kBarWhite{0xFF, 0xFF, 0xFF};

std::string AnsiRowText(int row) {
  char text[32];
  std::snprintf(text, sizeof text, "█▓▒░ row %02d", row);
  return text;
}

// Each row: four shading glyphs in bright red on blue, then its number in light grey.
std::string AnsiPicture() {
  std::string art;
  for (int row = 1; row <= kAnsiRows; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", row);
    art += std::string("\x1B[1;31;44m\xDB\xB2\xB1\xB0\x1B[0;37m row ") + number + "\r\n";
  }
  return art;
}

// Rows 1 to 3 spell each column's number downwards (hundreds, tens, units); row 4 is white on blue in the left
// half, yellow on red in the right.
std::string BinPicture() {
  std::string cells;
  for (int row = 1; row <= kBinRows; ++row) {
    for (int column = 1; column <= kBinColumns; ++column) {
      const int digits[] = {column / 100, column / 10 % 10, column % 10};
      if (row <= 3) {
        cells += {static_cast<char>('0' + digits[row - 1]), '\x07'};
      } else if (row == 4) {
        cells += {'\xB1', column <= 80 ? '\x1F' : '\x4E'};
      } else {
        cells += {' ', '\x07'};
      }
    }
  }
  return cells;
}

// The picture row shown on the top screen row, 0 when the screen shows no window onto the picture whose rows
// follow each other (a frame half read, the browser).
int TopAnsiRow(const PtySession& s) {
  int top = 0;
  if (std::sscanf(s.Row(1).c_str(), "█▓▒░ row %d", &top) != 1 || top < 1) return 0;
  for (int row = 1; row <= 25; ++row) {
    const int shown = top + row - 1;
    if (s.Row(row) != (shown <= kAnsiRows ? AnsiRowText(shown) : "")) return 0;
  }
  return top;
}

int BinColumnAt(const PtySession& s, int column) {
  int number = 0;
  for (int row = 1; row <= 3; ++row) {
    const std::string digit = s.Cell(column, row).text;
    if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') return 0;
    number = number * 10 + (digit[0] - '0');
  }
  return number;
}

// The picture column shown in the leftmost screen column, 0 when the 80 columns shown are not consecutive.
int LeftBinColumn(const PtySession& s) {
  const int left = BinColumnAt(s, 1);
  for (int column = 2; column <= 80; ++column) {
    if (left == 0 || BinColumnAt(s, column) != left + column - 1) return 0;
  }
  return left;
}

TEST_F(ViewerE2e, ShowsAndScrollsBinAndAnsiPicturesAndReturnsToTheBrowser) {
  WriteFile(pack / "PIC.ANS", AnsiPicture());
  WriteFile(pack / "WIDE.BIN", BinPicture());
  PtySession s(Options());
  WaitStarted(s);
  for (int k = 0; k < 4; ++k) s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 9).bg == kBarWhite; })) << s.Describe();
  const std::string browser_on_bin = e2e::ShownCells(s);

  // The BIN first, 160 columns wide from the width menu: its scrolling outlasts the held time inferred for the
  // Downs typed so far, and a Down typed within that time would count as their repeat, held only briefly.
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForText("columnz")) << s.Describe();
  s.SendKey(Key::kDown);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return LeftBinColumn(p) == 1; })) << s.Describe();
  EXPECT_EQ(s.Cell(1, 4).text, "▒");
  EXPECT_EQ(s.Cell(1, 4).fg, kBarWhite);
  EXPECT_EQ(s.Cell(1, 4).bg, (Rgb{0x00, 0x00, 0xAA}));
  EXPECT_FALSE(s.CursorVisible());
  // Right held, as a terminal repeats it, until the window stops at the picture's right edge.
  int left = 1;
  for (int presses = 0; left < kBinColumns - 79 && presses < 40; ++presses) {
    s.SendKey(Key::kRight);
    ASSERT_TRUE(s.WaitFor([left](const PtySession& p) { return LeftBinColumn(p) > left; })) << s.Describe();
    left = LeftBinColumn(s);
  }
  EXPECT_EQ(left, kBinColumns - 79);
  EXPECT_EQ(BinColumnAt(s, 80), kBinColumns);
  EXPECT_EQ(s.Cell(1, 4).fg, (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(s.Cell(1, 4).bg, (Rgb{0xAA, 0x00, 0x00}));
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser_on_bin; }))
      << s.Describe() << "wanted:\n"
      << browser_on_bin;

  // The browser takes keys again: up to the ANSI picture.
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg == kBarWhite; })) << s.Describe();
  const std::string browser = e2e::ShownCells(s);
  s.SendKey(Key::kEnter);
  // Its first rows, glyphs and colours as the file gives them.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return TopAnsiRow(p) == 1; })) << s.Describe();
  EXPECT_EQ(s.Cell(1, 1).text, "█");
  EXPECT_EQ(s.Cell(1, 1).fg, (Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(s.Cell(4, 25).bg, (Rgb{0x00, 0x00, 0xAA}));
  EXPECT_EQ(s.Cell(6, 1).fg, (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(s.Cell(6, 1).bg, (Rgb{0, 0, 0}));
  // Down glides the window down the picture.
  s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return TopAnsiRow(p) > 1; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; }))
      << s.Describe() << "wanted:\n"
      << browser;
  EXPECT_FALSE(s.CursorVisible());

  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
}

// With --sauce (or VELDRIX_SAUCE=1) a picture whose record names a font the viewer cannot show comes back to
// the browser with a note on row 24, light grey on black, which the next key takes away. --no-sauce wins over
// the variable, and without either the record is not looked at.
TEST_F(ViewerE2e, AFontTheViewerKeepsIsNotedOnTheMessageLine) {
  WriteFile(pack / "FONT.ANS", "ega art\x1A" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1,
                                                                         80, 0x01, "IBM EGA"));
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> sauce_variable;
    bool noted;
  };
  for (const Case& c :
       {Case{{"--sauce"}, std::nullopt, true}, Case{{"--no-sauce"}, "1", false}, Case{{}, std::nullopt, false}}) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " VELDRIX_SAUCE=" + c.sauce_variable.value_or(""));
    e2e::SessionOptions o = Options();
    o.args = c.args;
    o.env["VELDRIX_SAUCE"] = c.sauce_variable;
    PtySession s(o);
    WaitStarted(s);
    for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg == kBarWhite; })) << s.Describe();
    s.SendKey(Key::kEnter);
    ASSERT_TRUE(s.WaitForText("ega art")) << s.Describe();
    s.SendKey(Key::kEsc);
    if (c.noted) {
      const std::string note = "font IBM EGA asked for: the viewer keeps its 8x16 font..";
      ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::Cells(p, 24, 1, 80) == note; })) << s.Describe();
      EXPECT_EQ(s.Cell(1, 24).fg, (Rgb{0xAA, 0xAA, 0xAA}));
      EXPECT_EQ(s.Cell(1, 24).bg, (Rgb{0, 0, 0}));
      s.SendKey(Key::kUp);
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 24, 1, 80).empty(); })) << s.Describe();
    } else {
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg == kBarWhite; })) << s.Describe();
      EXPECT_EQ(e2e::Cells(s, 24, 1, 80), "");
    }
    s.SendKey(Key::kEsc);
    EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  }
}

// An XBin 100 columns wide with its own colours 1, a pink, and 7, a grey (the rest black): row 1 numbers the
// columns' tens in grey, row 2 is pink.
std::string XbinPicture() {
  std::string file = "XBIN\x1a";
  file += {100, 0, 30, 0, 16, 0x01 | 0x08};  // width, height, font height, flags: palette, non-blink
  std::string palette(48, '\0');
  palette[3] = 63;
  palette[5] = 21;
  palette.replace(3 * 7, 3, "\x2a\x2a\x2a");
  file += palette;
  for (int row = 1; row <= 30; ++row) {
    for (int column = 1; column <= 100; ++column) {
      if (row == 1) {
        file += {static_cast<char>('0' + column / 10 % 10), '\x07'};
      } else {
        file += {row == 2 ? '\xDB' : ' ', '\x01'};
      }
    }
  }
  return file;
}

TEST_F(ViewerE2e, AnXbinInItsOwnColours) {
  WriteFile(pack / "A.XB", XbinPicture());
  PtySession s(Options());
  WaitStarted(s);
  for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg == kBarWhite; })) << s.Describe();
  ASSERT_EQ(e2e::Cells(s, 8, 6, 73), "A.XB");
  const std::string browser = e2e::ShownCells(s);

  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(1, 2).text == "█"; })) << s.Describe();
  EXPECT_EQ(s.Cell(1, 2).fg, (Rgb{0xFF, 0x00, 0x55}));
  EXPECT_EQ(s.Cell(1, 1).fg, (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(s.Row(1).substr(0, 10), "0000000001");
  // Right goes as far as its 100 columns: the window's left edge at column 21, whose tens digit is 2.
  for (int presses = 0; s.Row(1).substr(0, 1) != "2" && presses < 40; ++presses) {
    s.SendKey(Key::kRight);
    s.WaitFor([](const PtySession& p) { return p.Row(1).substr(0, 1) == "2"; }, std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1).substr(70, 10) == "9999999990"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; }))
      << s.Describe() << "wanted:\n"
      << browser;
}

// The picture row at the top of a screen of the 24-bit picture, 0 where its first cells spell none.
int TopOwnColourRow(const PtySession& s) {
  const std::string digits = s.Cell(1, 1).text + s.Cell(2, 1).text;
  if (digits.size() != 2 || digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return 0;
  return (digits[0] - '0') * 10 + digits[1] - '0';
}

// Where the screen's cells differ from the 24-bit picture from its row `top` in the terminal's colours, or "".
std::string OwnColoursDiffer(const PtySession& s, int top, display::terminal::ColourDepth depth) {
  using display::terminal::ColourDepth;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= test_support::kOwnColourColumns; ++column) {
      const int picture_row = top + row - 1;
      if (picture_row > test_support::kOwnColourRows) break;
      const e2e::CellInfo cell = s.Cell(column, row);
      const colour::Rgb8 fg = test_support::OwnForeground(picture_row, column);
      const colour::Rgb8 bg = test_support::OwnBackground(picture_row, column);
      bool same = false;
      if (depth == ColourDepth::kTrueColour) {
        same = !cell.fg_index && !cell.bg_index && cell.fg == Rgb{fg.r, fg.g, fg.b} && cell.bg == Rgb{bg.r, bg.g, bg.b};
      } else if (depth == ColourDepth::k256) {
        same = cell.fg_index == display::terminal::Nearest256(fg) && cell.bg_index == display::terminal::Nearest256(bg);
      } else {
        const uint8_t under = display::terminal::Nearest16(bg);
        const uint8_t over = display::terminal::Nearest16(fg);
        same = cell.bg_index == under &&
               cell.fg_index == (over == under ? display::terminal::Nearest16Apart(fg, under) : over);
      }
      if (!same) {
        return "cell " + std::to_string(column) + "," + std::to_string(row) + " (picture row " +
               std::to_string(picture_row) + ")\n" + s.Screen().StyleMap();
      }
    }
  }
  return "";
}

TEST_F(ViewerE2e, APictureInItsOwnColoursShowsThemInEachColourDepthAndKeepsThemAsItScrolls) {
  using display::terminal::ColourDepth;
  WriteFile(pack / "OWN.ANS", test_support::OwnColourAnsi());
  struct Depth {
    ColourDepth depth;
    const char* term;
    std::optional<std::string> colorterm;
  };
  for (const Depth& d :
       {Depth{ColourDepth::kTrueColour, "xterm-256color", "truecolor"},
        Depth{ColourDepth::k256, "xterm-256color", std::nullopt}, Depth{ColourDepth::k16, "xterm", std::nullopt}}) {
    SCOPED_TRACE(d.term + std::string(d.colorterm ? " truecolor" : ""));
    e2e::SessionOptions o = Options();
    o.env["TERM"] = d.term;
    o.env["COLORTERM"] = d.colorterm;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText("OWN.ANS")) << s.Describe();
    s.Pump(std::chrono::milliseconds(600));
    for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).text == "O" && !p.Cell(6, 8).bg_default; }))
        << s.Describe();
    s.Pump(std::chrono::milliseconds(300));
    s.SendKey(Key::kEnter);
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      return TopOwnColourRow(p) == 1 && OwnColoursDiffer(p, 1, d.depth).empty();
    })) << OwnColoursDiffer(s, 1, d.depth)
        << s.Describe();
    // Column 80, which the file never wrote, is black.
    EXPECT_EQ(s.Cell(80, 1).bg, (Rgb{0, 0, 0}));
    s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return TopOwnColourRow(p) > 1; })) << s.Describe();
    s.Pump(std::chrono::milliseconds(1500));
    const int top = TopOwnColourRow(s);
    ASSERT_GT(top, 1) << s.Describe();
    EXPECT_EQ(OwnColoursDiffer(s, top, d.depth), "");
    s.SendKey(Key::kEsc);
    s.SendKey(Key::kEsc);
    EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  }
}

// With --sauce and a record that turns iCE colours off, attribute bit 7 blinks: the terminal's cells carry SGR 5
// and the terminal blinks them. Without the record honoured, bit 7 is a bright background and nothing blinks.
TEST_F(ViewerE2e, BlinkingCellsBlinkInTheTerminalsTextWhereTheRecordTurnsIceColoursOff) {
  WriteFile(pack / "BLINK.ANS",
            "\x1b[5;31mBLINK\x1b[0;33m still\x1a" +
                test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 80, 0x00));
  for (const bool honoured : {true, false}) {
    SCOPED_TRACE(honoured);
    for (const char* term : {"xterm-256color", "xterm"}) {
      SCOPED_TRACE(term);
      e2e::SessionOptions o = Options();
      if (honoured) o.args = {"--sauce"};
      o.env["TERM"] = term;
      PtySession s(o);
      WaitStarted(s);
      for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg == kBarWhite; })) << s.Describe();
      s.SendKey(Key::kEnter);
      ASSERT_TRUE(s.WaitForText("BLINK still")) << s.Describe();
      s.Pump(std::chrono::milliseconds(600));
      for (int column = 1; column <= 11; ++column) {
        EXPECT_EQ(s.Cell(column, 1).blink, honoured && column <= 5) << column << "\n" << s.Screen().StyleMap();
      }
      // Blinking, the background stays dark; else bit 7 brightens it.
      EXPECT_EQ(s.Cell(1, 1).bg, (honoured ? Rgb{0, 0, 0} : Rgb{0x55, 0x55, 0x55}));
      s.SendKey(Key::kEsc);
      s.SendKey(Key::kEsc);
      EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
    }
  }
}

}  // namespace
