// A file on the command line in a real terminal: a picture is viewed alone and its Esc or Enter ends the run, an
// archive is browsed inside until the ".." of its root; neither writes a file into the folder. And the playback
// of an ANSI picture at a modem's speed, from the command line and from P in the browser's viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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
using test_support::WriteFile;

using OneFileE2e = e2e::VeldrixTest;

constexpr const char* kExitLine1 = "-- morlex packer pro v.04b, by the morlex cult, 1998";

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// Lines "line 1" to "line 30": the picture shows the first 25, a terminal the last 25 after scrolling.
std::string Lines() {
  std::string text;
  for (int n = 1; n <= 30; ++n) text += "line " + std::to_string(n) + (n < 30 ? "\r\n" : "");
  return text;
}

bool ShowsLines(const PtySession& s, int first) {
  for (int row = 1; row <= 25; ++row) {
    if (s.Row(row) != "line " + std::to_string(first + row - 1)) return false;
  }
  return true;
}

class OneFile : public OneFileE2e {
 protected:
  // A run on `args`, from the pack's directory.
  e2e::SessionOptions Run(std::vector<std::string> args) const {
    e2e::SessionOptions o = Options();
    o.args = std::move(args);
    return o;
  }

  // The run ended as Esc in the browser ends it: the exit screen, the terminal given back, nothing left behind
  // and nothing written beside the file.
  void ExpectEnded(PtySession& s, const std::set<std::string>& names) {
    ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
    ExpectRestored(s);
    EXPECT_NE(s.ScreenText().find(kExitLine1), std::string::npos) << s.Describe();
    EXPECT_EQ(s.Output().find("please enter destination directory"), std::string::npos);
    EXPECT_EQ(Names(art.path()), names);
    EXPECT_FALSE(ScratchLeft());
  }

  test_support::TempDir art;  // no VELDRIX.CFG: a run that started here as in a pack would write one
};

TEST_F(OneFile, APictureIsViewedAloneAndEscOrEnterEndsTheRun) {
  WriteFile(art / "LINES.ANS", Lines());
  for (const Key key : {Key::kEsc, Key::kEnter}) {
    PtySession s(Run({(art / "LINES.ANS")}));
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ShowsLines(p, 1); })) << s.Describe();
    // The window scrolls as in the browser's viewer.
    s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1) != "line 1" && !p.Row(1).empty(); }))
        << s.Describe();
    s.SendKey(key);
    ExpectEnded(s, {"LINES.ANS"});
  }
}

// --sauce applies: the record's font, which the viewer cannot show, is said on the exit screen, as no browser is
// there to say it.
TEST_F(OneFile, WhatTheViewerSaysOfThePictureIsOnTheExitScreen) {
  WriteFile(art / "FONT.ANS", "ega art\x1A" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1,
                                                                        80, 0x01, "IBM EGA"));
  PtySession s(Run({"--sauce", (art / "FONT.ANS")}));
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1) == "ega art"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ExpectEnded(s, {"FONT.ANS"});
  EXPECT_NE(
      s.ScreenText().find("-- font IBM EGA asked for: the viewer keeps its 8x16 font..\n" + std::string(kExitLine1)),
      std::string::npos)
      << s.Describe();
}

TEST_F(OneFile, AnArchiveIsBrowsedInsideAndItsDotDotEndsTheRun) {
  test_support::WriteArchive((art / "PACK.ZIP"), {{"RED.ANS", "\x1B[1;31mred art"}});
  PtySession s(Run({(art / "PACK.ZIP")}));
  WaitStarted(s);
  // ".", "..", then the member.
  EXPECT_EQ(Cells(s, 7, 6, 73), "RED.ANS");
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(6, 7).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  const std::string browser = e2e::ShownCells(s);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1) == "red art"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  // A tag holds for the run only.
  s.SendText("2");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 72).starts_with("2 / "); })) << s.Describe();
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(6, 6).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  s.SendKey(Key::kEnter);
  ExpectEnded(s, {"PACK.ZIP"});
}

TEST_F(OneFile, ANameThatIsNeitherADirectoryNorAFileKeepsItsMessage) {
  PtySession s(Run({(art / "NONE.ANS")}));
  EXPECT_EQ(s.WaitExit(), 2) << s.Describe();
  EXPECT_EQ(s.Output(), "veldrix: no such directory: " + (art / "NONE.ANS") + "\r\n");
}

// With --baud the picture plays at once, as a terminal shows it arriving: after a second at 300 bits a second
// only the first lines are there; End shows the end, the last 25 lines after the screen scrolled; Esc there
// ends the run.
TEST_F(OneFile, WithBaudThePicturePlaysAtOnceAndEscInItEndsTheRun) {
  WriteFile(art / "LINES.ANS", Lines());
  PtySession s(Run({"--baud", "300", (art / "LINES.ANS")}));
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1) == "line 1" && p.Row(3).empty(); })) << s.Describe();
  s.SendKey(Key::kEnd);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ShowsLines(p, 6); })) << s.Describe();
  s.SendKey(Key::kEsc);
  ExpectEnded(s, {"LINES.ANS"});
}

// In the browser's viewer P plays the picture, Space pauses it, End shows its end and Esc goes back to the
// picture, and from there to the browser.
TEST_F(OneFileE2e, PInTheViewerPlaysThePictureAndEscGoesBackToIt) {
  WriteFile(pack / "LINES.ANS", Lines());
  e2e::SessionOptions o = Options();
  o.args = {"--baud", "1200"};
  PtySession s(o);
  WaitStarted(s);
  // ".", "..", "out", then the file.
  for (int k = 0; k < 3; ++k) s.SendKey(Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 8, 6, 73) == "LINES.ANS" && p.Cell(6, 8).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  const std::string browser = e2e::ShownCells(s);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ShowsLines(p, 1); })) << s.Describe();
  s.SendText("p");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1).starts_with("line 1") && p.Row(12).empty(); }))
      << s.Describe();
  s.SendText(" ");
  s.Pump(std::chrono::milliseconds(300), std::chrono::seconds(1));
  const std::string paused = s.ScreenText();
  s.Pump(std::chrono::milliseconds(500), std::chrono::seconds(1));
  EXPECT_EQ(s.ScreenText(), paused);
  EXPECT_FALSE(ShowsLines(s, 6));
  s.SendKey(Key::kEnd);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ShowsLines(p, 6); })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ShowsLines(p, 1); })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
