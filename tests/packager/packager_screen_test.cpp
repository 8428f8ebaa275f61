#include "packager/packager_screen.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "packager/packager_fixture.hpp"
#include "screens/packager_screen_image.hpp"

namespace packager_test {
namespace {

// A headless display that notes, each time the program lets it show the screen, the packaging line and
// how many cells of the percent bar are filled.
class RecordingDisplay : public display::HeadlessDisplay {
 public:
  struct Look {
    std::string packaging_line;
    int bar_cells = 0;
  };

  void PollInput() override {
    Look look;
    for (int c = 12; c < 66; ++c) look.packaging_line.push_back(static_cast<char>(vga().Visible(c, 17).character));
    while (!look.packaging_line.empty() && look.packaging_line.back() == ' ') look.packaging_line.pop_back();
    for (int c = 18; c < 68; ++c) {
      const platform::VisibleCell v = vga().Visible(c, 18);
      if (v.character == ' ' && (v.attribute & 0x70) == 0x30) ++look.bar_cells;
    }
    looks.push_back(look);
  }

  std::vector<Look> looks;
};

class PackagerScreen : public PackagerFixture {
 protected:
  PackagerScreen() { Restart(); }

  void Restart() {
    auto display = std::make_unique<RecordingDisplay>();
    recording = display.get();
    Install(std::move(display), platform::XmsDriver::kDefaultFreeKb);
    DrawBrowser();
  }

  // The bar's cells filled when a packaging line first showed; -1 when it never did.
  int BarWhenShown(std::string_view line) {
    for (const RecordingDisplay::Look& look : recording->looks) {
      if (look.packaging_line == line) return look.bar_cells;
    }
    return -1;
  }

  // Each section's mark cell as its glyph and attribute: "x08 X1F ...".
  std::string Marks() {
    std::string out;
    for (int row = 5; row <= 13; ++row) {
      char cell[8];
      std::snprintf(cell, sizeof cell, "%s%c%02X", row == 5 ? "" : " ",
                    static_cast<char>(vga().Visible(8, row - 1).character), AttributeAt(9, row));
      out += cell;
    }
    return out;
  }

  int BarCells() {
    int cells = 0;
    for (int c = 19; c <= 68; ++c) cells += (AttributeAt(c, 19) & 0x70) == 0x30 ? 1 : 0;
    return cells;
  }

  // Every cell outside the fields the packager writes is as the stored screen has it.
  bool FrameIntact() {
    const auto stored = screens::PackagerScreen().Cells();
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const bool section_field =
            row >= 5 && row <= 13 && (column == 9 || (column >= 26 && column <= 37) || (column >= 57 && column <= 61));
        const bool line = (row == 16 || row == 18) && column >= 13 && column <= 66;
        const bool bar = row == 19 && column >= 19 && column <= 68;
        const bool summary = row == 22 && column >= 9 && column <= 69;
        if (section_field || line || bar || summary) continue;
        const size_t at = size_t((row - 1) * platform::kScreenColumns + column - 1) * 2;
        const platform::VisibleCell cell = vga().Visible(column - 1, row - 1);
        if (cell.character != stored[at] || cell.attribute != stored[at + 1]) {
          ADD_FAILURE() << "the frame changed at column " << column << ", row " << row;
          return false;
        }
      }
    }
    return true;
  }

  bool Rang() {
    const auto& notices = display().notices;
    return std::find(notices.begin(), notices.end(), platform::ConsoleEvent::kBell) != notices.end();
  }

  RecordingDisplay* recording = nullptr;
};

TEST_F(PackagerScreen, KeysMarksBarAndMessages) {
  struct Case {
    const char* keys;
    bool closed;  // the packager has returned; otherwise it waits for a key
    const char* marks;
    int bar_cells;
    const char* status;
    const char* packaging;
    std::vector<std::pair<const char*, int>> shown;  // a packaging line and the bar's cells when it showed
    std::vector<std::string> written;
  };
  const char* const kComplete = "packaging complete..press a key";
  const char* const kSelecting = "selecting sections to package..";
  const char* const kUntouched = "x18 x08 x08 x08 x08 x08 x08 x08 x08";
  const std::vector<Case> cases = {
      {"", false, kUntouched, 0, kSelecting, "", {}, {}},
      {"\x1b", true, "", 0, "", "", {}, {}},
      {"\r", false, kUntouched, 50, kComplete, kComplete, {}, {}},
      {"\rk", true, "", 0, "", "", {}, {}},
      {" ", false, "X1F x08 x08 x08 x08 x08 x08 x08 x08", 0, kSelecting, "", {}, {}},
      {"  ", false, kUntouched, 0, kSelecting, "", {}, {}},
      {"^", false, kUntouched, 0, kSelecting, "", {}, {}},
      {"vvvvvvvvvvv", false, "x08 x08 x08 x08 x08 x08 x08 x08 x18", 0, kSelecting, "", {}, {}},
      {"v vvvvv \r",
       false,
       "x08 X07 x08 x08 x08 x08 X1F x08 x08",
       50,
       kComplete,
       kComplete,
       {{"creating seperator for section 2 (-PICS-)", 15},
        {"packaging all files for section 2 (-PICS-)", 15},
        {"creating seperator for section 7 (SEVEN)", 40},
        {"packaging all files for section 7 (SEVEN)", 40}},
       {"-PICS-", "LOGO.ANS", "S7.ANS", "SEVEN"}},
      {"v v\x1b", true, "", 0, "", "", {}, {}},
  };
  Pack({{"LOGO.ANS", 2}, {"S7.ANS", 7}, {"S1.ANS", 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Restart();
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
    Keys(c.keys);
    EXPECT_EQ(Open(), c.closed);
    if (c.closed) {
      EXPECT_TRUE(BrowserScreenBack());
      EXPECT_FALSE(StashLeft());
    } else {
      EXPECT_EQ(Marks(), c.marks);
      EXPECT_EQ(BarCells(), c.bar_cells);
      EXPECT_EQ(StatusLine(), c.status);
      EXPECT_EQ(PackagingLine(), c.packaging);
      EXPECT_EQ(Attributes(16, 13, 14), "0F 0F");
    }
    for (const auto& [line, cells] : c.shown) EXPECT_EQ(BarWhenShown(line), cells) << line;
    std::vector<std::string> written;
    for (const auto& [name, bytes] : Contents(dest.path())) written.push_back(name);
    EXPECT_EQ(written, c.written);
  }
}

TEST_F(PackagerScreen, TitlesAndTotalsOfTheCatalogue) {
  fs::create_directory(start / "SUB");
  Pack({{"A.ANS", 1}, {"B.ANS", 1}, {"C.ANS", 3}, {"D.ANS", 9}, {"E.ANS", 0}});
  SetTitle(4, "|04RED");  // read as a colour code, as on every line written with pipe codes
  for (int opening = 1; opening <= 2; ++opening) {
    Restart();
    EXPECT_FALSE(Open());
    EXPECT_EQ(Row(5).substr(12), "section 1 - (-MORLEX-    ) - total files - (2    )        \xB3");
    EXPECT_EQ(Row(6).substr(12), "section 2 - (-PICS-      ) - total files - (0    )        \xB3");
    EXPECT_EQ(Row(7).substr(12), "section 3 - (-LOGOS-     ) - total files - (1    )        \xB3");
    EXPECT_EQ(Row(8).substr(12), "section 4 - (RED         ) - total files - (0    )        \xB3");
    EXPECT_EQ(Row(13).substr(12), "section 9 - (NINE        ) - total files - (1    )        \xB3");
    EXPECT_EQ(Attributes(5, 26, 33), "0F 0F 0F 0F 0F 0F 0F 0F");
    EXPECT_EQ(Attributes(5, 57, 57), "0F");
    EXPECT_EQ(Attributes(8, 26, 28), "04 04 04");
    // ".", "..", SUB and E.ANS count for section 0, which is not shown.
    EXPECT_EQ(session.packager.SectionTotals(), (std::array<uint64_t, 10>{4, 2, 0, 1, 0, 0, 0, 0, 0, 1}));
  }
}

// A title's control bytes, and every byte of a file name in a refusal, go into the cells as glyphs: nothing
// beeps or moves over the frame. A title's "|" still starts a colour code.
TEST_F(PackagerScreen, TitlesAndNamesGoIntoTheCellsAsGlyphs) {
  SetTitle(2, "A\a\n\b|04RED");
  const std::string name = "|CR\a\n\b|04.ANS";
  Pack({{"LOGO.ANS", 2}, {name, 3}});
  fs::remove(start / name);
  const std::string shown_title = "A\x07\x0A\x08RED";

  EXPECT_FALSE(Open());
  EXPECT_EQ(Row(6).substr(25, 12), shown_title + "     ");
  EXPECT_EQ(Attributes(6, 26, 32), "0F 0F 0F 0F 04 04 04");
  EXPECT_TRUE(FrameIntact());
  EXPECT_FALSE(Rang());

  Restart();
  Keys("v \r");
  EXPECT_FALSE(Open());
  EXPECT_EQ(BarWhenShown("creating seperator for section 2 (" + shown_title + ")"), 15);
  EXPECT_EQ(BarWhenShown("packaging all files for section 2 (" + shown_title + ")"), 15);
  EXPECT_EQ(PackagingLine(), "packaging complete..press a key");
  EXPECT_TRUE(FrameIntact());
  EXPECT_FALSE(Rang());

  Restart();
  Keys("vv \r");
  EXPECT_FALSE(Open());
  EXPECT_EQ(PackagingLine(), "tagged file |CR\x07\x0A\x08|04.ANS is missing..");
  std::string white = "0F";
  for (int column = 14; column <= 66; ++column) white += " 0F";
  EXPECT_EQ(Attributes(18, 13, 66), white);
  EXPECT_TRUE(FrameIntact());
  EXPECT_FALSE(Rang());
}

// Files already in the destination (a copy and the separator of an earlier run) are named by their number
// on the status line before anything is written; only "y" or "Y" lets the run replace them.
TEST_F(PackagerScreen, FilesInTheDestinationAreReplacedOnlyOnYes) {
  struct Case {
    const char* what;
    std::function<void()> answer;
    bool yes;
  };
  const std::vector<Case> cases = {
      {"n", [&] { Keys("n"); }, false},
      {"another key", [&] { Keys("k"); }, false},
      {"Esc", [&] { Keys("\x1b"); }, false},
      {"Alt-2, whose scan code is \"y\"", [&] { display().PressScan(0x79); }, false},
      {"y", [&] { Keys("y"); }, true},
      {"Y", [&] { Keys("Y"); }, true},
  };
  Pack({{"LOGO.ANS", 2}, {"NEW.ANS", 2}, {"S7.ANS", 7}});
  const std::map<std::string, int> tags = Tags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
    test_support::WriteFile(dest / "LOGO.ANS", "older");
    test_support::WriteFile(dest / "-PICS-", "older");
    test_support::WriteFile(dest / "NOTE.TXT", "not in the pack");
    const std::map<std::string, std::string> before = Contents(dest.path());

    Restart();
    Keys("v \r");
    EXPECT_FALSE(Open());
    EXPECT_EQ(StatusLine(), "2 files in the destination would be replaced: y/n");
    EXPECT_EQ(PackagingLine(), "");
    EXPECT_EQ(Contents(dest.path()), before);

    Restart();
    Keys("v \r");
    c.answer();
    if (c.yes) Keys("k");  // for the final prompt
    EXPECT_TRUE(Open());
    EXPECT_TRUE(BrowserScreenBack());
    EXPECT_FALSE(StashLeft());
    EXPECT_FALSE(text_console::KeyPressed());  // the answer taken whole, nothing of it left for the browser
    if (c.yes) {
      EXPECT_EQ(Contents(dest.path()), (std::map<std::string, std::string>{{"-PICS-", "-PICS-\r\n"},
                                                                           {"LOGO.ANS", Art("LOGO.ANS")},
                                                                           {"NEW.ANS", Art("NEW.ANS")},
                                                                           {"NOTE.TXT", "not in the pack"}}));
    } else {
      EXPECT_EQ(Contents(dest.path()), before);
    }
    EXPECT_EQ(Tags(), tags);
  }
}

// Under the frame, on row 22 from column 9 to 69: what the run wrote and where, the destination's bytes as
// glyphs and its middle left out when the row is too short.
TEST_F(PackagerScreen, TheSummarySaysWhatWasWrittenAndWhere) {
  Pack({{"LOGO.ANS", 2}, {"NEW.ANS", 2}, {"S5.ANS", 5}, {"S6.ANS", 6}, {"UNTAGGED.ANS", 0}});
  const std::string d = dest.path().string() + "/";
  // A relative destination is taken from the start directory: long enough for no row.
  const std::string long_tail = "|04 \a_a_directory_name_long_for_a_row";
  fs::create_directory(start / long_tail);
  struct Case {
    const char* keys;
    std::string destination;
    std::string summary;
  };
  const std::string counts = "4 files and 2 separators into ";
  const std::string shown = start.path().string() + "/" + long_tail + "/";
  // 61 cells: the counts' 30, then the destination's first 14, "..", and its last 15.
  const std::string shortened = counts + shown.substr(0, 14) + ".." + shown.substr(shown.size() - 15);
  const std::vector<Case> cases = {
      {"\r", d, "0 files and 0 separators into " + d},
      {"vvvv \r", d, "1 file and 1 separator into " + d},
      {"v vvv v \r", d, counts + d},  // sections 5 and 6 share their title: one separator
      {"v vvv v \r", long_tail, shortened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    for (const auto& e : fs::directory_iterator(dest.path())) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    for (const auto& e : fs::directory_iterator(start / long_tail)) fs::remove(e.path());
    SetDestination(c.destination);
    Restart();
    Keys(c.keys);
    EXPECT_FALSE(Open());
    EXPECT_EQ(StatusLine(), "packaging complete..press a key");
    EXPECT_EQ(Row(22).substr(8), c.summary);
    EXPECT_EQ(Attributes(22, 9, 10), "07 07");
    EXPECT_TRUE(FrameIntact());
    EXPECT_FALSE(Rang());
  }
}

// While the sections are chosen, the same row says where a run would write (a pack may bring a configuration
// that sends it anywhere), as the summary will name it: "into ", the destination's bytes as glyphs, its
// middle left out when the row is too short, light grey on black. The summary takes its place.
TEST_F(PackagerScreen, WhileTheSectionsAreChosenTheRowUnderTheFrameSaysWhere) {
  Pack({{"LOGO.ANS", 2}});
  const std::string d = dest.path().string() + "/";
  const std::string long_tail = "|04 \a_a_directory_name_long_for_a_row";
  fs::create_directory(start / long_tail);
  const std::string shown = start.path().string() + "/" + long_tail + "/";
  struct Case {
    std::string destination;
    std::string row;
  };
  const std::vector<Case> cases = {
      {d, "into " + d},
      {d + "PACK.zip/", "into " + d + "PACK.zip"},
      {"../../.ssh/", "into " + start.path().string() + "/../../.ssh/"},
      // 61 cells: "into ", the destination's first 27, "..", and its last 27.
      {long_tail, "into " + shown.substr(0, 27) + ".." + shown.substr(shown.size() - 27)},
  };
  std::string grey = "07";
  for (int column = 2; column <= platform::kScreenColumns; ++column) grey += " 07";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    SetDestination(c.destination);
    Restart();
    EXPECT_FALSE(Open());
    EXPECT_EQ(StatusLine(), "selecting sections to package..");
    EXPECT_EQ(Row(22), std::string(8, ' ') + c.row);
    EXPECT_EQ(Attributes(22, 1, platform::kScreenColumns), grey);
    EXPECT_TRUE(FrameIntact());
    EXPECT_FALSE(Rang());
  }
  SetDestination(d + "PACK.zip/");
  Restart();
  Keys("v \r");
  EXPECT_FALSE(Open());
  EXPECT_EQ(Row(22), std::string(8, ' ') + "1 file and 1 separator into " + d + "PACK.zip");
  EXPECT_EQ(Attributes(22, 1, platform::kScreenColumns), grey);
}

// A hidden file that a killed run left goes at the next run that passes its checks, whatever the answer to
// the questions it then asks.
TEST_F(PackagerScreen, AKilledRunsHiddenFileGoesWhateverTheAnswer) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string leftover = ".veldrix-" + std::to_string(gone) + "-1";
  test_support::WriteFile(start / "FILE_ID.DIZ", std::string(50, 'w'));
  Pack({{"LOGO.ANS", 2}, {"FILE_ID.DIZ", 3}});
  const std::string d = dest.path().string() + "/";
  struct Case {
    const char* what;
    std::string destination;
    const char* keys;
    const char* earlier;  // what the destination held before, and keeps
  };
  const std::vector<Case> cases = {
      {"files to replace", d, "v \rn", "LOGO.ANS"},
      {"an archive to replace", d + "PACK.zip", "v \rn", "PACK.zip"},
      {"a DIZ over the limits", d + "PACK.zip", "vv \rn", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
    test_support::WriteFile(dest / leftover, "left over");
    std::map<std::string, std::string> kept;
    if (c.earlier != nullptr) {
      test_support::WriteFile(dest / c.earlier, "older");
      kept[c.earlier] = "older";
    }
    SetDestination(c.destination);
    Restart();
    Keys(c.keys);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(BrowserScreenBack());
    EXPECT_EQ(Contents(dest.path()), kept);
  }
}

TEST_F(PackagerScreen, AnExtendedKeyAtTheEndIsTakenWhole) {
  Keys("\r");
  display().PressScan(platform::scan::kUp);
  EXPECT_TRUE(Open());
  EXPECT_TRUE(BrowserScreenBack());
  EXPECT_FALSE(text_console::KeyPressed());  // nothing of it left for the browser
}

}  // namespace
}  // namespace packager_test

namespace packager_test {
namespace {

// Every finding's words fit their cells beside the file's name, the other file's name cut to make room.
TEST(FindingText, FitsItsCellsWhateverTheNames) {
  using pack_check::Rule;
  const std::string long_name(200, 'n');
  for (int rule = int(Rule::kUnreadable); rule <= int(Rule::kOutside); ++rule) {
    const pack_check::Finding f{static_cast<Rule>(rule), long_name, true, long_name, UINT32_MAX, UINT32_MAX};
    const std::string words = packager::FindingText(f);
    EXPECT_FALSE(words.empty()) << rule;
    EXPECT_LE(words.size(), packager::kFindingCells) << words;
  }
  EXPECT_EQ(packager::FindingText({Rule::kSameBytes, "B.ANS", false, "A\x01.ANS"}), "the same bytes as A\x01.ANS");
  EXPECT_EQ(packager::FindingText({Rule::kDizOverColumns, "FILE_ID.DIZ", true, "", 3}), "line 3 is over 45 columns");
}

}  // namespace
}  // namespace packager_test
