// The browser in a real terminal: a real directory listed, moved through, tagged and entered, strangers' names
// and SAUCE fields shown as glyphs, a directory with nothing to list, and one removed while it is shown.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using e2e::Rgb;
using e2e::SessionOptions;
using test_support::WriteFile;

using BrowserE2e = e2e::VeldrixTest;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBarWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kDarkGrey{0x55, 0x55, 0x55};
constexpr Rgb kBlue{0x00, 0x00, 0xAA};

// What the window shows, rows 5 to 17, empty rows at the end left out.
std::vector<std::string> Window(const PtySession& s) {
  std::vector<std::string> rows;
  for (int row = 5; row <= 17; ++row) rows.push_back(Cells(s, row, 6, 73));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The information box's values: size, description, author, section.
std::vector<std::string> Information(const PtySession& s) {
  std::vector<std::string> values;
  for (int row = 19; row <= 22; ++row) values.push_back(Cells(s, row, 22, 72));
  return values;
}

// The screen row the bar is on, 0 when there is none.
int BarRow(const PtySession& s) {
  for (int row = 5; row <= 17; ++row) {
    if (s.Cell(6, row).bg == kBarWhite) return row;
  }
  return 0;
}

void WaitBar(PtySession& s, int row) {
  ASSERT_TRUE(s.WaitFor([row](const PtySession& p) { return BarRow(p) == row; })) << s.Describe();
}

void Press(PtySession& s, Key key, int times) {
  for (int k = 0; k < times; ++k) s.SendKey(key);
}

TEST_F(BrowserE2e, BrowsesARealDirectory) {
  fs::create_directories(pack.path() / "ZIPS" / "OLD");
  fs::create_directory(pack.path() / "EMPTY");
  WriteFile(pack / "ZIPS/INNER.ANS", "inner");
  const std::string logo = test_support::WithSauce("\x1B[1;31mlogo", "morlex logo", "vhx");
  WriteFile(pack / "LOGO.ANS", logo);
  const std::string long_name = std::string(70, 'L') + "ong.ans";
  WriteFile(pack / long_name, "");
  const std::string strange = test_support::WithSauce("x", "a\r\n\b\x07|15 title", "|08au\x1B[2Jthor");
  WriteFile(pack / "a\rb\x07|07.ans", strange);
  // "été ☺ 雪", and the code page has no 雪.
  WriteFile(pack / "\xC3\xA9t\xC3\xA9 \xE2\x98\xBA \xE9\x9B\xAA.ans", "utf-8");

  PtySession s(Options());
  WaitStarted(s);
  const std::vector<std::string> listing = {
      ".", "..", "EMPTY", "ZIPS", "out", std::string(68, 'L'), "LOGO.ANS", "a♪b•|07.ans", "été ☺ ?.ans"};
  EXPECT_EQ(Window(s), listing) << s.Describe();
  EXPECT_EQ(s.Cell(74, 10).text, "│");  // the long name stops inside the window
  EXPECT_EQ(BarRow(s), 5);
  EXPECT_EQ(Information(s), (std::vector<std::string>{"0", "<disk directory>", "", ""}));

  Press(s, Key::kDown, 6);
  WaitBar(s, 11);
  EXPECT_EQ(Information(s),
            (std::vector<std::string>{std::to_string(logo.size()), "morlex logo", "vhx", "0 / UNTAGGED"}));
  EXPECT_EQ(s.Cell(22, 20).fg, kDarkGrey);

  // Tagged into section 1: the row takes the section's colour, under the bar and off it.
  s.SendText("1");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "1 / -MORLEX-"; })) << s.Describe();
  EXPECT_EQ(s.Cell(6, 11).fg, kBlue);
  EXPECT_EQ(s.Cell(6, 11).bg, kBarWhite);
  s.SendKey(Key::kDown);
  WaitBar(s, 12);
  EXPECT_EQ(s.Cell(6, 11).fg, kBlue);
  EXPECT_EQ(s.Cell(73, 11).bg, kBlack);
  EXPECT_EQ(s.Cell(6, 10).fg, kDarkGrey);
  // Control bytes and "|" in a name and its SAUCE fields are glyphs: nothing moved, no bell, no colour code.
  EXPECT_EQ(Information(s), (std::vector<std::string>{std::to_string(strange.size()), "a♪◙◘•|15 title", "|08au←[2Jthor",
                                                      "0 / UNTAGGED"}));
  EXPECT_EQ(s.Cell(31, 20).fg, kDarkGrey);
  EXPECT_EQ(s.Screen().Bells(), 0);
  s.SendKey(Key::kDown);
  WaitBar(s, 13);
  EXPECT_EQ(Information(s), (std::vector<std::string>{"5", "", "", "0 / UNTAGGED"}));

  // Into ZIPS and back up by "..": listed afresh, the tag kept.
  Press(s, Key::kUp, 5);
  WaitBar(s, 8);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "OLD"; })) << s.Describe();
  EXPECT_EQ(Window(s), (std::vector<std::string>{".", "..", "OLD", "INNER.ANS"}));
  EXPECT_EQ(BarRow(s), 5);
  s.SendKey(Key::kDown);
  WaitBar(s, 6);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "EMPTY"; })) << s.Describe();
  EXPECT_EQ(Window(s), listing);
  EXPECT_EQ(BarRow(s), 5);
  EXPECT_EQ(s.Cell(6, 11).fg, kBlue);

  // A directory with nothing in it lists "." and "..".
  Press(s, Key::kDown, 2);
  WaitBar(s, 7);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73).empty(); })) << s.Describe();
  EXPECT_EQ(Window(s), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(Information(s), (std::vector<std::string>{"0", "<disk directory>", "", ""}));
  s.SendKey(Key::kDown);
  WaitBar(s, 6);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Window(p) == listing; })) << s.Describe();

  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
}

// The directory shown removed from outside: Enter on "." lists the nearest directory still there, row 24
// says so, and the program goes on and ends as usual.
TEST_F(BrowserE2e, ARemovedDirectoryGoesUpToTheNearestOneStillThere) {
  fs::create_directories(pack.path() / "ZIPS" / "OLD");
  PtySession s(Options());
  WaitStarted(s);
  Press(s, Key::kDown, 2);
  WaitBar(s, 7);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "OLD"; })) << s.Describe();
  fs::remove_all(pack.path() / "ZIPS");
  s.SendKey(Key::kEnter);
  const std::string said = "the directory listed was removed: up to " + pack.path().string() + "..";
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 24, 1, 80) == said; })) << s.Describe();
  EXPECT_EQ(Window(s), (std::vector<std::string>{".", "..", "out"}));
  EXPECT_EQ(BarRow(s), 5);
  s.SendKey(Key::kDown);
  WaitBar(s, 6);
  EXPECT_EQ(Cells(s, 24, 1, 80), "");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
}

// The start directory removed while veldrix runs: the browser goes up to its parent, a tag there holds for
// the run with row 24 saying it is not saved, and the program ends as usual, its scratch directory gone.
TEST_F(BrowserE2e, TheStartDirectoryRemovedWhileRunning) {
  fs::create_directory(pack.path() / "START");
  test_support::WriteFile(pack / "START/VELDRIX.CFG", e2e::RecordBytes(PackConfig()));
  WriteFile(pack / "B.ANS", "b");
  SessionOptions options = Options();
  options.cwd = pack / "START";
  PtySession s(options);
  WaitStarted(s);
  fs::remove_all(pack.path() / "START");
  s.SendKey(Key::kEnter);
  const std::string said = "the directory listed was removed: up to " + pack.path().string() + "..";
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 24, 1, 80) == said; })) << s.Describe();
  EXPECT_EQ(Window(s), (std::vector<std::string>{".", "..", "out", "B.ANS"}));
  Press(s, Key::kDown, 3);
  WaitBar(s, 8);
  s.SendText("9");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 24, 1, 80) == "could not save veldrix.tag, kept for this run: no such file or directory..";
  })) << s.Describe();
  EXPECT_EQ(Cells(s, 22, 22, 72), "9 / " + std::string(e2e::kPackTitles[9]));
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());
  EXPECT_FALSE(fs::exists(pack / "VELDRIX.TAG"));
}

TEST_F(BrowserE2e, ADirectoryThatCannotBeListedShowsAnEmptyCatalogue) {
  WriteFile(pack / "LOGO.ANS", "logo");
  e2e::SessionOptions o = Unprivileged();
  chmod(pack.path().c_str(), 0711);  // nobody may enter it and read VELDRIX.CFG, not list it
  PtySession s(o);
  WaitStarted(s);
  EXPECT_TRUE(Window(s).empty()) << s.Describe();
  EXPECT_EQ(BarRow(s), 0);
  EXPECT_EQ(Information(s), (std::vector<std::string>{"", "", "", ""}));
  const std::string shown = e2e::ShownCells(s);

  // Enter and a digit do nothing; F1 opens the configuration screen and Esc closes it.
  s.SendText("\r5");
  s.SendKey(Key::kF1);
  ASSERT_TRUE(s.WaitForText("section 3 title ::")) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == shown; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());
}

// F2 shows the SAUCE panel over the browser; any key closes it and brings the browser back cell for cell, and
// an extended key that closes it is taken whole: it neither reopens the panel nor moves the bar.
TEST_F(BrowserE2e, SaucePanel) {
  std::string record = test_support::SauceRecordBytes("morlex logo", "vhx", 2);
  record[96] = 80;
  auto padded = [](std::string_view text, size_t width) {
    std::string out(text);
    out.resize(width, ' ');
    return out;
  };
  const std::string comments = "COMNT" + padded("first comment", 64) + padded("\x01 two", 64);
  WriteFile(pack / "ART.ANS", std::string("art\x1A") + comments + record);
  WriteFile(pack / "PLAIN.ANS", "plain");

  PtySession s(Options());
  WaitStarted(s);
  Press(s, Key::kDown, 3);
  WaitBar(s, 8);
  ASSERT_EQ(Cells(s, 8, 6, 73), "ART.ANS") << s.Describe();
  const std::string browser = e2e::ShownCells(s);
  // Everything around the panel: the columns beside it and the rows below.
  auto around = [](const PtySession& p) {
    std::string cells;
    for (int r = 1; r <= 25; ++r) cells += r > 20 ? Cells(p, r, 1, 80) : Cells(p, r, 1, 2) + "|" + Cells(p, r, 79, 80);
    return cells;
  };
  const std::string beside = around(s);
  auto row = [&padded](std::string_view key, std::string_view value) {
    if (key.empty()) return "│ " + padded(value, 73) + "│";
    return "│ " + padded(std::string(key) + ":", 12) + padded(value, 61) + "│";
  };
  std::string top = "┌ ART.ANS ";
  for (int i = 9; i < 74; ++i) top += "─";
  std::string bottom = "└";
  for (int i = 0; i < 74; ++i) bottom += "─";
  const std::vector<std::string> panel = {
      top + "┐",
      row("version", "00"),
      row("title", "morlex logo"),
      row("author", "vhx"),
      row("group", ""),
      row("date", "1998-08-15"),
      row("file size", "0"),
      row("data type", "1 Character"),
      row("file type", "1 ANSi"),
      row("tinfo1", "80 (width)"),
      row("tinfo2", "0 (lines)"),
      row("tinfo3", "0"),
      row("tinfo4", "0"),
      row("flags", "0 (blinking, letter spacing none given, aspect none given)"),
      row("font", ""),
      row("comments", "2"),
      row("", "first comment"),
      "│ ☺ two" + std::string(68, ' ') + "│",  // the padding counts cells, not UTF-8 bytes
      bottom + "┘",
  };
  auto shown_panel = [&panel](const PtySession& p) {
    std::vector<std::string> rows;
    for (int r = 2; r < 2 + static_cast<int>(panel.size()); ++r) rows.push_back(Cells(p, r, 3, 78));
    return rows;
  };
  auto panel_open = [](const PtySession& p) { return p.Cell(3, 2).text == "┌"; };

  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor(panel_open)) << s.Describe();
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return shown_panel(p) == panel; })) << s.Describe();
  EXPECT_EQ(s.Cell(3, 2).fg, kDarkGrey);
  EXPECT_EQ(s.Cell(5, 4).fg, (Rgb{0xAA, 0xAA, 0xAA}));  // "title:"
  EXPECT_EQ(s.Cell(17, 4).fg, kBarWhite);               // "morlex logo"
  EXPECT_EQ(s.Cell(17, 4).bg, kBlack);
  EXPECT_EQ(around(s), beside);

  s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor(panel_open)) << s.Describe();
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  // The next key acts on the browser as if the panel had never been open.
  s.SendKey(Key::kDown);
  WaitBar(s, 9);
  EXPECT_FALSE(panel_open(s));

  // A file without a record says so.
  s.SendText("<");
  ASSERT_TRUE(s.WaitFor(panel_open)) << s.Describe();
  EXPECT_EQ(Cells(s, 3, 3, 78), row("", "no SAUCE record"));
  EXPECT_EQ(Cells(s, 4, 3, 78), bottom + "┘");
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(3, 2).text != "┌"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
