// The browser in a real terminal: a real directory listed, moved through, tagged and entered, strangers' names
// and SAUCE fields shown as glyphs, and a directory with nothing to list.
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
  const std::vector<std::string> listing = {".", "..", "EMPTY", "ZIPS", "out", std::string(68, 'L'),
                                            "LOGO.ANS", "a♪b•|07.ans", "été ☺ ?.ans"};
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

}  // namespace
