/*
 * Checks that a SAUCE record can be added to a picture file, replaced and taken off while the
 * picture's own bytes stay as they were. Samples gives the pictures, OldRecord and CommentBlock
 * build endings a file may already have, and Edited gives the record to write; WithRecord's output
 * is then read back through the SAUCE readers. The tests work on bytes in memory, apart from the
 * last, which runs an external program on a file in a temporary directory.
 */
#include "picture/sauce_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "picture/adf.hpp"
#include "picture/formats.hpp"
#include "picture/idf.hpp"
#include "picture/sauce.hpp"
#include "picture/tundra.hpp"
#include "picture/xbin.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace sauce {
namespace {

using formats::Kind;

// The span only points into the string. A temporary passed here lives to the end of the full
// expression, which is long enough for the WithRecord calls below.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string Text(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// One picture of each format, each ending in a byte that reads as 1Ah wherever its cells allow it.
struct Sample {
  const char* what;
  Kind kind;
  std::string data;
  bool bare_1a_is_data;  // a 1Ah added at its end, with no record to say otherwise, is a cell's byte
};

// The length 5 is given because the literal holds zero bytes, where a plain C string would end.
// Width 2 and height 1 are stored low byte first.
std::string XbinHeader(uint8_t flags) {
  return std::string(xbin::kSignature) + std::string("\x02\x00\x01\x00\x10", 5) + char(flags);
}

// The iCE Draw sample has to stay last, as a test below takes it with back().
std::vector<Sample> Samples() {
  std::string adf(adf::kPictureOffset, '\x01');
  adf += std::string(158, 'x') + "A\x1A";
  std::string idf = std::string(idf::kSignature) + std::string("\0\0\0\0\x01\0\0\0", 8) +
                    "A\x07"
                    "B\x07";
  idf += std::string(idf::kFontBytes, '\x55') + std::string(idf::kPaletteBytes - 1, '\x10') + '\x1A';
  // BIN cells are two bytes each. After 160 bytes an added 1Ah is a lone byte and counts as the
  // end mark; after 159 it completes the 80th cell and has to be kept.
  return {
      {"ANSI", Kind::kAnsi, "\x1B[1;31mhello\r\nworld", false},
      {"PCBoard", Kind::kPcboard, "@X1Fhi@X07 there", false},
      {"BIN, its last attribute 1Ah", Kind::kBin, std::string(158, 'b') + "C\x1A", false},
      {"BIN, half a cell at its end", Kind::kBin, std::string(159, 'b'), true},
      {"ADF, its last attribute 1Ah", Kind::kAdf, adf, false},
      {"XBin, raw cells", Kind::kXbin,
       XbinHeader(0) + "A\x07"
                       "B\x1A",
       false},
      {"XBin, compressed", Kind::kXbin,
       XbinHeader(xbin::kCompressed) + "\x01"
                                       "A\x07"
                                       "B\x1A",
       false},
      {"Tundra", Kind::kTundra, std::string(tundra::kSignature) + "hi\x1A", true},
      {"iCE Draw, its palette's last value 1Ah", Kind::kIdf, idf, true},
  };
}

// Writes the file size into bytes 90 to 93, low byte first: 300, or 12Ch, becomes 2C 01 00 00.
std::string OldRecord(size_t data_bytes, uint8_t comments) {
  std::string r = test_support::SauceRecordBytes("old title", "old author", comments);
  for (size_t i = 0; i < 4; ++i) r[90 + i] = static_cast<char>(data_bytes >> (8 * i));
  return r;
}

std::string CommentBlock(int lines) {
  std::string b(kCommentId);
  for (int i = 0; i < lines; ++i) b += std::string(kCommentLineBytes, static_cast<char>('p' + i));
  return b;
}

// Sets neither the file size nor the comment count, so the values read back for them are
// WithRecord's work.
SauceRecord Edited() {
  SauceRecord r{};
  SetField(r.title, "NEW TITLE");
  SetField(r.author, "someone");
  SetField(r.group, "a group");
  SetField(r.date, "20240229");
  r.data_type = data_type::kCharacter;
  r.file_type = character_type::kAnsi;
  return r;
}

TEST(SauceWriter, TheRecordFollowsTheDataAndOne1AhWhateverTheFileEndedIn) {
  // One line is shorter and one longer than the 64 bytes kept: 10 characters get 54 spaces, 70 are
  // cut to 64.
  const std::vector<std::string> comments = {"first line", std::string(70, 'L')};
  for (const Sample& s : Samples()) {
    struct Variant {
      const char* what;
      std::string file;
      std::string data;  // what the written file keeps before its 1Ah
    };
    // With a bare 1Ah only the format can tell an end mark from data, hence bare_1a_is_data. The
    // old records state s.data.size(), so there s.data is expected back even when it ends in 1Ah
    // itself.
    const Variant variants[] = {
        {"no record", s.data, s.data},
        {"a 1Ah, no record", s.data + '\x1A', s.bare_1a_is_data ? s.data + '\x1A' : s.data},
        {"a 1Ah and a record", s.data + '\x1A' + OldRecord(s.data.size(), 0), s.data},
        {"a 1Ah, comments and a record", s.data + '\x1A' + CommentBlock(3) + OldRecord(s.data.size(), 3), s.data},
        {"a record without its 1Ah", s.data + OldRecord(s.data.size(), 0), s.data},
    };
    for (const Variant& v : variants) {
      const std::string where = std::string(s.what) + ", " + v.what;
      const std::vector<uint8_t> written = WithRecord(Bytes(v.file), s.kind, Edited(), comments);
      const std::string w = Text(written);
      ASSERT_GE(w.size(), v.data.size() + 1 + CommentBlockDistance(2)) << where;
      EXPECT_EQ(w.substr(0, v.data.size()), v.data) << where;
      EXPECT_EQ(w[v.data.size()], '\x1A') << where;
      EXPECT_EQ(w.size(), v.data.size() + 1 + CommentBlockDistance(2)) << where << ": one record, one block";

      const std::optional<Sauce> read = ReadSauce(written);
      ASSERT_TRUE(read) << where;
      EXPECT_EQ(FieldText(read->record.title), "NEW TITLE") << where;
      EXPECT_EQ(FieldText(read->record.group), "a group") << where;
      EXPECT_EQ(DateText(read->record), "2024-02-29") << where;
      EXPECT_EQ(FileSize(read->record), v.data.size()) << where;
      const std::vector<std::string> lines = CommentLines(written, read->record);
      ASSERT_EQ(lines.size(), 2u) << where;
      EXPECT_EQ(lines[0], "first line" + std::string(54, ' ')) << where;
      EXPECT_EQ(lines[1], std::string(64, 'L')) << where;

      // Writing over its own output has to give the same bytes, so repeated edits pile up no marks
      // or blocks.
      EXPECT_EQ(Text(WithRecord(written, s.kind, Edited(), comments)), w) << where << ": written twice";
      EXPECT_EQ(Text(WithoutRecord(written, s.kind)), v.data) << where;
      // An empty list takes the old comment block away, leaving the data, one 1Ah and the record.
      const std::string without_comments = Text(WithRecord(written, s.kind, Edited(), {}));
      EXPECT_EQ(without_comments.size(), v.data.size() + 1 + kRecordBytes) << where;
      EXPECT_EQ(ReadSauceRecord(Bytes(without_comments))->comments, 0) << where;
    }
  }
}

// A record one byte too long for its data, as some editors write: the size is put right, the data kept.
TEST(SauceWriter, AWrongFileSizeIsPutRight) {
  const std::string file = "art\x1A" + OldRecord(4, 0);
  const std::vector<uint8_t> written = WithRecord(Bytes(file), Kind::kAnsi, Edited(), {});
  EXPECT_EQ(Text(written).substr(0, 4), "art\x1A");
  // This check is the one that tells. Had the recorded 4 been believed, the 1Ah would count as
  // data and get another behind it, and the first four bytes would look the same.
  EXPECT_EQ(FileSize(*ReadSauceRecord(written)), 3u);
}

TEST(SauceWriter, CommentLinesStopAt255) {
  const std::vector<std::string> many(300, "c");
  const std::vector<uint8_t> written = WithRecord(Bytes("art"), Kind::kAnsi, Edited(), many);
  const std::optional<SauceRecord> r = ReadSauceRecord(written);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->comments, 255);
  EXPECT_EQ(written.size(), 3 + 1 + CommentBlockDistance(255));
  EXPECT_EQ(CommentLines(written, *r).size(), 255u);
}

TEST(SauceWriter, ANewRecordTakesItsTypeFromTheFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t data_type;
    uint8_t file_type;
    uint16_t tinfo1;
    uint16_t tinfo2;
    uint8_t flags;
  };
  // For the character types and XBin the two numbers before the flags are columns and rows: two
  // line ends make 3 rows. A BIN has its width in the file type instead, as half the columns, so
  // 40 stands for 80.
  const Case cases[] = {
      {"PIC.ANS", "a\r\nb\r\nc", data_type::kCharacter, character_type::kAnsi, 80, 3, flag::kIceColours},
      {"README.TXT", "one line", data_type::kCharacter, character_type::kAscii, 80, 1, flag::kIceColours},
      {"PIC.PCB", "@X1Fx\r\ny", data_type::kCharacter, 4, 80, 2, 0},
      {"PIC.BIN", std::string(320, 'b'), data_type::kBinaryText, 40, 0, 0, flag::kIceColours},
      {"PIC.XB",
       XbinHeader(0) + "A\x07"
                       "B\x07",
       data_type::kXBin, 0, 2, 1, 0},
      {"PIC.TND", std::string(tundra::kSignature) + "hi", data_type::kCharacter, 8, 80, 1, 0},
      {"PIC.ADF", std::string(adf::kPictureOffset + 160, 'a'), data_type::kNone, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A span's first() must not be asked for more bytes than it has, and some of these files are
    // shorter than 16.
    const formats::Format& format =
        formats::FormatOf(c.name, Bytes(c.bytes).first(std::min<size_t>(16, c.bytes.size())));
    const SauceRecord r = NewRecord(Bytes(c.bytes), format, c.name, "20250102");
    EXPECT_EQ(r.data_type, c.data_type) << c.name;
    EXPECT_EQ(r.file_type, c.file_type) << c.name;
    EXPECT_EQ(TypeInfo(r, 0), c.tinfo1) << c.name;
    EXPECT_EQ(TypeInfo(r, 1), c.tinfo2) << c.name;
    EXPECT_EQ(r.flags, c.flags) << c.name;
    EXPECT_EQ(FieldText(r.date), "20250102") << c.name;
    // Compared as raw bytes, since FieldText drops the padding: an unset title is spaces to its
    // full width.
    EXPECT_EQ(std::string(r.title.begin(), r.title.end()), std::string(kTitleBytes, ' ')) << c.name;
  }
}

TEST(SauceWriter, DatesAreCheckedAsCalendarDates) {
  for (const char* good : {"20240229", "19991231", "00010101"}) EXPECT_TRUE(IsDate(good)) << good;
  for (const char* bad : {"", "2024022", "202402299", "20241301", "20240100", "2024-2-1", "abcdefgh"}) {
    EXPECT_FALSE(IsDate(bad)) << bad;
  }
}

// The iCE Draw loader takes its palette from the data's end: an end mark added before a record is not its
// last value.
TEST(SauceWriter, AnIceDrawFileKeepsItsPaletteUnderANewRecord) {
  // A copy, not a reference, because the vector it comes from is gone after this line.
  const Sample s = Samples().back();
  ASSERT_EQ(s.kind, Kind::kIdf);
  const formats::Format& format = formats::FormatOf("P.IDF", Bytes(s.data).first(16));
  formats::LoadOptions options;
  options.max_rows = 10;
  const std::optional<picture::Picture> before = formats::Load(format, Bytes(s.data), options);
  const std::vector<uint8_t> written = WithRecord(Bytes(s.data), Kind::kIdf, Edited(), {});
  const std::optional<picture::Picture> after = formats::Load(format, written, options);
  ASSERT_TRUE(before && after && before->palette && after->palette);
  EXPECT_EQ(after->palette->entries.back().b, 0x1A);
  EXPECT_EQ(after->palette->entries.size(), before->palette->entries.size());
  // The end mark equals the palette's last byte, so a palette read one byte late would still pass
  // the check on the last blue. It fails here, with 1Ah for the last green instead of 10h.
  for (size_t i = 0; i < before->palette->entries.size(); ++i) {
    const colour::Rgb6 a = after->palette->entries[i], b = before->palette->entries[i];
    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << i;
  }
}

// Debian's ansilove reads the records we write, title to comments, whatever the format.
TEST(SauceWriter, AnotherReaderReadsTheRecords) {
  const std::string peer = "/usr/bin/ansilove";
  if (!std::filesystem::exists(peer)) GTEST_SKIP() << "no peer at " << peer << " (Debian's ansilove)";
  test_support::TempDir dir;
  for (const Sample& s : Samples()) {
    const std::string file = dir / "picture";
    const std::string once =
        Text(WithRecord(Bytes(s.data + '\x1A' + OldRecord(s.data.size(), 0)), s.kind, Edited(), {"said once"}));
    test_support::WriteFile(file, once);
    const std::string out = dir / "said.txt";
    // The single quotes keep a path with spaces as one word for the shell; error output goes to
    // the same file.
    ASSERT_EQ(std::system(("'" + peer + "' -s '" + file + "' > '" + out + "' 2>&1").c_str()), 0) << s.what;
    const std::string said = test_support::ReadFile(out);
    EXPECT_NE(said.find("Title: NEW TITLE"), std::string::npos) << s.what << ":\n" << said;
    EXPECT_NE(said.find("Author: someone"), std::string::npos) << s.what;
    EXPECT_NE(said.find("Group: a group"), std::string::npos) << s.what;
    EXPECT_NE(said.find("Date: 20240229"), std::string::npos) << s.what;
    EXPECT_NE(said.find("Comments: said once"), std::string::npos) << s.what;
  }
}

}  // namespace
}  // namespace sauce
