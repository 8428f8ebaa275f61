// The browser's search in a real terminal: typed on the message row, it filters the list live by name, SAUCE title
// and author; kept, the list's keys work on what it holds; Esc, a directory entered and F8 take it back.
#include <gtest/gtest.h>

#include <algorithm>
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

using BrowserSearchE2e = e2e::VeldrixTest;

constexpr Rgb kBarWhite{0xFF, 0xFF, 0xFF};

std::vector<std::string> Window(const PtySession& s) {
  std::vector<std::string> rows;
  for (int row = 5; row <= 17; ++row) rows.push_back(Cells(s, row, 6, 73));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string MessageRow(const PtySession& s) { return Cells(s, 24, 1, 80); }

int BarRow(const PtySession& s) {
  for (int row = 5; row <= 17; ++row) {
    if (s.Cell(6, row).bg == kBarWhite) return row;
  }
  return 0;
}

void WaitWindow(PtySession& s, const std::vector<std::string>& rows) {
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Window(p) == rows; })) << s.Describe();
}

void WaitMessage(PtySession& s, const std::string& text) {
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return MessageRow(p) == text; })) << s.Describe();
}

class Searching : public BrowserSearchE2e {
 protected:
  Searching() {
    fs::create_directory(pack.path() / "SUB");
    WriteFile(pack / "SUB/INNER.ANS", "inner");
    WriteFile(pack / "LOGO.ANS", test_support::WithSauce("logo", "morlex logo", "vhx"));
    WriteFile(pack / "ZED.ANS", test_support::WithSauce("zed", "the end", "Vhx Crew"));
    WriteFile(pack / "vhx-notes.txt", "notes");
    WriteFile(pack / "BAD.ZIP", std::string("PK\x03\x04", 4) + std::string(40, '\xFF'));
    WriteFile(pack / "OTHER.ANS", test_support::WithSauce("other", "nothing here", "someone"));
  }
  const std::vector<std::string> all_ = {".",         "..",      "SUB",     "out",          "LOGO.ANS",
                                         "OTHER.ANS", "BAD.ZIP", "ZED.ANS", "vhx-notes.txt"};
  const std::vector<std::string> vhx_ = {".", "..", "SUB", "out", "LOGO.ANS", "ZED.ANS", "vhx-notes.txt"};
};

TEST_F(Searching, FiltersAsTypedKeepsTheFilterAndClearsIt) {
  PtySession s(Options());
  WaitStarted(s);
  // Sorted as the directory search gives them would differ from run to run: the test lists in the window's order.
  std::vector<std::string> listed = Window(s);
  ASSERT_EQ(listed.size(), all_.size()) << s.Describe();

  s.SendText("/");
  WaitMessage(s, "/");
  EXPECT_TRUE(s.CursorVisible());
  // Author, title and name, letter case aside: "VHX" holds for vhx, "Vhx Crew" and vhx-notes.txt; the directories
  // stay.
  s.SendText("VH");
  WaitMessage(s, "/VH");
  s.SendText("X");
  WaitMessage(s, "/VHX");
  std::vector<std::string> kept;
  for (const std::string& name : listed) {
    if (std::find(vhx_.begin(), vhx_.end(), name) != vhx_.end()) kept.push_back(name);
  }
  WaitWindow(s, kept);
  EXPECT_EQ(BarRow(s), 5);

  // Kept: the line stays, the cursor goes, and the list's keys work on the filtered list.
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return !p.CursorVisible(); })) << s.Describe();
  EXPECT_EQ(MessageRow(s), "/VHX");
  s.SendKey(Key::kEnd);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return BarRow(p) == 4 + static_cast<int>(kept.size()); }))
      << s.Describe();
  const std::string last = kept.back();
  s.SendText("2");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "2 / -PICS-"; })) << s.Describe();
  EXPECT_EQ(MessageRow(s), "/VHX");

  // The whole list again with Esc, the bar still on the file tagged, and its tag there; a second Esc quits.
  s.SendKey(Key::kEsc);
  WaitWindow(s, listed);
  EXPECT_EQ(MessageRow(s), "");
  const auto at = std::find(listed.begin(), listed.end(), last) - listed.begin();
  EXPECT_EQ(BarRow(s), 5 + static_cast<int>(at));
  EXPECT_EQ(Cells(s, 22, 22, 72), "2 / -PICS-");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

TEST_F(Searching, EscOnTheLineADirectoryEnteredAndF8TakeTheFilterBack) {
  PtySession s(Options());
  WaitStarted(s);
  const std::vector<std::string> listed = Window(s);

  // Esc on the line: nothing kept, and row 24 blank again.
  s.SendText("/zed");
  WaitMessage(s, "/zed");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Window(p).size() == 5; })) << s.Describe();
  s.SendKey(Key::kEsc);
  WaitWindow(s, listed);
  WaitMessage(s, "");

  // Backspace takes a letter back; a note replaces the kept line until the next key.
  s.SendText("/badx");
  WaitMessage(s, "/badx");
  s.SendKey(Key::kBackspace);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Window(p).size() == 5 && Window(p)[4] == "BAD.ZIP"; }))
      << s.Describe();
  s.SendKey(Key::kEnter);
  s.SendKey(Key::kEnd);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return BarRow(p) == 9; })) << s.Describe();
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return MessageRow(p).starts_with("BAD.ZIP is encrypted"); }))
      << s.Describe();
  s.SendKey(Key::kUp);
  WaitMessage(s, "/bad");

  // Into a directory: the filter goes with the listing it was of.
  s.SendKey(Key::kHome);
  const int sub = static_cast<int>(std::find(listed.begin(), listed.end(), "SUB") - listed.begin());
  for (int k = 0; k < sub; ++k) s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return BarRow(p) == 5 + sub; })) << s.Describe();
  s.SendKey(Key::kEnter);
  WaitWindow(s, {".", "..", "INNER.ANS"});
  WaitMessage(s, "");
  s.SendKey(Key::kDown);
  s.SendKey(Key::kEnter);
  WaitWindow(s, listed);

  // F8's clearing of the tags clears the filter too.
  s.SendText("/logo");
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Window(p).size() == 5; })) << s.Describe();
  s.SendKey(Key::kF8);
  WaitMessage(s, "clear every tag, in every directory: y/n");
  s.SendText("y");
  WaitWindow(s, listed);
  WaitMessage(s, "");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
