// The pack check's rules over real files in a temporary directory, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/libarchive_reader.hpp"
#include "pack_check/diz.hpp"
#include "pack_check/pack_check.hpp"
#include "support/archive_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace pack_check {
namespace {

// The findings for `files`, members read through the library the program loads as its module.
std::vector<Finding> Checked(const std::vector<Subject>& files) {
  // The reader is made anew for each call and lives until Check has returned.
  archive_reader::Libarchive archives;
  return Check(files, archives);
}

using test_support::TempDir;
using test_support::WriteFile;

// Puts `size` into the four bytes from offset 90, SAUCE's FileSize, lowest byte first: 320 is 140h
// and becomes 40h 01h 00h 00h. The record is a copy, so one base record serves many cases; it must
// be at least 94 bytes long.
std::string WithFileSize(std::string record, uint32_t size) {
  for (int i = 0; i < 4; ++i) record[size_t(90 + i)] = static_cast<char>(size >> (8 * i));
  return record;
}

// The rules found for one file of `bytes` named `name` in the pack, the pack's own left out.
std::vector<Rule> RulesOf(const TempDir& dir, const std::string& name, const std::string& bytes) {
  // The bytes always go to the same plain file and only the name told to the check varies, so
  // names with slashes, control bytes or empty parts need no such file on disk.
  WriteFile(dir / "file", bytes);
  std::vector<Rule> rules;
  for (const Finding& f : Checked({{name, name, dir / "file"}})) {
    // A pack of one file without a FILE_ID.DIZ always brings this finding, which would otherwise
    // have to stand in every row of the tables.
    if (f.rule != Rule::kNoDiz) rules.push_back(f.rule);
  }
  return rules;
}

TEST(PackCheck, NamesAreHeldToDosAndToPrintableBytes) {
  TempDir dir;
  // One byte of art, the 1Ah and a record whose size is right: the file itself gives no finding,
  // so what is found comes from its name.
  const std::string art = "a\x1A" + WithFileSize(test_support::SauceRecordBytes("t", "a"), 1);
  struct Case {
    std::string name;
    std::vector<Rule> rules;
  };
  // Up to eight characters, then at most one dot with one to three after it; lower case passes.
  // Folders are held to it too: LONGFOLDER has ten characters. A control byte breaks both rules
  // and is reported first, while the bytes of an accented letter break only the 8.3 rule.
  const Case cases[] = {
      {"A.ANS", {}},
      {"abcdefgh.ans", {}},
      {"NOEXT", {}},
      {"A~1$(@).{}", {}},
      {"SUB/A.ANS", {}},
      {"ABCDEFGHI.ANS", {Rule::kNot83}},
      {"A.ANSI", {Rule::kNot83}},
      {"A.B.ANS", {Rule::kNot83}},
      {"A.", {Rule::kNot83}},
      {".ANS", {Rule::kNot83}},
      {"A B.ANS", {Rule::kNot83}},
      {"caf\xC3\xA9.ans", {Rule::kNot83}},
      {"LONGFOLDER/A.ANS", {Rule::kNot83}},
      {"TAB\t.ANS", {Rule::kControlByte, Rule::kNot83}},
      {"DEL\x7F.ANS", {Rule::kControlByte, Rule::kNot83}},
  };
  for (const Case& c : cases) EXPECT_EQ(RulesOf(dir, c.name, art), c.rules) << c.name;
}

// FileSize counts the data without the 1Ah, the comment block and the record; in a format of cells a last 1Ah
// may be a cell's, so either count matches there.
TEST(PackCheck, FileSizeAndWholeRows) {
  TempDir dir;
  const std::string text = test_support::SauceRecordBytes("t", "a");
  // Data type 5 is BinaryText, whose file type holds half the width: 80 means 160 columns, and at
  // two bytes a cell a row is 320 bytes.
  const std::string bin160 = test_support::TypedRecord(text, 5, 80);
  // A comment block is its five-byte mark and 64 bytes for each line, here 69 bytes in all.
  const std::string comments = "COMNT" + std::string(64, 'c');
  std::string with_comments = text;
  // Offset 104 of the record holds the number of comment lines; without it the block would not be
  // known as one.
  with_comments[104] = 1;
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<Rule> rules;
  };
  // The size 3 + 70 wrongly counts the 1Ah and the 69 bytes of comments. With 319 bytes and a 1Ah,
  // the 1Ah may complete the row of 320, so both 319 and 320 pass. 480 bytes are one and a half
  // rows at 160 columns but three at 80, where a row is 160 bytes; 481 leave one over.
  const Case cases[] = {
      {"A.ANS", "abc\x1A" + WithFileSize(text, 3), {}},
      {"A.ANS", "abc" + WithFileSize(text, 3), {}},
      {"A.ANS", "abc\x1A" + WithFileSize(text, 4), {Rule::kFileSize}},
      {"A.ANS", "abc\x1A" + WithFileSize(text, 2), {Rule::kFileSize}},
      {"A.ANS", "abc\x1A" + comments + WithFileSize(with_comments, 3), {}},
      {"A.ANS", "abc\x1A" + comments + WithFileSize(with_comments, 3 + 70), {Rule::kFileSize}},
      {"A.BIN", std::string(320, '\x07') + WithFileSize(bin160, 320), {}},
      {"A.BIN", std::string(320, '\x07') + "\x1A" + WithFileSize(bin160, 320), {}},
      {"A.BIN", std::string(319, '\x07') + "\x1A" + WithFileSize(bin160, 320), {}},
      {"A.BIN", std::string(319, '\x07') + "\x1A" + WithFileSize(bin160, 319), {}},
      {"A.BIN", std::string(480, '\x07') + "\x1A" + WithFileSize(bin160, 480), {Rule::kPartialRow}},
      // Without a BinaryText record a BIN is 80 columns wide.
      {"A.BIN", std::string(480, '\x07') + "\x1A" + WithFileSize(text, 480), {}},
      {"A.BIN", std::string(481, '\x07'), {Rule::kNoSauce, Rule::kPartialRow}},
  };
  for (const Case& c : cases) EXPECT_EQ(RulesOf(dir, c.name, c.bytes), c.rules) << testing::PrintToString(c.bytes);
}

// An ANSI's text is held to its record's width, else 80; an erase to the row's end is no text.
TEST(PackCheck, AnAnsiWiderThanItsWidth) {
  TempDir dir;
  // Builds an ANSI whose record gives `width`, 0 for none stated, and the right size, so that the
  // width is all that can be found wrong.
  const auto sauced = [](const std::string& art, uint16_t width) {
    std::string record = test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, width);
    return art + "\x1A" + WithFileSize(record, static_cast<uint32_t>(art.size()));
  };
  struct Case {
    std::string art;
    uint16_t width;
    std::vector<Rule> rules;
  };
  // A cursor move counts once something is drawn after it: 79 columns to the right a glyph lands
  // in column 80 and fits, 80 to the right it lands in column 81 and does not. The byte 01h is
  // drawn as a glyph here. A record's width can also be narrower than 80: 50 characters are too
  // many for 40.
  const Case cases[] = {
      {std::string(80, 'x') + "\r\n", 0, {}},
      {std::string(81, 'x') + "\r\n", 0, {Rule::kTooWide}},
      {"\x1b[44mab\x1b[K\r\n", 0, {}},
      {"\x1b[85Cx\r\n", 0, {Rule::kTooWide}},
      {"\x1b[80C\x01\r\n", 0, {Rule::kTooWide}},
      {"\x1b[79C\x01\r\n", 0, {}},
      {std::string(100, 'x') + "\r\n", 100, {}},
      {std::string(101, 'x') + "\r\n", 100, {Rule::kTooWide}},
      {std::string(50, 'x') + "\r\n", 40, {Rule::kTooWide}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RulesOf(dir, "A.ANS", sauced(c.art, c.width)), c.rules) << c.art << " at " << c.width;
  }
  WriteFile(dir / "file", sauced(std::string(101, 'x'), 100));
  // The finding carries the width the art was held to, the record's 100 and not the default 80.
  EXPECT_EQ(Checked({{"A.ANS", "A.ANS", dir / "file"}})[0].limit, 100u);
}

TEST(PackCheck, CopiesAndClashesNameTheEarlierFile) {
  TempDir dir;
  WriteFile(dir / "one", "same");
  WriteFile(dir / "two", "same");
  // As long as the others but for one letter different, so equal length alone must not make a
  // copy.
  WriteFile(dir / "three", "sane");
  // The second file is shown as x/two.txt but named one.txt, which differs from ONE.TXT only in
  // case; with its equal bytes it breaks both rules.
  const std::vector<Finding> findings = Checked({{"ONE.TXT", "ONE.TXT", dir / "one"},
                                                 {"x/two.txt", "one.txt", dir / "two"},
                                                 {"THREE.TXT", "THREE.TXT", dir / "three"}});
  std::vector<std::string> said;
  for (const Finding& f : findings) {
    if (f.rule == Rule::kSameBytes || f.rule == Rule::kCaseClash) said.push_back(f.file + " " + f.other);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"x/two.txt ONE.TXT", "x/two.txt ONE.TXT"}));
  // The clash is reported ahead of the copy; the finding at index 0 is neither of the two.
  EXPECT_EQ(findings[1].rule, Rule::kCaseClash);
  EXPECT_EQ(findings[2].rule, Rule::kSameBytes);
}

// A tagged member of an archive is read out of it and held to the same rules.
TEST(PackCheck, MembersOfAnArchive) {
  TempDir dir;
  test_support::WriteArchive(dir / "ART.ZIP", {{"X.ANS", "hi\r\n"}, {"E.ANS", ""}});
  // The path is that of the archive on disk, and the member's name says what to read out of it.
  const auto member = [&](const std::string& name) {
    return Subject{"ART.ZIP/" + name, name, dir / "ART.ZIP", name, true};
  };
  const std::vector<Finding> findings = Checked({member("X.ANS"), member("E.ANS"), member("GONE.ANS")});
  std::vector<std::pair<std::string, Rule>> said;
  for (const Finding& f : findings) said.emplace_back(f.file, f.rule);
  // Findings come in the order of the files, with the pack's own at the end. A member that is
  // missing is a finding and does not stop the check.
  EXPECT_EQ(said, (std::vector<std::pair<std::string, Rule>>{{"ART.ZIP/X.ANS", Rule::kNoSauce},
                                                             {"ART.ZIP/E.ANS", Rule::kEmpty},
                                                             {"ART.ZIP/GONE.ANS", Rule::kUnreadable},
                                                             {"FILE_ID.DIZ", Rule::kNoDiz}}));
  EXPECT_EQ(findings[2].other, "no longer in the archive");
}

TEST(PackCheck, TheDizDraftAndItsBytes) {
  EXPECT_EQ(DraftLines({"morlex", "PACK", "2027-01-04", {{"ANSI", 3}, {"BIN", 1}}}),
            (std::vector<std::string>{"morlex - PACK", "2027-01-04", "3 ANSI, 1 BIN"}));
  // Without a group the dash goes too, the pack's 50 characters are cut to 45, and a pack with no
  // files leaves its last line empty.
  EXPECT_EQ(DraftLines({"", std::string(50, 'p'), "d", {}}), (std::vector<std::string>{std::string(45, 'p'), "d", ""}));
  // Blank lines at the end are dropped, those of spaces only included, while one between others
  // stays.
  EXPECT_EQ(DizBytes({"a", "", "b", "  ", ""}), "a\r\n\r\nb\r\n");

  // The group most records name, and the files by kind; the DIZ itself and what is no picture apart.
  TempDir dir;
  const auto record = [](std::string group) {
    std::string r = test_support::SauceRecordBytes("t", "a");
    // The group field is 20 bytes from offset 62. Padding or cutting the name to exactly that
    // keeps every later field at its offset.
    group.resize(20, ' ');
    return r.replace(62, 20, group);
  };
  WriteFile(dir / "a", "a\x1A" + record("morlex"));
  WriteFile(dir / "b", "b\x1A" + record("morlex"));
  WriteFile(dir / "c", std::string(160, '\x07') + record("other"));
  WriteFile(dir / "d", "PK");
  archive_reader::Libarchive archives;
  const DizDraft draft = DraftOf({{"A.ANS", "A.ANS", dir / "a"},
                                  {"B.ANS", "B.ANS", dir / "b"},
                                  {"C.BIN", "C.BIN", dir / "c"},
                                  {"D.ZIP", "D.ZIP", dir / "d"},
                                  {"FILE_ID.DIZ", "FILE_ID.DIZ", dir / "a"}},
                                 archives, "PACK", "2027-01-04");
  EXPECT_EQ(draft.group, "morlex");
  // Five files go in and four are counted: FILE_ID.DIZ has the same bytes as A.ANS, yet ANSI stays
  // at 2.
  EXPECT_EQ(draft.kinds, (std::vector<std::pair<std::string, size_t>>{{"ANSI", 2}, {"BIN", 1}, {"other", 1}}));
}

TEST(PackCheck, ADizIsWrittenWholeAndNeverOverAFile) {
  TempDir dir;
  ASSERT_TRUE(WriteDiz(dir / "FILE_ID.DIZ", {"one", "two", ""}).ok());
  EXPECT_EQ(test_support::ReadFile(dir / "FILE_ID.DIZ"), "one\r\ntwo\r\n");
  const error::Result<> again = WriteDiz(dir / "FILE_ID.DIZ", {"three"});
  // The second write must fail because the file exists, and the read after it shows that the first
  // text was not touched.
  EXPECT_EQ(error::HostErrno(again), EEXIST);
  EXPECT_EQ(test_support::ReadFile(dir / "FILE_ID.DIZ"), "one\r\ntwo\r\n");
  // A missing directory is an error; it is not created.
  EXPECT_FALSE(WriteDiz(dir / "gone/FILE_ID.DIZ", {"x"}).ok());
}

}  // namespace
}  // namespace pack_check
