// The packager's check through the real program in a pseudo-terminal: F9 lists the marked sections' findings
// before the run, makes a FILE_ID.DIZ the pack lacks from a draft the user edits, and goes on only on a yes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Key;
using e2e::PtySession;
using test_support::ReadFile;

// A record that says the art's size, so the file keeps every rule.
std::string Sauced(const std::string& art) {
  // The art's size goes into bytes 90 to 93 of the record, low byte first: the 6 bytes of
  // "good\r\n" become 06 00 00 00. It is the size of the art alone, without the 0x1A put between
  // it and the record.
  std::string record = test_support::SauceRecordBytes("title", "artist");
  for (int i = 0; i < 4; ++i) record[size_t(90 + i)] = static_cast<char>(art.size() >> (8 * i));
  return art + '\x1A' + record;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes ten characters and the closing zero, which the 16 bytes hold. It is in local
  // time, as the draft's second line is expected to be.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

// Both key lines are compared with the whole of row 25, so the leading space and the gaps between
// the keys count.
constexpr const char* kFindingKeys = " [up/down] scroll the findings      [y] go on      [any other key] return";
constexpr const char* kDizKeys = " [up/down] line   [enter] next line   [f10] write FILE_ID.DIZ   [esc] abandon";

// Two tagged files of section 1, one without a record, and no FILE_ID.DIZ.
class PackCheck : public e2e::VeldrixTest {
 protected:
  // The files and tags must be there before a session starts. They give the check its two errors:
  // BARE.ANS has no record, and no tag names a FILE_ID.DIZ. GOOD.ANS adds none.
  PackCheck() {
    test_support::WriteFile(pack / "BARE.ANS", "bare\r\n");
    test_support::WriteFile(pack / "GOOD.ANS", Sauced("good\r\n"));
    test_support::WriteFile(pack / "VELDRIX.TAG", "1\tBARE.ANS\n1\tGOOD.ANS\n");
  }

  // The packager open with section 1 marked, and its findings asked for.
  void OpenChecked(PtySession& s) {
    // A failed ASSERT in here leaves this helper, not the test that called it.
    WaitStarted(s);
    s.SendKey(Key::kF10);
    ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
    // The first F9 comes with nothing marked, and must answer with a request for a mark instead of
    // a list.
    s.SendKey(Key::kF9);
    ASSERT_TRUE(s.WaitForText("mark the sections to check first..")) << s.Describe();
    s.SendText(" ");
    // Cell takes the column and then the row, while Cells takes the row and then the first and
    // last column. This is column 9 of row 5, the line of section 1.
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 5).text == "X"; })) << s.Describe();
    s.SendKey(Key::kF9);
    // The whole screen, which may come in more than one piece.
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return p.Row(2).find("pack check: 2 errors, 0 notes") != std::string::npos && p.Row(25) == kFindingKeys;
    })) << s.Describe();
  }
};

TEST_F(PackCheck, FindingsThenADizMadeFromItsDraftThenTheRun) {
  PtySession s(Options());
  OpenChecked(s);
  // A finding's name is padded to 25 columns from column 5, so its text starts at column 30.
  EXPECT_EQ(e2e::Cells(s, 3, 5, 77), "BARE.ANS                 no SAUCE record");
  EXPECT_EQ(e2e::Cells(s, 4, 5, 77), "FILE_ID.DIZ              the pack has no FILE_ID.DIZ");
  EXPECT_EQ(e2e::Cells(s, 23, 4, 77), "the pack has no FILE_ID.DIZ: make one? y/n");
  EXPECT_EQ(s.Cell(5, 3).fg, (e2e::Rgb{0xFF, 0xFF, 0xFF}));

  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Row(18).find("into the start directory, tagged into section 1") != std::string::npos &&
           p.Row(25) == kDizKeys && p.Row(9).find("2 ANSI") != std::string::npos;
  })) << s.Describe();
  const std::string name = pack.path().filename().string();
  // The frame goes from column 16 to 63, 48 cells: a corner, 13 for the title with its spaces, 33
  // dashes and a corner. That leaves columns 17 to 62 for the text read below.
  std::string top = "\u250c FILE_ID.DIZ ";
  for (int i = 0; i < 33; ++i) top += "\u2500";
  EXPECT_EQ(e2e::Cells(s, 6, 16, 63), top + "\u2510");
  EXPECT_EQ(e2e::Cells(s, 7, 17, 62), name);
  EXPECT_EQ(e2e::Cells(s, 8, 17, 62), Today());
  // The draft counts the tagged files by kind: BARE.ANS and GOOD.ANS make the two.
  EXPECT_EQ(e2e::Cells(s, 9, 17, 62), "2 ANSI");
  // The cursor waits after the first line's text.
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) {
    // The text starts at column 17, so after a name of ten letters the cursor stands at column 27.
    // It is waited for, as the cursor may be placed after the rows have been drawn.
    return p.CursorRow() == 7 && p.CursorColumn() == 17 + static_cast<int>(name.size());
  })) << s.Describe();

  s.SendText(" presents");
  s.SendKey(Key::kDown);
  s.SendKey(Key::kEnter);
  s.SendKey(Key::kDown);
  s.SendText("greets to all");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 10, 17, 62) == "greets to all"; }))
      << s.Describe();
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    // The list is made anew after the write: the missing DIZ is gone, so row 4 is empty, and
    // BARE.ANS is the one error left. With no DIZ to offer, the question becomes whether to go on.
    return p.Row(2).find("pack check: 1 error, 0 notes") != std::string::npos && p.Row(25) == kFindingKeys &&
           p.Row(23).find("go on: y/n") != std::string::npos && p.Row(24).find("section 1..") != std::string::npos &&
           e2e::Cells(p, 4, 5, 77).empty();
  })) << s.Describe();
  EXPECT_EQ(e2e::Cells(s, 24, 4, 77), "FILE_ID.DIZ is written into the start directory, tagged into section 1..");
  EXPECT_EQ(e2e::Cells(s, 23, 4, 77), "go on: y/n");
  // The lines end in CR LF, and the editor's empty lines below the fourth are not written.
  const std::string diz = name + " presents\r\n" + Today() + "\r\n2 ANSI\r\ngreets to all\r\n";
  EXPECT_EQ(ReadFile(pack / "FILE_ID.DIZ"), diz);
  // The new tag takes its place by name between the two old ones, and is not appended at the end.
  EXPECT_EQ(ReadFile(pack / "VELDRIX.TAG"), "1\tBARE.ANS\n1\tFILE_ID.DIZ\n1\tGOOD.ANS\n");

  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    // The run takes in the file made a moment ago: two tagged at the start and the DIZ make three,
    // with the section's separator beside them.
    return p.Row(16).find("packaging complete..press a key") != std::string::npos &&
           p.Row(22).find("3 files and 1 separator") != std::string::npos;
  })) << s.Describe();
  EXPECT_NE(s.Row(5).find("section 1 - (-MORLEX-    ) - total files - (3    )"), std::string::npos) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "out/FILE_ID.DIZ"), diz);
  EXPECT_TRUE(fs::exists(pack / "out/BARE.ANS"));
  s.SendText("k");
  // The browser lists the new file.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.ScreenText().find("FILE_ID.DIZ") != std::string::npos; }))
      << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// No to the DIZ and no to going on: the browser's screen comes back as it was, and nothing is written.
TEST_F(PackCheck, AnyKeyButYesReturnsWithNothingWritten) {
  PtySession s(Options());
  WaitStarted(s);
  const std::string browser = e2e::ShownCells(s);
  OpenChecked(s);
  // The first no declines the DIZ and leads to the second question; Esc there counts as a no as
  // well and closes the packager.
  s.SendText("n");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 23, 4, 77) == "go on: y/n"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  EXPECT_FALSE(fs::exists(pack / "FILE_ID.DIZ"));
  // is_empty throws if the directory is missing, so this also needs "out" to be there.
  EXPECT_TRUE(fs::is_empty(pack / "out"));

  // Esc in the editor writes nothing either.
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
  s.SendText(" ");
  s.SendKey(Key::kF9);
  ASSERT_TRUE(s.WaitForText("make one? y/n")) << s.Describe();
  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(25) == kDizKeys; })) << s.Describe();
  s.SendText("junk");
  s.SendKey(Key::kEsc);
  // Esc gives up the draft but not the check: the question whether to go on follows, as after a no
  // to the DIZ.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 23, 4, 77) == "go on: y/n"; })) << s.Describe();
  EXPECT_FALSE(fs::exists(pack / "FILE_ID.DIZ"));
  s.SendText("n");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();

  // One there already, though not tagged, is never written over.
  test_support::WriteFile(pack / "FILE_ID.DIZ", "the user's own\r\n");
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
  s.SendText(" ");
  s.SendKey(Key::kF9);
  // The pack is still said to lack a DIZ although the file now exists, as the check goes by the
  // tags and none names it.
  ASSERT_TRUE(s.WaitForText("make one? y/n")) << s.Describe();
  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(25) == kDizKeys; })) << s.Describe();
  // F10 must refuse here and, after a key, lead on to the last question. Neither the file's bytes
  // nor the tags may change, which the two reads below compare.
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("FILE_ID.DIZ is there, untagged")) << s.Describe();
  s.SendText("k");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 23, 4, 77) == "go on: y/n"; })) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "FILE_ID.DIZ"), "the user's own\r\n");
  EXPECT_EQ(ReadFile(pack / "VELDRIX.TAG"), "1\tBARE.ANS\n1\tGOOD.ANS\n");
  s.SendText("n");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// More findings than the frame holds: the arrows and the page keys move through them, and the frame's foot says
// which are shown.
TEST_F(PackCheck, ALongListScrolls) {
  std::string tags = "1\tBARE.ANS\n1\tGOOD.ANS\n";
  // Twenty files, F10 to F29, have no record. With BARE.ANS before them and the missing DIZ after
  // them that makes 22 findings; GOOD.ANS has none.
  for (int i = 10; i < 30; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ANS";
    test_support::WriteFile(pack / name, "no record in " + name);
    tags += "1\t" + name + "\n";
  }
  test_support::WriteFile(pack / "VELDRIX.TAG", tags);
  PtySession s(Options());
  WaitStarted(s);
  const std::string browser = e2e::ShownCells(s);
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
  s.SendText(" ");
  s.SendKey(Key::kF9);
  // Waits until row 3 starts with the given name and the foot in row 22 has the given range; both
  // are needed, as a redraw may come in pieces. The result is returned so that ASSERT_TRUE stops
  // the test itself.
  const auto shows = [&](const std::string& first, const std::string& foot) {
    return s.WaitFor([&](const PtySession& p) {
      return e2e::Cells(p, 3, 5, 29) == first && p.Row(22).find(foot) != std::string::npos;
    });
  };
  ASSERT_TRUE(shows("BARE.ANS", "1-19 of 22")) << s.Describe();
  s.SendKey(Key::kDown);
  ASSERT_TRUE(shows("F10.ANS", "2-20 of 22")) << s.Describe();
  s.SendKey(Key::kEnd);
  // Rows 3 to 21 hold 19 findings, so the last start that fills them is 22 - 19 + 1 = 4. The
  // fourth finding is F12.ANS, after BARE.ANS, F10.ANS and F11.ANS, and the 22nd stands in row 21.
  ASSERT_TRUE(shows("F12.ANS", "4-22 of 22")) << s.Describe();
  EXPECT_EQ(e2e::Cells(s, 21, 5, 77), "FILE_ID.DIZ              the pack has no FILE_ID.DIZ");
  s.SendKey(Key::kDown);
  // A page up from 4 stops at 1, and the page down after it stops at 4 again, leaving no empty
  // rows in the frame.
  s.SendKey(Key::kPageUp);
  ASSERT_TRUE(shows("BARE.ANS", "1-19 of 22")) << s.Describe();
  s.SendKey(Key::kPageDown);
  ASSERT_TRUE(shows("F12.ANS", "4-22 of 22")) << s.Describe();
  s.SendText("n");
  // The second no must wait for its question, or both keys could be sent while the first is still
  // shown.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 23, 4, 77) == "go on: y/n"; })) << s.Describe();
  s.SendText("n");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
