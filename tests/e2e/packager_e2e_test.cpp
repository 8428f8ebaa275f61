// Packaging through the real program in a pseudo-terminal: files tagged in the browser, sections marked
// on the packager screen, the pack watched as it is written.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using e2e::Key;
using e2e::PtySession;
using test_support::ReadFile;

// The pack in catalogue (byte) order, each file with its section; 0 is untagged.
const std::vector<std::pair<std::string, int>> kPack = {
    {"1ST.ANS", 2},   {"ACID.ANS", 2},  {"BLOCK.ANS", 4}, {"CRASH.ANS", 1}, {"DUSK.ANS", 0},   {"ECHO.ANS", 2},
    {"FLARE.ANS", 4}, {"GHOST.ANS", 2}, {"HALO.BIN", 0},  {"IRIS.ANS", 1},  {"JADE.ANS", 4},   {"KILN.ANS", 0},
    {"LOGO.ANS", 2},  {"MOON.ANS", 4},  {"NOVA.ADF", 2},  {"ORBIT.ANS", 0}, {"PIXEL.ANS", 1},  {"QUARTZ.ANS", 4},
    {"RUNE.ANS", 2},  {"SHADE.ANS", 0}, {"TIDE.ANS", 4},  {"ZERO.ANS", 2},  {"_INTRO.ANS", 4}, {"acid2.ans", 2},
    {"blur.ans", 4},  {"echo2.ans", 0}, {"glow.ans", 2},  {"mist.ans", 4},  {"zap.ans", 2},    {"~END.ANS", 4},
};

// The title is what the information box shows in row 20, so the tests can tell from it which file
// the bar is on.
std::string TitleOf(const std::string& name) { return "art of " + name; }

// The bytes follow from the name alone, so a copy can be compared by calling this again. The
// colour digit is the length modulo 7 plus 1, from 1 to 7: "1ST.ANS" with 7 letters gives 1,
// "ACID.ANS" with 8 gives 2.
std::string ArtOf(const std::string& name) {
  return test_support::WithSauce("\x1B[0;1;3" + std::to_string(name.size() % 7 + 1) + "m" + name + "\r\n",
                                 TitleOf(name), "morlex");
}

// Names arriving in one directory (created, or renamed into place) and leaving it, read once the run is over.
class CreationOrder {
 public:
  // Must be made before the run starts, as earlier arrivals are not reported. IN_NONBLOCK makes
  // read fail once the queue is empty, which ends the loop in Names instead of blocking it.
  explicit CreationOrder(const std::filesystem::path& directory) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
  }
  ~CreationOrder() { close(fd_); }
  // A copy would close the same descriptor a second time.
  CreationOrder(const CreationOrder&) = delete;
  CreationOrder& operator=(const CreationOrder&) = delete;

  // The names that arrived and are still there, in the order of their first arrival.
  std::vector<std::string> Names() {
    // The buffer is read as inotify_event structures, so it needs their alignment.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // len counts the name with its padding zeros and is 0 for an event without a name;
        // building the string from the pointer stops at the first zero.
        const std::string name = e->len > 0 ? e->name : "";
        const bool known = std::find(names_.begin(), names_.end(), name) != names_.end();
        // A name already held keeps its place when it arrives again. A file written as X and
        // renamed to A adds X, drops it on IN_MOVED_FROM and adds A, so working names do not stay
        // in the list.
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !known) names_.push_back(name);
        if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) std::erase(names_, name);
        // The next event starts after the header and the padded name, so the step is len and not
        // the length of the string.
        p += sizeof(inotify_event) + e->len;
      }
    }
    // Reading takes the events out of the queue, so the names are kept in the member and a later
    // call adds to them.
    return names_;
  }

 private:
  int fd_;
  std::vector<std::string> names_;
};

// The shared pack directory, its destination "out" inside it, filled with the pack above.
class Packaging : public e2e::VeldrixTest {
 protected:
  Packaging() {
    // The sections are not written to a tag file here; the test sets them with keys in the
    // browser.
    for (const auto& [name, section] : kPack) test_support::WriteFile(pack / name, ArtOf(name));
  }

  std::filesystem::path Out() const { return pack.path() / "out"; }
};

TEST_F(Packaging, TaggedMarkedAndWrittenInPackOrder) {
  PtySession s(Options());
  WaitStarted(s);

  // From "." over ".." and "out" to each file in turn, tagging it; the information box shows each step.
  s.SendKey(Key::kDown);
  // Two steps lead from "." to "out", so the first Down in the loop lands on the first file. kPack
  // must be in the browser's order, or the wait for the title fails.
  s.SendKey(Key::kDown);
  for (const auto& [name, section] : kPack) {
    s.SendKey(Key::kDown);
    const std::string title = TitleOf(name);
    // The digit tags the file under the bar, so it may be sent only when the box shows that the
    // bar has arrived.
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(20).find(title) != std::string::npos; }))
        << name << "\n"
        << s.Describe();
    if (section == 0) continue;
    s.SendText(std::to_string(section));
    // The titles are indexed by the section number itself, without taking off one: section 2 gives
    // "2 / -PICS-".
    const std::string tag = std::to_string(section) + " / " + e2e::kPackTitles[size_t(section)];
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(22).find(tag) != std::string::npos; }))
        << name << "\n"
        << s.Describe();
  }
  const std::string browser = e2e::ShownCells(s);

  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
  // The counts are those of kPack: 3, 11 and 10 files. Section n stands in row n + 4.
  EXPECT_NE(s.Row(5).find("section 1 - (-MORLEX-    ) - total files - (3    )"), std::string::npos) << s.Describe();
  EXPECT_NE(s.Row(6).find("section 2 - (-PICS-      ) - total files - (11   )"), std::string::npos);
  EXPECT_NE(s.Row(8).find("section 4 - (-DIZ-       ) - total files - (10   )"), std::string::npos);
  // The bar starts on section 1, so one Down marks section 2 in row 6 and two more mark section 4
  // in row 8. Section 1 stays unmarked, and its three files must not reach the destination.
  s.SendKey(Key::kDown);
  s.SendText(" ");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 6).text == "X"; })) << s.Describe();
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  s.SendText(" ");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 8).text == "X"; })) << s.Describe();

  CreationOrder watch(Out());
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Row(16).find("packaging complete..press a key") != std::string::npos &&
           p.Row(18).find("packaging complete..press a key") != std::string::npos;
  })) << s.Describe();

  // After its separator a section goes by first letter regardless of case, with capitals before
  // small letters: MOON.ANS before mist.ans, ZERO.ANS before zap.ans. Names that start with no
  // letter come last, so 1ST.ANS follows zap.ans. That makes 11 + 10 files and 2 separators.
  const std::vector<std::string> expected = {
      "-PICS-",   "ACID.ANS", "acid2.ans", "ECHO.ANS",   "GHOST.ANS", "glow.ans",   "LOGO.ANS", "NOVA.ADF",
      "RUNE.ANS", "ZERO.ANS", "zap.ans",   "1ST.ANS",    "-DIZ-",     "BLOCK.ANS",  "blur.ans", "FLARE.ANS",
      "JADE.ANS", "MOON.ANS", "mist.ans",  "QUARTZ.ANS", "TIDE.ANS",  "_INTRO.ANS", "~END.ANS",
  };
  EXPECT_EQ(watch.Names(), expected);
  for (const std::string& name : expected) {
    const std::string bytes = ReadFile(Out() / name);
    // A separator is a file that holds its own name and a line end; no art in kPack starts with
    // "-", so the first character tells the two apart.
    EXPECT_EQ(bytes, name.starts_with('-') ? name + "\r\n" : ArtOf(name)) << name;
  }
  // The loop above looks at expected names alone; the count also finds a file too many, such as
  // one of section 1.
  size_t in_destination = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Out())) ++in_destination;
  EXPECT_EQ(in_destination, expected.size());

  s.SendText("k");
  // Glyph for glyph and colour for colour, the bar still on ~END.ANS.
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  EXPECT_NE(s.Row(17).find("~END.ANS"), std::string::npos);
  EXPECT_EQ(s.Cell(6, 17).bg, (e2e::Rgb{0xFF, 0xFF, 0xFF}));
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// A second run of one pack asks before it replaces the first run's files; an arrow key is no answer.
TEST_F(Packaging, ASecondRunAsksBeforeReplacing) {
  PtySession s(Options());
  WaitStarted(s);
  for (int i = 0; i < 3; ++i) s.SendKey(Key::kDown);  // over "..", "out" and on to 1ST.ANS
  s.SendText("2");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("2 / ") != std::string::npos; }))
      << s.Describe();
  const std::string browser = e2e::ShownCells(s);
  // Opens the packager from the browser, marks section 2 and starts the run. The mark is set on
  // each call, and what follows Enter is left to the caller, as it differs between the runs.
  const auto run = [&] {
    s.SendKey(Key::kF10);
    ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
    const std::string into = "        into " + Out().string() + "/";
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(22) == into; })) << s.Describe();
    s.SendKey(Key::kDown);
    s.SendText(" ");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 6).text == "X"; })) << s.Describe();
    s.SendKey(Key::kEnter);
  };
  const std::string summary = "1 file and 1 separator into " + Out().string() + "/";

  run();
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(22).find(summary) != std::string::npos; }))
      << s.Describe();
  s.SendText("k");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();

  // Other bytes than the art's, so that the reads below tell a file that was kept from one that
  // was replaced.
  test_support::WriteFile(Out() / "1ST.ANS", "older");
  run();
  // The two are 1ST.ANS and the separator -PICS-, both left by the first run.
  ASSERT_TRUE(s.WaitForText("2 files in the destination would be replaced: y/n")) << s.Describe();
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  EXPECT_EQ(ReadFile(Out() / "1ST.ANS"), "older");

  run();
  ASSERT_TRUE(s.WaitForText("2 files in the destination would be replaced: y/n")) << s.Describe();
  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(22).find(summary) != std::string::npos; }))
      << s.Describe();
  EXPECT_EQ(ReadFile(Out() / "1ST.ANS"), ArtOf("1ST.ANS"));
  s.SendText("k");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p) == browser; })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// Tags made in a sub-directory last when the browser goes back up, are packaged with the start directory's in
// one order, and are there again at the next start.
class Tags : public e2e::VeldrixTest {};

TEST_F(Tags, FromTwoDirectoriesArePackagedTogether) {
  std::filesystem::create_directory(pack / "ZIPS");
  for (const char* name : {"ZIPS/ANN.ANS", "ZIPS/CAT.ANS", "BOB.ANS"})
    test_support::WriteFile(pack / name, ArtOf(name));
  // The session is a parameter because the test opens two, one after the other.
  const auto wait_row = [](PtySession& s, int row, const std::string& text) {
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Row(row).find(text) != std::string::npos; }))
        << text << "\n"
        << s.Describe();
  };
  {
    // The block ends the first session before the tag file is read and the second session starts.
    PtySession s(Options());
    WaitStarted(s);
    s.SendKey(Key::kDown);
    s.SendKey(Key::kDown);
    s.SendKey(Key::kEnter);  // into ZIPS
    wait_row(s, 7, "ANN.ANS");
    s.SendKey(Key::kDown);
    s.SendKey(Key::kDown);
    s.SendText("2");
    wait_row(s, 22, "2 / -PICS-");
    s.SendKey(Key::kDown);
    s.SendText("2");
    // From CAT.ANS over ANN.ANS to ".."; row 20 names a directory once the bar is there, and Enter
    // must wait for that.
    for (int i = 0; i < 2; ++i) s.SendKey(Key::kUp);
    wait_row(s, 20, "<disk directory>");
    s.SendKey(Key::kEnter);  // ".." back up
    wait_row(s, 9, "BOB.ANS");
    // Back up, the bar is on "." again: four steps pass "..", ZIPS and "out" and reach BOB.ANS in
    // row 9.
    for (int i = 0; i < 4; ++i) s.SendKey(Key::kDown);
    s.SendText("2");
    wait_row(s, 22, "2 / -PICS-");

    s.SendKey(Key::kF10);
    wait_row(s, 6, "section 2 - (-PICS-      ) - total files - (3    )");
    wait_row(s, 23, "2 tagged files lie outside this directory");
    s.SendKey(Key::kDown);
    s.SendText(" ");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 6).text == "X"; })) << s.Describe();
    CreationOrder watch(pack.path() / "out");
    s.SendKey(Key::kEnter);
    wait_row(s, 16, "packaging complete..press a key");
    // BOB.ANS comes between the two from ZIPS: the order goes by the bare file name, and the files
    // land side by side in "out" without their directory.
    EXPECT_EQ(watch.Names(), (std::vector<std::string>{"-PICS-", "ANN.ANS", "BOB.ANS", "CAT.ANS"}));
    // The art was made from the name with its directory, so the bytes show which file was copied.
    EXPECT_EQ(ReadFile(pack.path() / "out/CAT.ANS"), ArtOf("ZIPS/CAT.ANS"));
    s.SendText("k");
    s.SendKey(Key::kEsc);
    EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  }
  // The tag file keeps paths relative to the start directory and sorts by them, so BOB.ANS comes
  // first here, unlike in the pack.
  EXPECT_EQ(ReadFile(pack.path() / "VELDRIX.TAG"), "2\tBOB.ANS\n2\tZIPS/ANN.ANS\n2\tZIPS/CAT.ANS\n");

  PtySession s(Options());
  WaitStarted(s);
  s.SendKey(Key::kF10);
  wait_row(s, 6, "section 2 - (-PICS-      ) - total files - (3    )");
  // The first Esc closes the packager, the second ends the browser.
  s.SendKey(Key::kEsc);
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
