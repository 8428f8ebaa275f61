#include "browser/browser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "config/config_record.hpp"
#include "config/tag_store.hpp"
#include "console/screen_services.hpp"
#include "platform/keyboard.hpp"
#include "screens/browser_screen.hpp"
#include "shell/program.hpp"
#include "shell/session.hpp"
#include "support/archive_files.hpp"
#include "support/archive_libraries.hpp"
#include "support/headless_machine.hpp"
#include "support/sauce_files.hpp"
#include "support/unprivileged.hpp"

namespace browser {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::WriteFile;

constexpr uint8_t kFrame = 0xB3;  // the list box's right side, column 74
constexpr uint8_t kF8 = 0x42;

// A display that lets something be done to the disk from outside once the keys before it have been read,
// as another program would while veldrix waits for the next key.
class ActingDisplay : public display::HeadlessDisplay {
 public:
  void ActAfterKeys(std::function<void()> act) {
    act_at_ = LastScheduledFrame();
    act_ = std::move(act);
  }
  void WaitForInput() override {
    if (act_ && FrameCount() >= act_at_) std::exchange(act_, {})();
    HeadlessDisplay::WaitForInput();
  }

 private:
  std::function<void()> act_;
  uint64_t act_at_ = 0;
};

// The palette of mode 3, which the browser fades out from at its start and back into.
const platform::Vga& Standard() {
  static const platform::Vga standard;
  return standard;
}

// A display that, like a terminal or a window, takes input in at every retrace wait and every read, and has a
// key typed the moment the faded-in browser is seen: the frame that shows the saved palette again after black.
// The key is in at the first read of input after that frame, however soon the program makes it.
class WatchedDisplay : public display::HeadlessDisplay {
 public:
  explicit WatchedDisplay(uint8_t scan_code) : scan_(scan_code) {}

  void WaitRetrace() override {
    TypeIfSeen();
    HeadlessDisplay::WaitRetrace();
    bool black = true, saved = true;
    for (uint8_t i = 0; i < screen_services::kFadedEntries; ++i) {
      black = black && vga().dac.Entry(i) == platform::Rgb6{};
      saved = saved && vga().dac.Entry(i) == Standard().dac.Entry(i);
    }
    faded_out_ = faded_out_ || black;
    if (faded_out_ && saved && finished_frame_ == 0) finished_frame_ = FrameCount();
  }
  void PollInput() override { TypeIfSeen(); }
  void WaitForInput() override {
    if (!TypeIfSeen()) HeadlessDisplay::WaitForInput();
  }

  uint64_t FinishedFrame() const { return finished_frame_; }

 private:
  bool TypeIfSeen() {
    if (finished_frame_ == 0 || typed_) return false;
    typed_ = true;
    keyboard().Make(scan_, 0);
    keyboard().Break(scan_);
    return true;
  }

  uint8_t scan_;
  bool faded_out_ = false;
  uint64_t finished_frame_ = 0;
  bool typed_ = false;
};

class Browser : public test_support::HeadlessMachine {
 protected:
  Browser() {
    setenv("XDG_RUNTIME_DIR", scratch_base.path().c_str(), 1);
    chmod(pack.path().c_str(), 0755);
    WriteConfig(pack.path().string());
  }
  ~Browser() override { unsetenv("XDG_RUNTIME_DIR"); }

  void WriteConfig(const std::string& directory) {
    config_record::ConfigRecord record{};
    const char* titles[] = {"UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-",
                            "FIVE",     "SIX",      "SEVEN",  "EIGHT",   "NINE"};
    for (size_t k = 0; k < 10; ++k) record.section_titles[k].Assign(titles[k]);
    record.destination.Assign("/");
    WriteFile(directory + "/VELDRIX.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
  }

  // Runs the program in `directory` on a fresh machine and types `keys` once the browser has faded in:
  // "v" is Down, "^" Up, ">" PgDn, "<" PgUp, "{" Home, "}" End, "!" F8, "#" a zero and the scan code of
  // "Y", any other character itself; at "|", `act` is done once the keys before it have been read. Returns
  // the exit code, or nothing when the program is still waiting in the browser after the last key.
  std::optional<int> Browse(std::string_view keys, const std::string& directory, std::function<void()> act = {}) {
    auto acting = std::make_unique<ActingDisplay>();
    ActingDisplay& shown = *acting;
    Install(std::move(acting), platform::XmsDriver::kDefaultFreeKb);
    display().Schedule({2 * screen_services::kFadeSteps, display::HeadlessDisplay::Event::Kind::kBreak, 0, 0, 0});
    for (const char k : keys) {
      if (k == '|') {
        shown.ActAfterKeys(act);
      } else if (k == 'v') {
        display().PressScan(platform::scan::kDown);
      } else if (k == '^') {
        display().PressScan(platform::scan::kUp);
      } else if (k == '>') {
        display().PressScan(platform::scan::kPageDown);
      } else if (k == '<') {
        display().PressScan(platform::scan::kPageUp);
      } else if (k == '{') {
        display().PressScan(platform::scan::kHome);
      } else if (k == '}') {
        display().PressScan(platform::scan::kEnd);
      } else if (k == '!') {
        display().PressScan(kF8);
      } else if (k == '#') {
        display().PressScan('Y');
      } else {
        display().PressChar(static_cast<uint8_t>(k));
      }
    }
    fs::current_path(directory);
    try {
      return program::RunProgram(session, {});
    } catch (const display::HeadlessScriptEnded&) {
      return std::nullopt;
    }
  }
  std::optional<int> Browse(std::string_view keys = "") { return Browse(keys, pack.path().string()); }

  // The cells of a row from `first` to `last` as bytes, trailing blanks and zeros removed.
  std::string Cells(int row, int first, int last) {
    std::string text;
    for (int c = first; c <= last; ++c) text.push_back(static_cast<char>(vga().Visible(c - 1, row - 1).character));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  // The stored browser screen's cells of a row, read as Cells reads the screen.
  static std::string StoredCells(int row, int first, int last) {
    const auto cells = screens::BrowserScreen().Cells();
    std::string text;
    for (int c = first; c <= last; ++c) text.push_back(static_cast<char>(cells[size_t((row - 1) * 80 + c - 1) * 2]));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  // What the window shows on screen row `row` (5 to 17).
  std::string Listed(int row) { return Cells(row, 6, 73); }
  std::vector<std::string> Window() {
    std::vector<std::string> rows;
    for (int r = 5; r <= 17; ++r) rows.push_back(Listed(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  // A value of the information box, row 19 to 22.
  std::string Value(int row) { return Cells(row, 22, 72); }
  // The screen row of the bar, 0 when there is none.
  int BarScreenRow() {
    for (int r = 5; r <= 17; ++r) {
      if ((AttributeAt(6, r) & 0xF0) == 0xF0) return r;
    }
    return 0;
  }

  test_support::CwdGuard cwd;
  TempDir pack;
  TempDir scratch_base;
  test_support::ArchiveLibraries libraries;
  session::Session session{libraries.archives, libraries.zip};
};

TEST_F(Browser, ShowsTheListingAndTheEntryUnderTheBar) {
  fs::create_directory(pack / "ZIPS");
  const std::string logo = test_support::WithSauce("\x1B[1;31mart", "morlex logo", "vhx");
  WriteFile(pack / "LOGO.ANS", logo);
  WriteFile(pack / "README", "read me");

  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "ZIPS", "LOGO.ANS", "README"}));
  EXPECT_EQ(Attributes(5, 6, 8), "F8 F8 F8");
  EXPECT_EQ(AttributeAt(73, 5), 0xF8);  // the bar spans the whole window
  EXPECT_EQ(Attributes(6, 6, 8), "08 08 08");
  EXPECT_EQ(Value(19), "0");
  EXPECT_EQ(Value(20), "<disk directory>");
  EXPECT_EQ(Value(21), "");
  EXPECT_EQ(Value(22), "");
  EXPECT_EQ(Attributes(19, 22, 24), "08 08 08");
  EXPECT_EQ(vga().cursor.shape, 0x2000);
  EXPECT_FALSE(vga().attributes.BlinkEnabled());
  for (uint8_t i = 0; i < 64; ++i) EXPECT_EQ(vga().dac.Entry(i), Standard().dac.Entry(i));

  EXPECT_EQ(Browse("vvv"), std::nullopt);
  EXPECT_EQ(BarScreenRow(), 8);
  EXPECT_EQ(Value(19), std::to_string(logo.size()));
  EXPECT_EQ(Cells(20, 22, 56), "morlex logo");
  EXPECT_EQ(Cells(21, 22, 41), "vhx");
  EXPECT_EQ(Value(22), "0 / UNTAGGED");

  EXPECT_EQ(Browse("vvvv"), std::nullopt);
  EXPECT_EQ(Value(20), "");  // no SAUCE record
  EXPECT_EQ(Value(19), "7");
}

TEST_F(Browser, KeysTypedBeforeTheFadeInAreDropped) {
  WriteFile(pack / "A.ANS", "");
  Install(platform::XmsDriver::kDefaultFreeKb);
  display().Schedule({10, display::HeadlessDisplay::Event::Kind::kMake, platform::scan::kDown, 0, 0});
  fs::current_path(pack.path());
  EXPECT_THROW(program::RunProgram(session, {}), display::HeadlessScriptEnded);
  EXPECT_EQ(BarScreenRow(), 5);
}

TEST_F(Browser, KeysTypedDuringTheFadeInAreDroppedAndAKeyTypedOnceItIsSeenIsKept) {
  WriteFile(pack / "A.ANS", "");
  WriteFile(pack / "B.ANS", "");
  auto watched = std::make_unique<WatchedDisplay>(platform::scan::kDown);
  WatchedDisplay& shown = *watched;
  Install(std::move(watched), platform::XmsDriver::kDefaultFreeKb);
  // The first frame of the fade-in, and the one whose wait brings the finished picture.
  for (const uint64_t frame : {screen_services::kFadeSteps + 1, 2 * screen_services::kFadeSteps}) {
    display().Schedule(
        {static_cast<uint64_t>(frame), display::HeadlessDisplay::Event::Kind::kMake, platform::scan::kDown, 0, 0});
  }
  fs::current_path(pack.path());
  EXPECT_THROW(program::RunProgram(session, {}), display::HeadlessScriptEnded);
  EXPECT_EQ(shown.FinishedFrame(), uint64_t{2 * screen_services::kFadeSteps});
  EXPECT_EQ(BarScreenRow(), 6);  // one Down: the one typed after the fade
}

TEST_F(Browser, WindowMovesAndScrolls) {
  // "." and ".." are entries 1 and 2; file eNN is entry NN.
  auto entry_on = [&](int row) {
    const std::string name = Listed(row);
    return name == "." ? 1 : name == ".." ? 2 : std::stoi(name.substr(1));
  };
  struct Case {
    int entries;
    std::string keys;
    int top, bar_row, current;
  };
  const std::string down12(12, 'v'), down19(19, 'v');
  const Case cases[] = {
      {5, "", 1, 1, 1},
      {5, "^", 1, 1, 1},
      {5, "vvvv", 1, 5, 5},
      {5, "vvvvv", 1, 5, 5},
      {5, "vvvv^", 1, 4, 4},
      {20, down12, 1, 13, 13},
      {20, down12 + "v", 2, 13, 14},
      {20, down19, 8, 13, 20},
      {20, down19 + "vvvvvv", 8, 13, 20},
      {20, down19 + std::string(12, '^'), 8, 1, 8},
      {20, down19 + std::string(13, '^'), 7, 1, 7},
      {20, std::string(13, 'P'), 2, 13, 14},  // the plain characters of the arrow keys' codes
      {20, std::string(13, 'P') + "H", 2, 12, 13},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteConfig(dir.path().string());
    for (int n = 3; n <= c.entries; ++n)
      WriteFile(dir / ("e" + std::string(n < 10 ? "0" : "") + std::to_string(n)), "");
    ASSERT_EQ(Browse(c.keys, dir.path().string()), std::nullopt);
    const int bar = BarScreenRow();
    EXPECT_EQ(entry_on(5), c.top) << c.entries << " " << c.keys;
    EXPECT_EQ(bar - 4, c.bar_row) << c.entries << " " << c.keys;
    EXPECT_EQ(entry_on(bar), c.current) << c.entries << " " << c.keys;
    const int shown = std::min(c.entries, 13);
    for (int r = 5; r < 5 + shown; ++r) EXPECT_EQ(entry_on(r), c.top + r - 5);
    // Past the last entry the window's rows are blank; past the thirteenth, the list box's frame is untouched.
    EXPECT_EQ(Listed(5 + shown), shown < 13 ? "" : StoredCells(18, 6, 73));
  }
}

TEST_F(Browser, PagesAndEndsMoveTheBarAsFarAsTheListGoes) {
  auto entry_on = [&](int row) {
    const std::string name = Listed(row);
    return name == "." ? 1 : name == ".." ? 2 : std::stoi(name.substr(1));
  };
  struct Case {
    int entries;
    std::string keys;
    int top, bar_row, current;
  };
  const Case cases[] = {
      {30, ">", 14, 1, 14},
      {30, "vvv>", 14, 4, 17},
      {30, ">>", 18, 10, 27},
      {30, ">>>", 18, 13, 30},
      {30, ">>>>", 18, 13, 30},
      {30, ">>><", 5, 13, 17},
      {30, ">>><<", 1, 4, 4},
      {30, "<", 1, 1, 1},
      {30, "}", 18, 13, 30},
      {30, "}^", 18, 12, 29},
      {30, "}v", 18, 13, 30},
      {30, "}{", 1, 1, 1},
      {30, "vvvvv{", 1, 1, 1},
      {20, ">", 8, 7, 14},
      {20, ">>", 8, 13, 20},
      {14, "}", 2, 13, 14},
      {13, "}", 1, 13, 13},
      {5, ">", 1, 5, 5},
      {5, "}<", 1, 1, 1},
      // The plain characters of the keys' codes.
      {30, "Q", 14, 1, 14},
      {30, "QQQI", 5, 13, 17},
      {30, "O", 18, 13, 30},
      {30, "OG", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, keys " + c.keys);
    TempDir dir;
    WriteConfig(dir.path().string());
    // File eNN, entry NN, is NN bytes long, so that the information box names the entry it shows; "." and
    // ".." show 0.
    for (int n = 3; n <= c.entries; ++n) {
      WriteFile(dir / ("e" + std::string(n < 10 ? "0" : "") + std::to_string(n)), std::string(size_t(n), 'x'));
    }
    ASSERT_EQ(Browse(c.keys, dir.path().string()), std::nullopt);
    const int bar = BarScreenRow();
    EXPECT_EQ(entry_on(5), c.top);
    EXPECT_EQ(bar - 4, c.bar_row);
    EXPECT_EQ(entry_on(bar), c.current);
    const int shown = std::min(c.entries, 13);
    for (int r = 5; r < 5 + shown; ++r) EXPECT_EQ(entry_on(r), c.top + r - 5);
    EXPECT_EQ(Value(19), c.current <= 2 ? "0" : std::to_string(c.current));
  }
}

TEST_F(Browser, DigitsTagFilesAndRowsTakeTheSectionColour) {
  fs::create_directory(pack / "ZIPS");
  WriteFile(pack / "LOGO.ANS", "logo");
  WriteFile(pack / "NFO.TXT", "nfo");

  EXPECT_EQ(Browse("vvv9"), std::nullopt);
  EXPECT_EQ(AttributeAt(6, 8), 0xFA);  // light green on bright white under the bar
  EXPECT_EQ(Value(22), "9 / NINE");

  EXPECT_EQ(Browse("vvv9v"), std::nullopt);
  EXPECT_EQ(AttributeAt(6, 8), 0x0A);
  EXPECT_EQ(AttributeAt(6, 9), 0xF8);

  EXPECT_EQ(Browse("vvv9v2^"), std::nullopt);
  EXPECT_EQ(AttributeAt(6, 9), 0x02);
  EXPECT_EQ(Value(22), "9 / NINE");

  EXPECT_EQ(Browse("vvv90v"), std::nullopt);  // "0" untags
  EXPECT_EQ(AttributeAt(6, 8), 0x08);

  EXPECT_EQ(Browse("vv5"), std::nullopt);  // a directory takes no tag
  EXPECT_EQ(AttributeAt(6, 7), 0xF8);
  EXPECT_EQ(Value(22), "");

  // Enter on "." lists the directory again: the bar back on the first entry, every tag kept.
  EXPECT_EQ(Browse("vvv9v1^^^^\r"), std::nullopt);
  EXPECT_EQ(BarScreenRow(), 5);
  EXPECT_EQ(Attributes(8, 6, 6) + " " + Attributes(9, 6, 6), "0A 01");
}

TEST_F(Browser, EntersSubDirectoriesAndComesBack) {
  fs::create_directories(pack.path() / "ZIPS" / "OLD");
  for (const char* name : {"ZIPS/A.ANS", "LOGO.ANS", "NFO.TXT", "README"}) WriteFile(pack / name, "x");

  EXPECT_EQ(Browse("vv\r"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "OLD", "A.ANS"}));
  EXPECT_EQ(BarScreenRow(), 5);
  EXPECT_EQ(fs::current_path(), pack.path() / "ZIPS");

  EXPECT_EQ(Browse("vv\rv\r"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "ZIPS", "LOGO.ANS", "NFO.TXT", "README"}));
  EXPECT_EQ(BarScreenRow(), 5);
  EXPECT_EQ(fs::current_path(), pack.path());

  // The program ends in the directory it started from, whatever was browsed.
  EXPECT_EQ(Browse("vv\rvv\r\x1B"), 0);
  EXPECT_EQ(fs::current_path(), pack.path());
}

// Tags belong to the files: they outlast a change of directory and the run, and files that are gone lose theirs
// with a note on row 24 until the next key.
TEST_F(Browser, TagsLastAcrossDirectoriesAndRuns) {
  fs::create_directory(pack / "ZIPS");
  WriteFile(pack / "LOGO.ANS", "logo");
  WriteFile(pack / "ZIPS/A.ANS", "a");

  // LOGO.ANS into 9, into ZIPS, A.ANS into 2, back up by "..".
  EXPECT_EQ(Browse("vvv9^\rvv2^\r"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "ZIPS", "LOGO.ANS"}));
  EXPECT_EQ(AttributeAt(6, 8), 0x0A);
  EXPECT_EQ(test_support::ReadFile(pack / "VELDRIX.TAG"), "9\tLOGO.ANS\n2\tZIPS/A.ANS\n");

  EXPECT_EQ(Browse("vv\r"), std::nullopt);  // a new run
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "A.ANS"}));
  EXPECT_EQ(AttributeAt(6, 7), 0x02);
  EXPECT_EQ(Cells(24, 1, 80), "");

  fs::remove(pack / "ZIPS/A.ANS");
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(Cells(24, 1, 80), "dropped 1 tags of files that are gone..");
  EXPECT_EQ(Attributes(24, 1, 1), "07");
  EXPECT_EQ(test_support::ReadFile(pack / "VELDRIX.TAG"), "9\tLOGO.ANS\n");
  EXPECT_EQ(Browse("v"), std::nullopt);
  EXPECT_EQ(Cells(24, 1, 80), "");
  EXPECT_EQ(AttributeAt(6, 8), 0x0A);
}

// F8, or "B", asks on row 24; only a plain "y" or "Y" clears, in every directory.
TEST_F(Browser, F8ClearsEveryTagAfterAYes) {
  fs::create_directory(pack / "ZIPS");
  WriteFile(pack / "LOGO.ANS", "logo");
  WriteFile(pack / "ZIPS/A.ANS", "a");
  ASSERT_EQ(Browse("vv\rvv3^\rvvv9"), std::nullopt);

  EXPECT_EQ(Browse("!"), std::nullopt);
  EXPECT_EQ(Cells(24, 1, 80), "clear every tag, in every directory: y/n");
  for (const char* no : {"!n", "B#", "!\r", "!v"}) {
    SCOPED_TRACE(no);
    EXPECT_EQ(Browse(no), std::nullopt);
    EXPECT_EQ(Cells(24, 1, 80), "");
    EXPECT_EQ(test_support::ReadFile(pack / "VELDRIX.TAG"), "9\tLOGO.ANS\n3\tZIPS/A.ANS\n");
  }
  for (const char* yes : {"!y", "BY"}) {
    SCOPED_TRACE(yes);
    EXPECT_EQ(Browse(std::string("vvv9") + yes), std::nullopt);
    EXPECT_EQ(AttributeAt(6, 8), 0xF8);
    EXPECT_FALSE(fs::exists(pack / "VELDRIX.TAG"));
  }
  EXPECT_EQ(Browse("vv\r"), std::nullopt);
  EXPECT_EQ(AttributeAt(6, 7), 0x08);
}

TEST_F(Browser, NamesAndTitlesAreShownAsGlyphs) {
  const std::string long_name = std::string(70, 'L') + "ong.ans";
  WriteFile(pack / long_name, "");
  WriteFile(pack / "\xC3\xA9t\xC3\xA9.ans", "");               // UTF-8: shown in code page 437
  WriteFile(pack / "\x82t\x82.bin", "");                       // not UTF-8: each byte its own glyph
  WriteFile(pack / "smile\xE2\x98\xBA \xE9\x9B\xAA.ans", "");  // one glyph the code page has, one it has not
  WriteFile(pack / "a\rb\x07|07.ans", test_support::WithSauce("x", "a\r\n\b\x07|15 title", "|08au\x1B[2Jthor"));

  EXPECT_EQ(Browse("vvv"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", long_name.substr(0, 68), "a\rb\x07|07.ans",
                                                "smile\x01 ?.ans", "\x82t\x82.bin", "\x82t\x82.ans"}));
  EXPECT_EQ(vga().Visible(73, 6).character, kFrame);
  EXPECT_EQ(Cells(20, 22, 56), "a\r\n\b\x07|15 title");
  EXPECT_EQ(Cells(21, 22, 41), "|08au\x1B[2Jthor");
  EXPECT_EQ(std::count(display().notices.begin(), display().notices.end(), platform::ConsoleEvent::kBell), 0);
}

TEST_F(Browser, AnEmptyCatalogueShowsAnEmptyWindow) {
  const std::string locked = pack / "locked";
  fs::create_directory(locked);
  WriteConfig(locked);
  chmod(locked.c_str(), 0311);  // may be entered, not listed
  const int result = test_support::RunUnprivileged([&] {
    // F1 opens the configuration screen and its Esc closes it; F10 likewise.
    if (Browse("\r5v^;\x1B", locked) != std::nullopt) return 1;
    if (!Window().empty() || BarScreenRow() != 0) return 2;
    for (int r = 19; r <= 22; ++r) {
      if (!Value(r).empty()) return 3;
    }
    return Browse("\r5;\x1B\x1B", locked) == 0 ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(Browser, ADirectoryThatCannotBeEnteredOrListedLeavesAllAsItWas) {
  fs::create_directory(pack / "noenter");
  fs::create_directory(pack / "nolist");
  WriteFile(pack / "A.ANS", "x");
  chmod((pack / "noenter").c_str(), 0644);
  chmod((pack / "nolist").c_str(), 0311);
  const int result = test_support::RunUnprivileged([&] {
    if (Browse("vvvv9^^\rv\r") != std::nullopt) return 1;
    if (Window() != std::vector<std::string>{".", "..", "noenter", "nolist", "A.ANS"}) return 2;
    if (BarScreenRow() != 8 || AttributeAt(6, 9) != 0x0A) return 3;  // the tag is still there
    return fs::current_path() == pack.path() ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
}

// A directory removed from outside while it is listed: the next key that reads it (Enter on ".", a tag, ...)
// lists the nearest directory on its path that is still there instead, says so on row 24, and does nothing
// else; a tag never lands on a file of that name elsewhere. The start directory is no different.
TEST_F(Browser, ARemovedDirectoryGivesWayToTheNearestParentStillThere) {
  WriteFile(pack / "B.ANS", "b");
  struct Case {
    const char* keys;  // from the start directory
    const char* removed;
    std::vector<std::string> listed;
    fs::path now_in;
  };
  const std::vector<Case> cases = {
      {"vv\rvv\r|\r", "START/ZIPS", {".", "..", "A.ANS"}, pack / "START"},
      {"vv\rvv\r|\r", "START/ZIPS/OLD", {".", ".."}, pack / "START/ZIPS"},
      {"vv\rvv\r|v\r", "START/ZIPS", {".", "..", "A.ANS"}, pack / "START"},  // Enter on ".."
      {"vv\rvv\r|vvv9", "START/ZIPS", {".", "..", "A.ANS"}, pack / "START"},
      {"|\r", "START", {".", "..", "B.ANS"}, pack.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" with ") + c.removed + " removed");
    fs::create_directories(pack / "START/ZIPS/OLD");
    WriteConfig(pack / "START");
    WriteFile(pack / "START/ZIPS/OLD/A.ANS", "a");
    WriteFile(pack / "START/A.ANS", "a");
    EXPECT_EQ(Browse(c.keys, pack / "START", [&] { fs::remove_all(pack / c.removed); }), std::nullopt);
    EXPECT_EQ(Window(), c.listed);
    EXPECT_EQ(BarScreenRow(), 5);
    EXPECT_EQ(Row(24), "the directory listed was removed: up to " + c.now_in.string() + "..");
    EXPECT_EQ(fs::current_path(), c.now_in);
    EXPECT_FALSE(fs::exists(pack / "START/VELDRIX.TAG"));
  }
}

// The start directory removed while veldrix runs: the browser goes up to its parent, whose files are tagged
// and packed by their paths from there; a tag that cannot be saved holds for the run, and row 24 says so.
TEST_F(Browser, TagsOutlastTheStartDirectoryAndSayTheyAreNotSaved) {
  fs::create_directory(pack / "START");
  WriteConfig(pack / "START");
  WriteFile(pack / "B.ANS", "b");
  EXPECT_EQ(Browse("|\rvv9", pack / "START", [&] { fs::remove_all(pack / "START"); }), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "B.ANS"}));
  EXPECT_EQ(Value(22), "9 / NINE");
  EXPECT_EQ(Row(24), "could not save veldrix.tag, kept for this run: no such file or directory..");
  ASSERT_EQ(session.tags.All().size(), 1u);
  EXPECT_EQ(session.tags.HostPath(session.tags.All().begin()->first), pack / "B.ANS");
}

// A pack's own tag file naming files outside it loses those lines, said apart from the files that are gone; a
// file the user tags above the start directory holds its tag for the run only, and row 24 says so.
TEST_F(Browser, TagsOfFilesOutsideTheStartDirectoryAreNeverSaved) {
  fs::create_directory(pack / "START");
  WriteConfig(pack / "START");
  WriteFile(pack / "B.ANS", "b");
  WriteFile(pack / "START/A.ANS", "a");
  fs::create_symlink(pack / "B.ANS", pack / "START/LINK.ANS");
  WriteFile(pack / "START/VELDRIX.TAG", "1\tA.ANS\r\n2\t../B.ANS\r\n3\tLINK.ANS\r\n4\tGONE.ANS\r\n");
  EXPECT_EQ(Browse("", pack / "START"), std::nullopt);
  EXPECT_EQ(Cells(24, 1, 80), "dropped 1 tags of files that are gone, 2 outside this directory..");
  EXPECT_EQ(test_support::ReadFile(pack / "START/VELDRIX.TAG"), "1\tA.ANS\n");

  const std::string run_only = "kept for this run only: the file lies outside the start directory..";
  EXPECT_EQ(Browse("vvv9", pack / "START"), std::nullopt);
  EXPECT_EQ(Listed(BarScreenRow()), "LINK.ANS");
  EXPECT_EQ(Cells(24, 1, 80), run_only);
  EXPECT_EQ(Browse("v\rvvv8", pack / "START"), std::nullopt);
  EXPECT_EQ(Listed(BarScreenRow()), "B.ANS");
  EXPECT_EQ(Cells(24, 1, 80), run_only);
  EXPECT_EQ(session.tags.All(), (tag_store::Tags{{"../B.ANS", 8}, {"A.ANS", 1}}));
  EXPECT_EQ(test_support::ReadFile(pack / "START/VELDRIX.TAG"), "1\tA.ANS\n");
}

// An archive is entered as a directory is, whatever its name: its folders, its files with their SAUCE, and
// ".." back out to the bar on the archive; its members tagged by their paths through it.
TEST_F(Browser, EntersArchivesByTheirBytesAndComesBackToThem) {
  for (int n = 0; n < 14; ++n) WriteFile(pack / ("A" + std::to_string(n + 10) + ".ANS"), "x");
  test_support::WriteArchive(pack / "PACK.DAT", {{"LOGOS/L1.ANS", "l1"},
                                                 {"ZED.ANS", test_support::WithSauce("zed", "zed title", "zed author")},
                                                 {"INNER.ZIP", test_support::ReadFile(pack / "A10.ANS")}});
  // Entry 17, off the first page.
  const std::string to_archive = std::string(16, 'v');

  EXPECT_EQ(Browse(to_archive + "\r"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "LOGOS", "ZED.ANS", "INNER.ZIP"}));
  EXPECT_EQ(fs::current_path(), pack.path());
  EXPECT_EQ(Browse(to_archive + "\rvvv7"), std::nullopt);
  EXPECT_EQ(Value(19), "132");
  EXPECT_EQ(Value(20), "zed title");
  EXPECT_EQ(Value(21), "zed author");
  EXPECT_EQ(Value(22), "7 / SEVEN");
  EXPECT_EQ(test_support::ReadFile(pack / "VELDRIX.TAG"), "7\tPACK.DAT/ZED.ANS\n");

  // Into a folder, up to the archive's root, and out: the bar on the archive, where it was.
  EXPECT_EQ(Browse(to_archive + "\rvv\rv\r"), std::nullopt);
  EXPECT_EQ(Window(), (std::vector<std::string>{".", "..", "LOGOS", "ZED.ANS", "INNER.ZIP"}));
  EXPECT_EQ(Browse(to_archive + "\rv\r"), std::nullopt);
  EXPECT_EQ(Listed(BarScreenRow()), "PACK.DAT");
  EXPECT_EQ(BarScreenRow(), 17);
  EXPECT_EQ(Listed(5), "A12.ANS");
  // The tag is there at the next run, inside the archive.
  EXPECT_EQ(Browse(to_archive + "\rvvv"), std::nullopt);
  EXPECT_EQ(Value(22), "7 / SEVEN");
}

// Each folder of an archive lists all of its files, entered from whichever row it is on, its name short or
// long, one inside another.
TEST_F(Browser, EveryFolderOfAnArchiveListsAllItsFiles) {
  const std::string acid = "ACiD-Productions-1996";
  const std::string fonts = "FONTS-AND-LOGOS-OF-THE-YEAR";
  std::vector<test_support::StoredMember> members;
  std::vector<std::vector<std::string>> windows;
  for (const std::string& folder : {std::string("x"), std::string("y"), std::string("z"), acid, acid + "/" + fonts}) {
    windows.push_back({".", ".."});
    if (folder == acid) windows.back().push_back(fonts);
    for (int k = 0; k < 6; ++k) {
      const std::string name = std::string(1, char(std::toupper(folder[0]))) + std::to_string(k) + ".ANS";
      members.push_back({folder + "/" + name, name});
      windows.back().push_back(name);
    }
  }
  for (const char* format : {"zip", "7zip", "ustar"}) {
    TempDir dir;
    WriteConfig(dir.path().string());
    test_support::WriteArchive(dir / "PACK.ZIP", members, format);
    // The archive is entry 3, its folders entries 3 to 6, the folder inside the last one its entry 3.
    for (size_t k = 0; k < windows.size(); ++k) {
      const std::string keys = "vv\r" + (k < 4 ? std::string(k + 2, 'v') + "\r" : "vvvvv\rvv\r");
      SCOPED_TRACE(std::string(format) + " keys " + keys);
      ASSERT_EQ(Browse(keys, dir.path().string()), std::nullopt);
      EXPECT_EQ(Window(), windows[k]);
      EXPECT_EQ(Cells(24, 1, 80), "");
    }
  }
}

// Hostile archives are the normal case: each says what is wrong on row 24 until the next key, and the
// browser stays where it was and goes on working.
TEST_F(Browser, HostileArchivesSayWhatIsWrongAndLeaveTheBrowserWorking) {
  const std::string zip = pack / "Z.ZIP";
  test_support::WriteArchive(zip, {{"A.ANS", std::string(6000, 'a')}, {"B.ANS", "b"}});
  const std::string good = test_support::ReadFile(zip);
  test_support::WriteArchive(zip, {{"SECRET.ANS", "s"}}, "zip", "", "zip:encryption=zipcrypt", "pw");
  const std::string locked = test_support::ReadFile(zip);
  struct Case {
    std::string name;
    std::vector<test_support::StoredMember> members;
    std::string bytes;  // instead of the members
    std::string keys;   // after the archive is entered
    std::string message;
    std::vector<std::string> window;
  };
  const std::vector<Case> cases = {
      {"CUT.ZIP",
       {},
       good.substr(0, good.size() / 2),
       "",
       "CUT.ZIP cannot be listed: Truncated ZIP end-of-file record..",
       {".", "..", "CUT.ZIP"}},
      {"LOCKED.ZIP", {}, locked, "vv\r", "SECRET.ANS is encrypted: it needs a password..", {".", "..", "SECRET.ANS"}},
      // 2 GiB declared, a few KB held: read no further than they go, then found out.
      {"HUGE.ZIP",
       {},
       test_support::WithDeclaredSize(good, 0x80000000u),
       "vv\r",
       "A.ANS cannot be read: ZIP uncompressed data is wrong size (read 6000, expected 2",
       {".", "..", "A.ANS", "B.ANS"}},
      {"ODD.ZIP",
       {},
       test_support::WithMethod(good, 77),
       "vv\r",
       "A.ANS cannot be read: Unsupported ZIP compression method (77: ?\?)..",
       {".", "..", "A.ANS", "B.ANS"}},
      {"IN.ZIP",
       {{"INNER.ZIP", good}},
       "",
       "vv\r",
       "INNER.ZIP is an archive inside an archive: it is not entered..",
       {".", "..", "INNER.ZIP"}},
      {"NAMES.ZIP", {{"../../x", "1"}, {"/abs/y", "2"}, {"..\\..\\z", "3"}}, "", "", "", {".", "..", "abs", "x", "z"}},
      // A name too long for the row is cut at its end, the key help below left alone.
      {"LONG.ZIP",
       {{std::string(100, 'N') + ".ZIP", good}},
       "",
       "vv\r",
       std::string(80, 'N'),
       {".", "..", std::string(68, 'N')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteConfig(dir.path().string());
    if (c.bytes.empty()) {
      test_support::WriteArchive(dir / c.name, c.members);
    } else {
      WriteFile(dir / c.name, c.bytes);
    }
    EXPECT_EQ(Browse("vv\r" + c.keys, dir.path().string()), std::nullopt);
    EXPECT_EQ(Cells(24, 1, 80), c.message);
    EXPECT_EQ(AttributeAt(1, 24), 0x07);
    EXPECT_EQ(Cells(25, 1, 10), "  [0..9] t");
    EXPECT_EQ(Window(), c.window);
    // The next key clears the message and moves the bar as ever.
    const int bar = BarScreenRow();
    EXPECT_EQ(Browse("vv\r" + c.keys + (bar > 5 ? "^" : "v"), dir.path().string()), std::nullopt);
    EXPECT_EQ(Cells(24, 1, 80), "");
    EXPECT_EQ(BarScreenRow(), bar > 5 ? bar - 1 : bar + 1);
  }
}

}  // namespace
}  // namespace browser
