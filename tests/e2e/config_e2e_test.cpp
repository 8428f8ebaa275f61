// VELDRIX.CFG in a real terminal: the first run's prompt in line mode, a start directory it cannot be saved
// in, and the configuration screen's save and abort, from the start directory and from below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/config_record.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using e2e::RecordBytes;
using test_support::ReadFile;
using test_support::WriteFile;

using ConfigE2e = e2e::VeldrixTest;

// The index is the section number shown before the title, so 3 stands for "3 / -LOGOS-" on row 22;
// the first-run test copies the titles into its expected record by that index.
constexpr const char* kDefaultTitles[] = {"UNTAGGED",   "-MORLEX-",   "-PICS-",     "-LOGOS-",    "-DIZ-",
                                          "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"};

// Gives the bare names directly inside the directory. A set makes the comparison independent of
// the order the file system lists them in, while a stray or absent file still fails it.
std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// The configuration screen's marker: position 1 to 9 a section title, 11 "save and quit", 12 "abort and quit".
int MarkerRow(int position) { return position <= 10 ? position + 4 : position + 5; }

// Sends one arrow key per position and then waits for white at column 11 of the target row. From 3
// to 12 that is nine Downs and a wait on row 17. `from` must be where the marker stands now, since
// nothing here reads it from the screen.
void MoveMarker(PtySession& s, int from, int to) {
  for (int p = from; p != to; p += to > from ? 1 : -1) s.SendKey(to > from ? Key::kDown : Key::kUp);
  ASSERT_TRUE(s.WaitFor([to](const PtySession& p) {
    return p.Cell(11, MarkerRow(to)).fg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
}

// F1, then section 3's title edited from `was` to `title`; the marker is left on section 3.
void EditThirdTitle(PtySession& s, const std::string& was, const std::string& title) {
  s.SendKey(Key::kF1);
  // Section 3 is on row 7 (3 + 4). Waiting for the old title there shows that the screen is up and
  // that the edit starts from the text the test expects.
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 7, 33, 65) == was; })) << s.Describe();
  MoveMarker(s, 1, 3);
  s.SendKey(Key::kEnter);
  // The terminal's cursor at the end of the text, where the editor's is.
  const int end_column = 33 + static_cast<int>(was.size());
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    return p.CursorVisible() && p.CursorColumn() == end_column && p.CursorRow() == 7;
  })) << s.Describe();
  // One Backspace for each byte, which empties the field only if the old title is plain ASCII.
  for (size_t k = 0; k < was.size(); ++k) s.SendKey(Key::kBackspace);
  s.SendText(title + "\r");
  // The new text is already on the row before the return is handled, so the hidden cursor is what
  // tells that the editor has closed.
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 7, 33, 65) == title && !p.CursorVisible(); }))
      << s.Describe();
}

// Comes before each reading of the saved file, so that the file is compared only once the browser
// is back.
void WaitBrowser(PtySession& s) { ASSERT_TRUE(s.WaitForText("section quick colors ::")) << s.Describe(); }

// Ties the record written, the directory made and the screen left behind to one typed answer. The
// bytes are compared while the browser still runs, so the file must be written before it starts.
TEST_F(ConfigE2e, FirstRunAsksForTheDestinationInLineModeAndSavesIt) {
  fs::remove(pack / "VELDRIX.CFG");
  fs::remove(pack / "out");
  const std::string destination = pack / "dest";
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(":: ")) << s.Describe();
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.Screen().Contains("-- configuration file does not exist, generating one.."));
  EXPECT_TRUE(s.Screen().Contains("-- please enter destination directory for packaging of pack below"));
  s.SendText(destination + "\r");
  WaitStarted(s);

  // Value-initialized, so fields the test does not assign compare as zeros.
  config_record::ConfigRecord expected{};
  for (size_t k = 0; k < std::size(kDefaultTitles); ++k) expected.section_titles[k].Assign(kDefaultTitles[k]);
  // Typed without a trailing slash, but expected in the record with one.
  expected.destination.Assign(destination + "/");
  EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), RecordBytes(expected));
  EXPECT_EQ(Names(pack.path()), (std::set<std::string>{"VELDRIX.CFG", "dest"}));
  EXPECT_TRUE(fs::is_directory(destination));

  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  // The prompt was printed on the main screen, which has to show again once the browser has left
  // the alternate one.
  EXPECT_TRUE(s.Screen().Contains(":: " + destination)) << s.Describe();
  EXPECT_TRUE(s.Screen().Contains("-- destination directory does not exist, creating it..")) << s.Describe();
  ExpectRestored(s);
}

TEST_F(ConfigE2e, AStartDirectoryThatCannotHoldTheFileStillReachesTheBrowser) {
  fs::remove(pack / "VELDRIX.CFG");
  WriteFile(pack / "LOGO.ANS", "logo");
  PtySession s(Unprivileged());  // the pack is root's: nobody may only read it
  ASSERT_TRUE(s.WaitForText(":: ")) << s.Describe();
  // Enter alone, so the prompt is answered with an empty line.
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForText("-- could not save veldrix.cfg, used for this run only: permission denied.."))
      << s.Describe();
  WaitStarted(s);
  // The generated record serves this run.
  for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
  // The title comes from entry 0 of the generated record, which shows that the record is in use
  // although no file holds it.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "0 / UNTAGGED"; })) << s.Describe();
  EXPECT_EQ(Cells(s, 8, 6, 73), "LOGO.ANS");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  // Neither the configuration file nor any leftover of the attempt to write it may be here.
  EXPECT_EQ(Names(pack.path()), (std::set<std::string>{"LOGO.ANS", "out"}));
  ExpectRestored(s);
}

TEST_F(ConfigE2e, AbortLeavesTheFileButTheNewTitleShowsAtTheNextRedraw) {
  WriteFile(pack / "LOGO.ANS", "logo");
  const std::string saved = ReadFile(pack / "VELDRIX.CFG");
  PtySession s(Options());
  WaitStarted(s);
  for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
  s.SendText("3");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "3 / -LOGOS-"; })) << s.Describe();
  // Taken while row 22 still reads "3 / -LOGOS-", so finding the same cells after the abort also
  // proves that leaving the screen does not redraw the title.
  const std::string browser = e2e::ShownCells(s);

  EditThirdTitle(s, "-LOGOS-", "ASCII");
  MoveMarker(s, 3, 12);
  s.SendKey(Key::kEnter);
  // The browser as it was left; its next drawing takes the title from memory.
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), saved);
  // Up and Down bring the bar back to the same file, and moving it is what makes row 22 be drawn
  // again.
  s.SendKey(Key::kUp);
  s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72) == "3 / ASCII"; })) << s.Describe();

  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), saved);
}

// Saves twice, first from the start directory and then from inside ZIPS. One expected record is
// carried through both, with only title 3 changed, so any other byte that a save alters fails the
// comparison.
TEST_F(ConfigE2e, SaveWritesTheStartDirectorysFileWhereverTheBrowserIs) {
  fs::create_directory(pack / "ZIPS");
  WriteFile(pack / "ZIPS/INNER.ANS", "inner");
  config_record::ConfigRecord expected = PackConfig();
  PtySession s(Options());
  WaitStarted(s);

  EditThirdTitle(s, "-LOGOS-", "ASCII");
  MoveMarker(s, 3, 11);
  s.SendKey(Key::kEnter);
  WaitBrowser(s);
  expected.section_titles[3].Assign("ASCII");
  EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), RecordBytes(expected));

  // The bar starts on ".", so two Downs pass ".." and reach ZIPS.
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "INNER.ANS"; })) << s.Describe();
  // The old title given here is the one saved a moment ago, so this also checks that the screen
  // opens with it.
  EditThirdTitle(s, "ASCII", "LOGOS");
  MoveMarker(s, 3, 11);
  s.SendKey(Key::kEnter);
  WaitBrowser(s);
  expected.section_titles[3].Assign("LOGOS");
  EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), RecordBytes(expected));
  // A save that went by the browser's current directory would leave a VELDRIX.CFG here.
  EXPECT_EQ(Names(pack.path() / "ZIPS"), std::set<std::string>{"INNER.ANS"});
  EXPECT_EQ(Names(pack.path()), (std::set<std::string>{"VELDRIX.CFG", "ZIPS", "out"}));

  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
