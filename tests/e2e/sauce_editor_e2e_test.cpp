// The SAUCE editor in a real terminal: opened from the browser's F2 panel with Enter, a field edited and saved,
// the browser showing the new title at once and the picture's bytes as they were; a record removed with F8; the
// packager's F2 over a section's tagged files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "picture/sauce.hpp"
#include "support/archive_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using test_support::ReadFile;
using test_support::WriteFile;

using SauceEditorE2e = e2e::VeldrixTest;

// The same white marks two things: the background of the browser's bar, and the foreground of the
// editor's marker on the selected field.
constexpr e2e::Rgb kBarWhite{0xFF, 0xFF, 0xFF};
constexpr e2e::Rgb kDarkGrey{0x55, 0x55, 0x55};

// The bar is found by its background in column 6 of the list's rows, 5 to 17. 0 means no bar was
// seen; as no row is 0, a wait for a given row simply goes on.
int BarRow(const PtySession& s) {
  for (int row = 5; row <= 17; ++row) {
    if (s.Cell(6, row).bg == kBarWhite) return row;
  }
  return 0;
}

// Sends the keys without waiting for the screen, so a caller that depends on the result waits for
// it afterwards.
void Press(PtySession& s, Key key, int times) {
  for (int k = 0; k < times; ++k) s.SendKey(key);
}

std::optional<sauce::SauceRecord> RecordOf(const std::string& bytes) {
  return sauce::ReadSauceRecord({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Nanoseconds, so that a rewrite within the same second still shows as a different time. EXPECT
// rather than ASSERT, because gtest's ASSERT returns void and this function returns a value.
int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void SetOldTime(const std::string& path) {
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time, set to the start of the year 2000 in UTC. A file written during the test cannot get that
  // time by chance.
  const timespec times[2] = {{0, UTIME_OMIT}, {946'684'800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// True for the editor of a single file, whose first field is the title. The packager's panel
// starts with "author:" in the same place, so its test waits for that instead.
bool EditorOpen(const PtySession& p) { return Cells(p, 3, 6, 12) == "title:"; }
// The F2 panel and the editor both have their top left corner at column 3, row 2, so this holds
// when neither is on the screen.
bool PanelGone(const PtySession& p) { return p.Cell(3, 2).text != "┌"; }

// The browser's bar on the entry of `row`, F2, then Enter: the editor on its file.
void OpenEditor(PtySession& s, int row) {
  // Counts from the top of the list, so the bar must still be on row 5 when this is called: row 8
  // takes 3 presses, row 9 takes 4.
  Press(s, Key::kDown, row - 5);
  // F2 acts on the entry under the bar, so the bar must be seen on its row first. A failed ASSERT
  // here leaves this helper, not the test that called it.
  ASSERT_TRUE(s.WaitFor([row](const PtySession& p) { return BarRow(p) == row; })) << s.Describe();
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(3, 2).text == "┌"; })) << s.Describe();
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor(EditorOpen)) << s.Describe();
}

TEST_F(SauceEditorE2e, TheTitleEditedAndSavedShowsInTheBrowserAndThePictureStaysAsItWas) {
  std::string record = test_support::SauceRecordBytes("morlex logo", "vhx", 1);
  // Byte 90 is the low byte of the record's file size. It says 4 while the art has 12 bytes, so
  // the size checked after saving must have been worked out anew, not copied.
  record[90] = 4;
  const std::string art = "\x1B[1;31mart\r\n";
  std::string comment = "first comment";
  // A SAUCE comment line takes 64 bytes, padded with spaces; the block stands between the
  // end-of-file character and the record.
  comment.resize(64, ' ');
  WriteFile(pack / "ART.ANS", art + '\x1A' + "COMNT" + comment + record);
  SetOldTime(pack / "ART.ANS");
  const int64_t old_time = ModifiedNs(pack / "ART.ANS");

  PtySession s(Options());
  WaitStarted(s);
  OpenEditor(s, 8);
  // The frame is 76 cells wide, columns 3 to 78. The corner, the name and its spaces take 10
  // cells, 65 dashes bring that to 75, and the right corner is added below. The bottom is a
  // corner, 74 dashes and a corner.
  std::string top = "┌ ART.ANS ", bottom = "└";
  for (int i = 9; i < 74; ++i) top += "─";
  for (int i = 0; i < 74; ++i) bottom += "─";
  auto row = [](std::string_view text) {
    std::string line = "│" + std::string(text);
    // Counted in cells: each glyph past ASCII is one.
    size_t cells = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "■" counts once for its
    // three bytes. With the left border "■ group:" makes 9 cells and gets 66 spaces. The text must
    // fit in 74 cells, or the unsigned subtraction below wraps.
    for (const char c : line) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return line + std::string(75 - cells, ' ') + "│";
  };
  const std::vector<std::string> editor = {
      top + "┐",
      row("■ title:          morlex logo"),
      row("■ author:         vhx"),
      row("■ group:"),
      row("■ date:           19980815"),
      row("■ width:          0"),
      row("■ iCE colours:    off: blinking"),
      row("■ letter spacing: none given"),
      row("■ aspect:         none given"),
      row("■ font:           none given"),
      row("■ file time:      kept as it is"),
      row("  comments:       1 line"),
      row("■ first comment"),
      row("■"),
      row(""),
      row(""),
      row(""),
      row(""),
      row(""),
      row("■ save"),
      row("■ leave unchanged"),
      row("  [enter] edit  [f8] remove the record  [esc] leave unchanged"),
      bottom + "┘",
  };
  // Rows 2 to 24 are the 23 lines expected above, borders included.
  auto shown = [](const PtySession& p) {
    std::vector<std::string> rows;
    for (int r = 2; r <= 24; ++r) rows.push_back(Cells(p, r, 3, 78));
    return rows;
  };
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return shown(p) == editor; })) << s.Describe();
  EXPECT_EQ(s.Cell(4, 3).fg, kBarWhite) << "the marker on the title";
  EXPECT_EQ(s.Cell(4, 4).fg, kDarkGrey);
  s.SendKey(Key::kEnter);
  // "morlex logo" has 11 characters, so this empties the field before the new title is typed.
  Press(s, Key::kBackspace, 11);
  s.SendText("NEW TITLE");
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 3, 22, 56) == "NEW TITLE"; })) << s.Describe();
  // From the title to save: nine steps to the file time, two over the comment lines, one to save.
  // The "comments:" line has no marker and is not a stop. Save is on row 21, where the next wait
  // looks for the white marker.
  Press(s, Key::kDown, 12);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(4, 21).fg == kBarWhite; })) << s.Describe();
  s.SendKey(Key::kEnter);
  // Row 20 is blank inside the editor, so the title found there comes from the browser's own
  // description of the file.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 20, 22, 56) == "NEW TITLE"; })) << s.Describe();
  EXPECT_TRUE(PanelGone(s));

  const std::string written = ReadFile(pack / "ART.ANS");
  EXPECT_EQ(written.substr(0, art.size() + 1), art + '\x1A');
  const std::optional<sauce::SauceRecord> r = RecordOf(written);
  ASSERT_TRUE(r);
  EXPECT_EQ(sauce::FieldText(r->title), "NEW TITLE");
  EXPECT_EQ(sauce::FieldText(r->author), "vhx");
  EXPECT_EQ(sauce::FileSize(*r), art.size());
  EXPECT_EQ(r->comments, 1);
  // 12 bytes of art, the end-of-file character, "COMNT", one comment line and the record: 210
  // bytes. A record appended after the old one, or a lost comment, would change the sum.
  EXPECT_EQ(written.size(), art.size() + 1 + 5 + 64 + 128);
  // The file time field was left at "kept as it is", so saving has to put the old time back after
  // writing.
  EXPECT_EQ(ModifiedNs(pack / "ART.ANS"), old_time);
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// Esc leaves the file as it was whatever was typed; a file without a record gets one; F8 removes one after its
// question; a member of an archive is not edited.
TEST_F(SauceEditorE2e, EscLeavesANewRecordIsMadeAndF8RemovesOne) {
  const std::string art = "plain art";
  WriteFile(pack / "PLAIN.ANS", art);
  test_support::WriteArchive(pack / "PACK.ZIP", {{"IN.ANS", test_support::WithSauce("in", "inside", "x")}});

  PtySession s(Options());
  WaitStarted(s);
  // ".", "..", "out", then PACK.ZIP and PLAIN.ANS.
  OpenEditor(s, 9);
  s.SendKey(Key::kEnter);
  s.SendText("DROPPED");
  s.SendKey(Key::kEnter);
  // The editor has taken the new title but nothing is saved yet, which is what makes the Esc that
  // follows a real test of leaving the file alone.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 3, 22, 56) == "DROPPED"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor(PanelGone)) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "PLAIN.ANS"), art);

  // The bar has stayed on PLAIN.ANS, so F2 and Enter reopen its editor without any moves.
  s.SendKey(Key::kF2);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor(EditorOpen)) << s.Describe();
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 23, 6, 77) == "no SAUCE record yet: save makes one..";
  })) << s.Describe();
  s.SendKey(Key::kEnter);
  s.SendText("FRESH");
  s.SendKey(Key::kEnter);
  // Three steps from the title, over author and group, to the date.
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  s.SendKey(Key::kEnter);
  Press(s, Key::kBackspace, 8);
  // Seven digits, one short of a full date, so the editor must refuse them and keep the field's
  // former value.
  s.SendText("2023021");
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 23, 6, 77) == "the date is a calendar date as CCYYMMDD: kept as it was..";
  })) << s.Describe();
  s.SendKey(Key::kEnter);
  Press(s, Key::kBackspace, 8);
  s.SendText("20230215");
  s.SendKey(Key::kEnter);
  // title, author, group, date, width, iCE colours, letter spacing, aspect, font, file time, one empty comment
  // line, then save.
  Press(s, Key::kDown, 8);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 20, 22, 56) == "FRESH"; })) << s.Describe();
  std::string written = ReadFile(pack / "PLAIN.ANS");
  EXPECT_EQ(written.substr(0, art.size() + 1), art + '\x1A');
  std::optional<sauce::SauceRecord> r = RecordOf(written);
  ASSERT_TRUE(r);
  EXPECT_EQ(sauce::FieldText(r->title), "FRESH");
  EXPECT_EQ(sauce::DateText(*r), "2023-02-15");
  EXPECT_EQ(sauce::FileSize(*r), art.size());
  // The empty comment line the editor offers is not stored as a comment.
  EXPECT_EQ(r->comments, 0);

  s.SendKey(Key::kF2);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor(EditorOpen)) << s.Describe();
  s.SendKey(Key::kF8);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 23, 6, 77) == "remove the SAUCE record: y/n"; }))
      << s.Describe();
  // The question is answered with no first: the key help comes back and the file must still hold
  // the record just saved.
  s.SendText("n");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 23, 6, 17) == "[enter] edit"; })) << s.Describe();
  EXPECT_EQ(ReadFile(pack / "PLAIN.ANS"), written);
  s.SendKey(Key::kF8);
  s.SendText("y");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return PanelGone(p) && Cells(p, 20, 22, 56).empty(); }))
      << s.Describe();
  // Removal takes the end-of-file character along with the record, leaving exactly the 9 bytes the
  // file began with.
  EXPECT_EQ(ReadFile(pack / "PLAIN.ANS"), art);

  // Into the archive: its member's panel opens, its editor does not.
  s.SendKey(Key::kUp);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 7, 6, 73) == "IN.ANS"; })) << s.Describe();
  // The list inside the archive starts again at row 5, and IN.ANS is on row 7, two steps down.
  s.SendKey(Key::kDown);
  s.SendKey(Key::kDown);
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(3, 2).text == "┌"; })) << s.Describe();
  s.SendKey(Key::kEnter);
  // The refusal appears on the browser's row 24 and the panel closes, so no editor is left waiting
  // for keys.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 24, 1, 80) == "inside an archive: extract it to edit its SAUCE..";
  })) << s.Describe();
  EXPECT_TRUE(PanelGone(s));
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// The packager's F2: the author, group and date of every tagged file of the section under the bar, an empty
// field changing nothing; the browser shows the new authors once the packager is left.
TEST_F(SauceEditorE2e, ThePackagersF2SetsTheFieldsOfASectionsFiles) {
  WriteFile(pack / "A.ANS", test_support::WithSauce("a art", "alpha", "someone"));
  // No record here, so setting the author has to create one, while A.ANS has one to be changed.
  WriteFile(pack / "B.BIN", std::string(160, 'b'));
  WriteFile(pack / "C.ANS", test_support::WithSauce("c art", "gamma", "other"));

  PtySession s(Options());
  WaitStarted(s);
  // ".", "..", "out", A.ANS, B.BIN, C.ANS: the first two into section 2, the third into 3.
  Press(s, Key::kDown, 3);
  s.SendText("2");
  s.SendKey(Key::kDown);
  s.SendText("2");
  s.SendKey(Key::kDown);
  s.SendText("3");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 22, 22, 24) == "3 /"; })) << s.Describe();
  s.SendText("D");
  ASSERT_TRUE(s.WaitForText("selecting sections to package")) << s.Describe();
  s.SendKey(Key::kDown);
  s.SendKey(Key::kF2);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 3, 6, 13) == "author:"; })) << s.Describe();
  // The title and the save line both count 2 files: A.ANS and B.BIN, without C.ANS from section 3.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 2, 3, 34) == "┌ section 2: 2 tagged files ────" && Cells(p, 21, 6, 30) == "save to 2 files";
  })) << s.Describe();
  s.SendKey(Key::kEnter);
  s.SendText("vhx");
  s.SendKey(Key::kEnter);
  // Four steps from the author to save. The fields passed on the way are not filled in.
  Press(s, Key::kDown, 4);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForText("selecting sections to package")) << s.Describe();
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 2, 3, 3) != "┌"; })) << s.Describe();
  s.SendKey(Key::kEsc);
  // The browser's bar is still on C.ANS, whose author is unchanged. One step up is B.BIN, which
  // had no author before, so "vhx" there shows that the browser has read the file again.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 21, 22, 41) == "other"; })) << s.Describe();
  s.SendKey(Key::kUp);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 21, 22, 41) == "vhx"; })) << s.Describe();

  for (const char* name : {"A.ANS", "B.BIN"}) {
    const std::optional<sauce::SauceRecord> r = RecordOf(ReadFile(pack / name));
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(sauce::FieldText(r->author), "vhx") << name;
  }
  // The title was not among the fields offered and must survive the change of author.
  EXPECT_EQ(sauce::FieldText(RecordOf(ReadFile(pack / "A.ANS"))->title), "alpha");
  // 161 is the 160 bytes of data and the end-of-file character put before the new record.
  EXPECT_EQ(ReadFile(pack / "B.BIN").substr(0, 161), std::string(160, 'b') + '\x1A');
  EXPECT_EQ(sauce::FieldText(RecordOf(ReadFile(pack / "C.ANS"))->author), "other");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace
