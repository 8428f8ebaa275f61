/*
 * Plays scripted keys to the SAUCE editor on a headless machine, then checks the screen, the
 * result and the files on disk. A test queues its keys first and only then runs the editor, which
 * takes them as it asks for input. If the script runs out while the editor waits, an exception
 * ends the run and leaves the form on the screen to be read; otherwise the editor returns a result
 * and the screen beneath must be back.
 */
#include "sauce_editor/sauce_editor.hpp"

#include "archive/libarchive_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/text_console.hpp"
#include "picture/sauce.hpp"
#include "platform/keyboard.hpp"
#include "support/headless_machine.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace sauce_editor {
namespace {

namespace fs = std::filesystem;
namespace scan = platform::scan;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr uint8_t kF8Scan = 0x42;

class SauceEditor : public test_support::HeadlessMachine {
 protected:
  // Puts known text on the screen and keeps a copy of its bytes, which ScreenBack later compares
  // with the screen to see that the editor restored it.
  SauceEditor() {
    text_console::SetCurrentAttribute(0x1E);
    text_console::WriteText("the screen under it");
    std::copy(text_console::Screen().begin(), text_console::Screen().end(), under.begin());
  }

  void Down(int times) {
    for (int i = 0; i < times; ++i) display().PressScan(scan::kDown);
  }
  void Enter() { display().Press({13, scan::kEnter}); }
  void Esc() { display().Press({27, scan::kEsc}); }
  void Backspace(int times) {
    for (int i = 0; i < times; ++i) display().Press({8, scan::kBackspace});
  }
  // The cells' bytes from `first` to `last` of a row, trailing blanks cut.
  std::string Cells(int row, int first, int last) {
    // Rows and columns count from 1 here and from 0 in Visible, and both ends are included. For an
    // all-blank range find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text is
    // erased, leaving an empty string.
    std::string text;
    for (int c = first; c <= last; ++c) text += static_cast<char>(vga().Visible(c - 1, row - 1).character);
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  // A field's value, and the message line.
  std::string Value(int row) { return Cells(row, 22, 77); }
  std::string Message() { return Cells(23, 6, 77); }

  // Runs the editor over the script; the result, or nothing when it still waited for a key.
  std::optional<Result> Edit(const std::string& path) {
    // Running out of keys is an expected ending, so it becomes an empty optional. Tests use that
    // to look at the form before anything is saved.
    try {
      archive_reader::Libarchive archives;
      return EditFile(path, fs::path(path).filename().string(), archives);
    } catch (const display::HeadlessScriptEnded&) {
      return std::nullopt;
    }
  }
  std::optional<sauce::SauceRecord> Record(const std::string& path) {
    // Reads the file again from disk, so the checks see what was really written and not the
    // editor's own state.
    const std::string bytes = ReadFile(path);
    return sauce::ReadSauceRecord({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  bool ScreenBack() { return std::equal(under.begin(), under.end(), text_console::Screen().begin()); }

  test_support::TempDir dir;
  std::array<uint8_t, platform::kScreenBytes> under{};
};

// Enter steps a choice to its next value; each lands in the record's flags or font.
TEST_F(SauceEditor, ChoicesStepThroughTheirValues) {
  const std::string path = dir / "PIC.ANS";
  WriteFile(path, "art\x1A" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 80, 0x01));
  // Rows: title 3, author, group, date, width 7, iCE colours 8, letter spacing 9, aspect 10, font 11, file time
  // 12; comments from 14 (one empty line), save 21.
  Down(5);
  Enter();  // iCE colours: off
  Down(1);
  Enter();
  Enter();  // letter spacing: 9 pixels
  Down(1);
  Enter();  // aspect: stretched
  Down(1);
  Enter();
  Enter();  // font: the second name known
  // From the font, row 11, the three steps are file time, the empty comment line and save. No
  // Enter follows, so the run stops there with nothing written.
  Down(3);
  std::optional<Result> script = Edit(path);
  ASSERT_FALSE(script) << "waits for the save";
  EXPECT_EQ(Value(8), "off: blinking");
  EXPECT_EQ(Value(9), "9 pixels");
  EXPECT_EQ(Value(10), "stretched as a CRT shows it");
  EXPECT_EQ(Value(11), std::string(sauce::NamedFonts()[1].name));
  // Columns 4 to 78 are 75 cells: 0xFE in the first, 73 blanks, and 0xB3 in the last.
  EXPECT_EQ(Cells(14, 4, 78), "\xFE" + std::string(73, ' ') + "\xB3");
}

TEST_F(SauceEditor, SavedChoicesAndCommentsAreInTheRecord) {
  const std::string path = dir / "PIC.ANS";
  WriteFile(path, "art\x1A" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 80, 0x01));
  Down(5);
  Enter();
  Down(1);
  Enter();
  Enter();
  Down(1);
  Enter();
  Down(1);
  Enter();
  // Two steps from the font pass the file time and reach the first comment line. Once it holds
  // text, another empty line follows it, so save is again two steps away; that empty line is not
  // counted in the record's comments.
  Down(2);
  Enter();
  display().Type("a new comment");
  Enter();
  Down(2);  // the next empty line, then save
  Enter();
  const std::optional<Result> done = Edit(path);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->written);
  EXPECT_TRUE(ScreenBack());
  const std::optional<sauce::SauceRecord> r = Record(path);
  ASSERT_TRUE(r);
  const sauce::Flags f = sauce::DecodeFlags(r->flags);
  EXPECT_FALSE(f.ice_colours);
  EXPECT_EQ(f.letter_spacing, sauce::LetterSpacing::kNine);
  EXPECT_EQ(f.aspect, sauce::Aspect::kStretched);
  EXPECT_EQ(sauce::FontName(*r), sauce::NamedFonts()[0].name);
  EXPECT_EQ(r->comments, 1);
  // The comment block goes between the end-of-file byte and the record. The literal is split
  // because a hex escape takes as many hex digits as follow, and the C of COMNT would be read as
  // part of it.
  EXPECT_EQ(ReadFile(path).substr(0, 9),
            "art\x1A"
            "COMNT");
  EXPECT_EQ(sauce::FieldText(r->title), "t") << "a field not edited stays as it was";
}

TEST_F(SauceEditor, AWidthOutsideTheTypesRangeIsKeptAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* typed;
    const char* shown;  // the width after it
    const char* message;
  };
  // Neither file has a record, and both show 80 at first. For the binary file 161 fails as odd and
  // 600 as over 510; 12x fails as no number.
  const Case cases[] = {
      {"PIC.ANS", "art", "0", "80", "the width is 1 to 999: kept as it was.."},
      {"PIC.ANS", "art", "12x", "80", "the width is 1 to 999: kept as it was.."},
      {"PIC.ANS", "art", "132", "132", ""},
      {"PIC.BIN", std::string(160, 'b'), "161", "80", "the width is even, 2 to 510: kept as it was.."},
      {"PIC.BIN", std::string(160, 'b'), "600", "80", "the width is even, 2 to 510: kept as it was.."},
      {"PIC.BIN", std::string(160, 'b'), "160", "160", ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    WriteFile(path, c.bytes);
    Down(4);
    Enter();
    // Three backspaces clear the two digits of 80 with one to spare, so the typed text stands
    // alone.
    Backspace(3);
    display().Type(c.typed);
    Enter();
    ASSERT_FALSE(Edit(path)) << c.typed;
    EXPECT_EQ(Value(7), c.shown) << c.name << " " << c.typed;
    // Without a complaint the message line may hold other text, so only the opening words are
    // ruled out.
    EXPECT_EQ(Message().starts_with("the width"), *c.message != '\0') << c.typed;
    if (*c.message != '\0') {
      EXPECT_EQ(Message(), c.message) << c.typed;
    }
    EXPECT_EQ(ReadFile(path), c.bytes) << "nothing is written before the save";
    // The loop runs the editor several times in one test, so the machine is installed again before
    // the next script is queued.
    Install(platform::XmsDriver::kDefaultFreeKb);
  }
}

TEST_F(SauceEditor, F8AsksAndRemovesTheRecordWithTheTimeOfNowWhenAsked) {
  const std::string path = dir / "PIC.ANS";
  WriteFile(path, test_support::WithSauce("art", "title", "author"));
  // UTIME_OMIT leaves the access time alone; only the modification time is set back, so that the
  // later check can tell a new time from the old one.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {946'684'800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  // Nine steps from row 3 reach row 12, the file time. It must be chosen before F8, since the
  // answer y finishes the edit.
  Down(9);
  Enter();  // file time: now
  display().PressScan(kF8Scan);
  display().PressChar('y');
  const std::optional<Result> done = Edit(path);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->written);
  EXPECT_EQ(ReadFile(path), "art");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 946'684'800);
  EXPECT_TRUE(ScreenBack());
}

TEST_F(SauceEditor, AFileThatCannotBeReadDoesNotOpenTheEditor) {
  const std::optional<Result> r = Edit(dir / "GONE.ANS");
  // The script is empty, so a form waiting for a key would have given no result. Having one shows
  // that the editor returned before asking for input.
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->written);
  // The 24 characters are the 15 of the fixed words and the first 9 of the path; the rest of the
  // message is left unchecked.
  EXPECT_EQ(r->message.substr(0, 24), "could not open " + (dir / "GONE.ANS").substr(0, 9));
  EXPECT_TRUE(ScreenBack());
}

// Many files: only the fields typed change; a file that cannot be written is told and the others are written.
TEST_F(SauceEditor, ManyFilesGetTheFieldsTyped) {
  const std::string a = dir / "A.ANS", b = dir / "B.ANS", gone = dir / "GONE.ANS";
  WriteFile(a, test_support::WithSauce("a art", "alpha", "first"));
  WriteFile(b, "b art");
  // One step down reaches the group here, while in the form for a single file it reaches the
  // author.
  Down(1);
  Enter();
  display().Type("the group");
  Enter();
  Down(3);
  Enter();
  try {
    archive_reader::Libarchive archives;
    // The missing file stands between the two good ones, so B.ANS is written only if the failure
    // does not stop the loop. The editor must then stay open to show the message, so returning
    // normally counts as a failure.
    EditFiles({a, gone, b}, "section 1: 3 tagged files", archives);
    ADD_FAILURE() << "closed with a file not written";
  } catch (const display::HeadlessScriptEnded&) {
  }
  EXPECT_EQ(Message(), "1 not written: could not open GONE.ANS: no such file or directory..");
  const std::optional<sauce::SauceRecord> ra = Record(a), rb = Record(b);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(sauce::FieldText(ra->group), "the group");
  EXPECT_EQ(sauce::FieldText(ra->author), "first");
  EXPECT_EQ(sauce::FieldText(ra->title), "alpha");
  // B.ANS had no record, so it gets a new one holding the typed group and an empty author, after
  // its unchanged art and an end-of-file byte.
  EXPECT_EQ(sauce::FieldText(rb->group), "the group");
  EXPECT_EQ(sauce::FieldText(rb->author), "");
  EXPECT_EQ(ReadFile(b).substr(0, 6), "b art\x1A");
}

}  // namespace
}  // namespace sauce_editor
