// Archives in a real terminal: a ZIP entered and left, a member viewed from memory and tagged, one too big
// for the view buffer shown in part with a note, and the pack made from the members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/archive_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using e2e::Rgb;

using ArchiveE2e = e2e::VeldrixTest;

constexpr Rgb kBarWhite{0xFF, 0xFF, 0xFF};

int BarRow(const PtySession& s) {
  for (int row = 5; row <= 17; ++row) {
    if (s.Cell(6, row).bg == kBarWhite) return row;
  }
  return 0;
}

void Down(PtySession& s, int times) {
  const int to = BarRow(s) + times;
  for (int k = 0; k < times; ++k) s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([to](const PtySession& p) { return BarRow(p) == to; })) << s.Describe();
}

TEST_F(ArchiveE2e, EntersViewsTagsAndLeavesAZip) {
  test_support::WriteArchive(pack / "MORLEX.ZIP",
                             {{"ART/RED.ANS", test_support::WithSauce("\x1B[1;31mred art", "red title", "vhx")},
                              {"BIG.ANS", std::string(5 << 20, 'B')}});
  PtySession s(Options());
  WaitStarted(s);
  // ".", "..", "out", then the archive.
  Down(s, 3);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "ART"; })) << s.Describe();
  EXPECT_EQ(Cells(s, 8, 6, 73), "BIG.ANS");
  EXPECT_EQ(Cells(s, 19, 22, 72), "0");
  EXPECT_EQ(Cells(s, 20, 22, 72), "<disk directory>");

  // Into the folder: the member's SAUCE, then the member itself on the screen, and back.
  Down(s, 2);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "RED.ANS"; })) << s.Describe();
  Down(s, 2);
  EXPECT_EQ(Cells(s, 20, 22, 72), "red title");
  const std::string browser = e2e::ShownCells(s);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 1, 1, 80) == "red art"; })) << s.Describe();
  EXPECT_EQ(s.Cell(1, 1).fg, (Rgb{0xFF, 0x55, 0x55}));
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendText("2");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "2 / -PICS-"; })) << s.Describe();
  // F2: the member's own record, not that of any file on the disk.
  const std::string tagged = e2e::ShownCells(s);
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    for (int row = 3; row <= 18; ++row) {
      if (p.Row(row).find("red title") != std::string::npos) return p.Cell(3, 2).text == "┌";
    }
    return false;
  })) << s.Describe();
  s.SendText("x");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == tagged; })) << s.Describe();

  // Up to the root and the member too big to be held whole: its first part, and the note after.
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return BarRow(p) == 6; })) << s.Describe();
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 8, 6, 73) == "BIG.ANS"; })) << s.Describe();
  Down(s, 3);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 1, 1, 80) == std::string(80, 'B'); }))
      << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 24, 1, 80) == "BIG.ANS is over 4048 KB: its first 4048 KB are shown..";
  })) << s.Describe();

  // ".." at the root leaves the archive, the bar back on it.
  s.SendKey(Key::kUp);
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return BarRow(p) == 6 && Cells(p, 24, 1, 80).empty(); }))
      << s.Describe();
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 8, 6, 73) == "MORLEX.ZIP"; })) << s.Describe();
  EXPECT_EQ(BarRow(s), 8);

  // F10, section 2 marked, Enter: the member copied out of the archive.
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections")) << s.Describe();
  s.SendKey(Key::kDown);
  s.SendText(" ");
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForText("packaging complete")) << s.Describe();
  EXPECT_EQ(test_support::ReadFile(pack / "out/RED.ANS"),
            test_support::WithSauce("\x1B[1;31mred art", "red title", "vhx"));
  EXPECT_EQ(test_support::ReadFile(pack / "out/-PICS-"), "-PICS-\r\n");
}

// A pack zipped or tarred the usual way, one folder of a long name holding everything: entered, the folder lists
// every file of it.
TEST_F(ArchiveE2e, APackZippedOrTarredAsOneFolderListsAllItsFiles) {
  const test_support::TempDir made;
  const std::string folder = "ACiD-Productions-1996";
  fs::create_directory(made / folder);
  std::vector<std::string> names = {"FILE_ID.DIZ"};
  for (int k = 1; k <= 8; ++k) names.push_back("ACID-0" + std::to_string(k) + ".ANS");
  for (const std::string& name : names) test_support::WriteFile(made / (folder + "/" + name), name);
  std::sort(names.begin(), names.end());
  const std::string in_made = "cd '" + made.path().string() + "' && ";
  ASSERT_EQ(std::system((in_made + "zip -qr '" + pack.path().string() + "/ACID.ZIP' " + folder).c_str()), 0);
  ASSERT_EQ(std::system((in_made + "tar cf '" + pack.path().string() + "/ACID.TAR' " + folder).c_str()), 0);

  PtySession s(Options());
  WaitStarted(s);
  // ".", "..", "out", then ACID.TAR and ACID.ZIP.
  for (const int row : {8, 9}) {
    SCOPED_TRACE(row);
    Down(s, row - BarRow(s));
    s.SendKey(Key::kEnter);
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 7, 6, 73) == folder; })) << s.Describe();
    Down(s, 2);
    s.SendKey(Key::kEnter);
    const auto files_listed = [](const PtySession& p) {
      std::vector<std::string> listed;
      for (int r = 7; r <= 17 && !Cells(p, r, 6, 73).empty(); ++r) listed.push_back(Cells(p, r, 6, 73));
      std::sort(listed.begin(), listed.end());
      return listed;
    };
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return BarRow(p) == 5 && files_listed(p) == names; }))
        << s.Describe();
    // Up to the archive's root, and out: the bar back on the archive.
    for (const int to : {5, row}) {
      Down(s, 1);
      s.SendKey(Key::kEnter);
      ASSERT_TRUE(s.WaitFor([to](const PtySession& p) { return BarRow(p) == to; })) << s.Describe();
    }
  }
}

}  // namespace
