/*
 * Runs the configuration screen on a headless machine, scripted key by key, and checks what is
 * drawn, what changes in the config record and what reaches the file. A test queues its keys first
 * and then calls Open, which lets the screen use them up until it closes or asks for one more.
 * Stopping at that point leaves the screen standing, so its cells can be read as the user would
 * see them. Closing must bring back the browser's screen and remove the stash. Edits go to the
 * record at once, while the file changes on "save and quit" alone.
 */
#include "config_screen/config_screen.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "config/config_file.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "platform/keyboard.hpp"
#include "platform/scratch_dir.hpp"
#include "screens/config_screen_image.hpp"
#include "support/headless_machine.hpp"
#include "support/unprivileged.hpp"
#include "text/cp437.hpp"

namespace config_screen {
namespace {

namespace fs = std::filesystem;
namespace scan = platform::scan;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Indexed by section. Section 0 has no line on the screen, so section k's title, for k from 1 to
// 9, stands on row 4 + k.
const char* const kTitles[] = {"UNTAGGED",   "-MORLEX-",   "-PICS-",     "-LOGOS-",    "-DIZ-",
                               "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"};

// One string field as it lies in the file: a length byte, the characters, then zeros up to the
// width. The length is passed apart from the characters because bytes may remain behind a
// shortened value: Field("ARTGOS-", 3, 12) gives 3, the seven characters and five zeros, 13 bytes
// in all.
std::string Field(std::string_view chars, size_t length, size_t width) {
  std::string field(1, static_cast<char>(length));
  field += chars;
  field.resize(width + 1, '\0');
  return field;
}

// The file for the fixture's record, with section 3's field as given.
std::string FileWithSection3(const std::string& field3) {
  // Ten titles of 13 bytes and a destination of 45 make the file's 175 bytes.
  std::string bytes;
  for (int k = 0; k < 10; ++k) bytes += k == 3 ? field3 : Field(kTitles[k], std::strlen(kTitles[k]), 12);
  return bytes + Field("/srv/art/", 9, 44);
}

// Keys must be queued before Open is called, since nothing can be pressed while the screen runs.
// Rows and columns are counted from 1, except in vga().Visible, which counts both from 0.
class ConfigScreen : public test_support::HeadlessMachine {
 protected:
  ConfigScreen() {
    scratch.Create();
    config.ClearConfig();
    for (size_t k = 0; k < 10; ++k) config.Config().section_titles[k].Assign(kTitles[k]);
    config.Config().destination.Assign("/srv/art/");
    // The config path lies in start while the current directory becomes start/sub, so a save that
    // went by the current directory would land in the wrong folder and be noticed.
    config.SetConfigPath(start / config_file::kFileName);
    fs::create_directory(start / "sub");
    fs::current_path(start / "sub");
    DrawBrowser();
  }

  // Fills the screen with something the configuration screen does not draw and keeps a copy to
  // compare with later. Attribute 0x1E also shows up as '?' in AttributeRow, so a browser cell
  // left uncovered cannot pass for one of the expected colours.
  void DrawBrowser() {
    text_console::SetCurrentAttribute(0x1E);
    text_console::WriteText("the browser's screen");
    std::copy_n(text_console::Screen().begin(), browser_screen.size(), browser_screen.begin());
  }
  // A fresh machine with the browser's screen drawn again.
  void Restart() {
    // The record, the scratch directory and the files in start are not reset here; a test that
    // loops over cases has to put back what an earlier pass changed.
    Install(platform::XmsDriver::kDefaultFreeKb);
    DrawBrowser();
  }

  void Up() { display().PressScan(scan::kUp); }
  void Down(int times = 1) {
    for (int i = 0; i < times; ++i) display().PressScan(scan::kDown);
  }
  void Enter() { display().Press({13, scan::kEnter}); }
  void Esc() { display().Press({27, scan::kEsc}); }
  void Backspace(int times) {
    for (int i = 0; i < times; ++i) display().Press({8, scan::kBackspace});
  }

  // True when the screen closed; false when it still waits for a key the script does not have.
  bool Open() {
    // When the keys run out, the exception leaves EditConfiguration midway, so its closing steps
    // are skipped: the picture stays up for the checks and the stash stays on disk.
    try {
      screen.EditConfiguration();
      return true;
    } catch (const display::HeadlessScriptEnded&) {
      return false;
    }
  }

  // Compares the raw screen bytes, so a wrong colour fails as well as a wrong character.
  bool BrowserScreenBack() {
    return std::equal(browser_screen.begin(), browser_screen.end(), text_console::Screen().begin());
  }
  bool StashLeft() { return fs::exists(scratch.PathOf(screen_services::kStashFileName)); }

  // The screen's glyphs as UTF-8, trailing blanks removed, rows joined by '\n'.
  std::string Picture() {
    std::string out;
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      std::string row;
      for (int c = 0; c < platform::kScreenColumns; ++c) cp437::AppendUtf8(row, vga().Visible(c, r - 1).character);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    return out;
  }
  // One character per cell: the attribute's foreground digit, or "i" for black on light grey.
  std::string AttributeRow(int row) {
    // A background other than the help bar's gives '?', which no expected row contains, so such a
    // cell always fails the comparison.
    std::string out;
    for (int c = 1; c <= platform::kScreenColumns; ++c) {
      const uint8_t a = AttributeAt(c, row);
      out.push_back(a == 0x70 ? 'i' : a < 0x10 ? "0123456789ABCDEF"[a] : '?');
    }
    return out;
  }
  // Counts the selected markers in column 11 over the item rows, 5 to 17. Exactly one is right:
  // more would mean that a marker kept its white after the selection moved on.
  int WhiteMarkers() {
    int n = 0;
    for (int row = 5; row <= 17; ++row) n += AttributeAt(11, row) == 0x0F ? 1 : 0;
    return n;
  }

  TempDir start;
  // Declared after start and so destroyed before it, while the temporary directory still exists.
  test_support::CwdGuard cwd;
  platform::scratch_dir::ScratchDir scratch;
  std::array<uint8_t, platform::kScreenBytes> browser_screen{};
  config_file::ConfigFile config;
  ::config_screen::ConfigScreen screen{config, scratch};
};

TEST_F(ConfigScreen, OpensWithTheStoredScreenTheValuesAndTheFirstItemMarked) {
  EXPECT_FALSE(Open());
  EXPECT_EQ(Picture(),
            "\n"
            "       m o r l e x   p a c k e r   p r o   c o n f i g u r a t i o n\n"
            "\n"
            "         ┌─┐─────────────────────────────────────────────────────┐\n"
            "         │■│ section 1 title :: -MORLEX-                         │\n"
            "         │■│ section 2 title :: -PICS-                           │\n"
            "         │■│ section 3 title :: -LOGOS-                          │\n"
            "         │■│ section 4 title :: -DIZ-                            │\n"
            "         │■│ section 5 title :: UNASSIGNED                       │\n"
            "         │■│ section 6 title :: UNASSIGNED                       │\n"
            "         │■│ section 7 title :: UNASSIGNED                       │\n"
            "         │■│ section 8 title :: UNASSIGNED                       │\n"
            "         │■│ section 9 title :: UNASSIGNED                       │\n"
            "         │■│ destination dir :: /srv/art/                        │\n"
            "         │ │                                                     │\n"
            "         │■│ save and quit                                       │\n"
            "         │■│ abort and quit                                      │\n"
            "         └─┘─────────────────────────────────────────────────────┘\n"
            "\n\n\n\n\n\n"
            " [up/down] move selection bar                [enter] edit value / select option\n");
  // One string per row, one character per column. The values fill columns 33 to 65 of rows 5 to
  // 14, and the single F in column 11 of row 5 is the selected marker.
  const char* const attributes[] = {
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777788888888888888888888888888888888888888888888888888888888877777777777777",
      "7777777778F877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF877777777777777",
      "77777777788877777777777777777777777777777777777777777777777777777877777777777777",
      "77777777788877777777777777777777777777777777777777777777777777777877777777777777",
      "77777777788877777777777777777777777777777777777777777777777777777877777777777777",
      "77777777788888888888888888888888888888888888888888888888888888888877777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
      "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
  };
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(AttributeRow(row), attributes[row - 1]) << "row " << row;
  EXPECT_EQ(AttributeAt(80, 25), 0x70);
  EXPECT_EQ(Row(25).size(), 79u);  // the help row's last cell is a blank in the bar's colour
  EXPECT_TRUE(StashLeft());
}

TEST_F(ConfigScreen, StoredImageHeader) {
  // Compares the first six bytes alone; a change further on in the image does not fail this test.
  const auto& bytes = screens::ConfigScreen().bytes;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<uint8_t>{80, 0, 25, 0, 0xA0, 0x0F}));
}

TEST_F(ConfigScreen, MarkerMovesWithoutWrapping) {
  struct Case {
    const char* what;
    std::string keys;  // "U" the Up arrow, "D" the Down arrow, anything else typed
    int row;           // of the white marker
  };
  // Twelve items lie on rows 5 to 14, 16 and 17, so eleven Downs lead from the first to the last
  // and ten stop at 16, past the gap. "DDHPP" goes 6, 7, 6, 7, 8.
  const Case cases[] = {
      {"Up at the first item", "U", 5},
      {"Down to the last item", std::string(11, 'D'), 17},
      {"Down at the last item", std::string(13, 'D'), 17},
      {"the gap row is skipped", std::string(10, 'D'), 16},
      {"Down and Up", "DDDU", 7},
      {"\"H\" is Up and \"P\" is Down", "DDHPP", 8},
      {"\"h\" and \"p\" do nothing", "Dhp", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    for (const char k : c.keys) {
      if (k == 'U') {
        Up();
      } else if (k == 'D') {
        Down();
      } else {
        display().PressChar(static_cast<uint8_t>(k));
      }
    }
    EXPECT_FALSE(Open());
    EXPECT_EQ(WhiteMarkers(), 1);
    EXPECT_EQ(AttributeAt(11, c.row), 0x0F);
    for (int row = 5; row <= 17; ++row) {
      // The square stands beside each item whether selected or not; the selection shows in its
      // colour alone. Column 10 here is column 11 in AttributeAt.
      EXPECT_EQ(vga().Visible(10, row - 1).character, row == 15 ? ' ' : 0xFE) << "row " << row;
    }
  }
}

TEST_F(ConfigScreen, SaveAndQuitWritesTheStartDirectorysFile) {
  // Two Downs reach section 3 on row 7. After the edit the marker is still there, so eight more
  // pass row 14, skip the gap and stop at "save and quit" on row 16.
  Down(2);
  Enter();
  Backspace(7);
  display().Type("ART\r");
  Down(8);
  Enter();
  EXPECT_TRUE(Open());
  // The shortened title keeps the older characters behind it, in memory and in the file.
  EXPECT_EQ(ReadFile(start / "VELDRIX.CFG"), FileWithSection3(Field("ARTGOS-", 3, 12)));
  EXPECT_EQ(config.Config().section_titles[3].Text(), "ART");
  // The current directory is start/sub, and the save must leave nothing in it.
  EXPECT_TRUE(fs::is_empty(start / "sub"));
  EXPECT_TRUE(BrowserScreenBack());
  EXPECT_FALSE(StashLeft());
}

TEST_F(ConfigScreen, AbortAndQuitOrEscKeepTheEditInMemoryOnly) {
  const std::string saved = FileWithSection3(Field("-LOGOS-", 7, 12));
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort and quit" : "Esc");
    Restart();
    // The record outlives Restart, so without this the second pass would begin with "-LOGOS-NEW".
    config.Config().section_titles[3].Assign("-LOGOS-");
    WriteFile(start / "VELDRIX.CFG", saved);
    Down(2);
    Enter();
    display().Type("NEW\r");  // insert mode: at most 12 characters, so "-LOGOS-NEW"
    if (abort) {
      // From row 7, nine Downs end on row 17, "abort and quit".
      Down(9);
      Enter();
    } else {
      Esc();
    }
    EXPECT_TRUE(Open());
    EXPECT_EQ(ReadFile(start / "VELDRIX.CFG"), saved);
    EXPECT_EQ(config.Config().section_titles[3].Text(), "-LOGOS-NEW");
    EXPECT_TRUE(BrowserScreenBack());
    EXPECT_FALSE(StashLeft());
  }
}

TEST_F(ConfigScreen, EscInTheEditorKeepsTheValueAndClearsWhatWasTyped) {
  Enter();
  display().Type("XYZW");
  // This Esc ends the editor and not the screen, which then waits for another key; hence Open
  // returns false.
  Esc();
  EXPECT_FALSE(Open());
  EXPECT_EQ(config.Config().section_titles[1].Text(), "-MORLEX-");
  EXPECT_EQ(Row(5), "         \xB3\xFE\xB3 section 1 title :: -MORLEX-                         \xB3");
  // Value and typed text together took 12 cells, columns 33 to 44; the check runs two cells beyond
  // them.
  EXPECT_EQ(Attributes(5, 33, 46), "0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F");
  EXPECT_EQ(AttributeAt(11, 5), 0x0F);  // the selection stays on the item
}

TEST_F(ConfigScreen, ValuesShowCellForCellNotAsColourCodes) {
  config.Config().section_titles[2].Assign("a|04b|CR");
  EXPECT_FALSE(Open());
  // The value takes 8 of the 33 cells between column 33 and the frame, leaving 25 blanks. Had
  // "|04" been read as a colour code, the text would be shorter and the attributes different.
  EXPECT_EQ(Row(6).substr(32), "a|04b|CR" + std::string(25, ' ') + "\xB3");
  EXPECT_EQ(Attributes(6, 33, 34), "0F 0F");
}

TEST_F(ConfigScreen, DestinationTakes30CharactersTypedAndUpTo44Overwritten) {
  Down(9);
  Enter();
  // "/srv/art/" has 9 characters, so 21 of the 25 typed fit and 4 are dropped.
  display().Type(std::string(25, 'a') + "\r");  // insert mode stops at the field's 30
  Esc();
  EXPECT_TRUE(Open());
  EXPECT_EQ(config.Config().destination.Text(), "/srv/art/" + std::string(21, 'a'));

  Restart();
  // 35 characters, already past the 30 that insert mode allows. Overwriting then has room for 44 -
  // 35 = 9 of the 12 typed.
  const std::string longer = "/srv/art/" + std::string(26, 'a');
  config.Config().destination.Assign(longer);
  Down(9);
  Enter();
  display().Type("x");  // nothing in insert mode
  display().PressScan(scan::kInsert);
  display().Type(std::string(12, 'b'));  // overwrite at the end appends up to the record's 44
  Enter();
  EXPECT_FALSE(Open());
  const std::string destination = longer + std::string(9, 'b');
  EXPECT_EQ(config.Config().destination.Text(), destination);
  EXPECT_EQ(Row(14), "         \xB3\xFE\xB3 destination dir :: " + destination);
  EXPECT_EQ(AttributeAt(33, 14), 0x0F);
  // 44 characters from column 33 end at column 76, over the frame's right edge at column 66, which
  // is why the expected row has no closing bar.
  EXPECT_EQ(AttributeAt(76, 14), 0x0F);
}

TEST_F(ConfigScreen, AFailedSaveIsShownAndTheScreenStaysOpen) {
  const std::string saved = FileWithSection3(Field("-LOGOS-", 7, 12));
  WriteFile(start / "VELDRIX.CFG", saved);
  // The directory is open to all, so what refuses the save is the file's own read-only mode. The
  // run must be unprivileged because root is not held back by permission bits.
  fs::permissions(start.path(), fs::perms::all);
  fs::permissions(start / "VELDRIX.CFG", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              scratch.Create();  // the stash of this user's own run
              Down(10);
              Enter();
              const bool closed = Open();
              // Removed before the checks, so that no early return leaves the directory behind.
              // Each failed check returns its own number, and 0 means that all held.
              scratch.Remove();
              if (closed) return 1;
              if (Row(20) != "         -- could not save veldrix.cfg, error 5: permission denied..") return 2;
              // Columns 10 to 12 hold the two dashes and a blank in dark grey; the message's first
              // letter, in column 13, has the normal colour.
              if (Attributes(20, 10, 13) != "08 08 08 07") return 3;
              return Row(2).starts_with("       m o r l e x") && AttributeAt(11, 16) == 0x0F ? 0 : 4;
            }),
            0);
  EXPECT_EQ(ReadFile(start / "VELDRIX.CFG"), saved);
}

}  // namespace
}  // namespace config_screen
