// The viewer's reading of a file into a picture: the loader the table picks, as many rows as the view
// buffer holds, and every handle closed however the reading ends.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/formats.hpp"
#include "platform/halt.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"
#include "viewer/viewer.hpp"
#include "viewer_fixture.hpp"

namespace viewer {
namespace {

namespace scan = platform::scan;

class ReadPictureTest : public viewer_test::ViewerMachine {
 protected:
  std::pair<uint8_t, uint8_t> CellOf(const picture::Picture& p, int64_t row, int64_t column) {
    const size_t at = size_t((row - 1) * p.columns + (column - 1));
    if (at >= p.cells.size()) return {0, 0};
    return {p.cells[at].character, p.cells[at].attribute};
  }
};

int OpenDescriptors() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (const dirent* e = readdir(d)) count += e->d_name[0] != '.';
  closedir(d);
  return count;
}

TEST_F(ReadPictureTest, AnAnsiFileIsReadToItsFirstEndByte) {
  // A sequence across the first 4096-byte block's end, and text after a 1Ah that must never be shown.
  std::string bytes(4093, 'a');
  // clang-format off
  bytes += "\x1b[31mX\x1a" "SAUCE00";
  // clang-format on
  bytes += std::string(5000, 'z');
  WriteFile("pic.ans", bytes);
  const picture::Picture p = ReadPicture("pic.ans");
  EXPECT_EQ(p.rows, 52);
  EXPECT_EQ(CellOf(p, 52, 14), std::make_pair(uint8_t{'X'}, uint8_t{0x04}));
  EXPECT_EQ(CellOf(p, 52, 15).first, 0);
}

// The viewer gives an ANSI file to the interpreter one 1 MiB block at a time: a sequence across a block's end,
// an end byte inside a sequence (not the end) and the record after the real end make the picture of all the
// bytes at once.
TEST_F(ReadPictureTest, ALongAnsiFileReadInBlocksIsThePictureOfAllItsBytes) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::string bytes;
  for (int row = 0; bytes.size() < kBlock - 3; ++row) {
    bytes += "\x1b[" + std::to_string(30 + row % 8) + "m" + std::string(79, static_cast<char>('a' + row % 26)) + "\r\n";
  }
  bytes.resize(kBlock - 3);
  bytes += "\x1b[1;33mX\r\n";
  for (int row = 0; bytes.size() < kBlock + kBlock * 4 / 5; ++row) bytes += std::string(79, 'b') + "\r\n";
  bytes += "\x1b[\x1aY";
  bytes += test_support::WithSauce("Z", "long one", "morlex");
  WriteFile("long.ans", bytes);

  const picture::Picture read = ReadPicture("long.ans");
  const std::optional<picture::Picture> whole =
      formats::Load(formats::FormatOf("long.ans"),
                    std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {80, RowsThatFit(160)});
  ASSERT_TRUE(whole);
  ASSERT_LT(whole->rows, RowsThatFit(160));
  EXPECT_EQ(read.rows, whole->rows);
  EXPECT_TRUE(read.cells == whole->cells);
  ASSERT_TRUE(read.sauce.has_value());
  ASSERT_TRUE(whole->sauce.has_value());
  EXPECT_EQ(std::memcmp(&read.sauce->record, &whole->sauce->record, sizeof read.sauce->record), 0);
}

// A BIN is read straight into its picture's cells, a block at a time: the same picture as its bytes loaded.
TEST_F(ReadPictureTest, ABinReadInBlocksIsThePictureOfItsBytes) {
  std::string bytes((size_t{3} << 19) + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 253);
  bytes += test_support::WithSauce("", "a bin", "morlex");
  WriteFile("long.bin", bytes);
  watcher().Press({13, scan::kEnter});  // 80 columns
  const picture::Picture read = ReadPicture("long.bin");
  const std::optional<picture::Picture> whole =
      formats::Load(formats::FormatOf("long.bin"),
                    std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {80, RowsThatFit(160)});
  ASSERT_TRUE(whole);
  EXPECT_EQ(read.rows, whole->rows);
  EXPECT_TRUE(read.cells == whole->cells);
  ASSERT_TRUE(read.sauce.has_value());
  ASSERT_TRUE(whole->sauce.has_value());
  EXPECT_EQ(std::memcmp(&read.sauce->record, &whole->sauce->record, sizeof read.sauce->record), 0);
}

TEST_F(ReadPictureTest, AFileThatCannotBeOpenedHasNoRows) {
  std::filesystem::create_directory(pictures / "dir.ans");
  for (const char* name : {"missing.ans", "dir.ans", "missing.bin", "missing.adf"}) {
    const picture::Picture p = ReadPicture(name);
    EXPECT_EQ(p.rows, 0) << name;
    EXPECT_FALSE(p.palette) << name;
  }
  EXPECT_FALSE(machine().keyboard.KeyWaiting());
}

TEST_F(ReadPictureTest, AHugeFileIsReadOnlyAsFarAsTheBlockHoldsIt) {
  const std::string path = pictures / "huge.bin";
  WriteFile("huge.bin", "");
  ASSERT_EQ(truncate(path.c_str(), int64_t{5} << 30), 0);  // 5 GB, sparse
  watcher().Press({13, scan::kEnter});                     // 80 columns
  EXPECT_EQ(ReadPicture("huge.bin").rows, kAnsiMaxRows);
  for (const platform::KeyPair k : {platform::KeyPair{0, scan::kDown}, {0, scan::kDown}, {13, scan::kEnter}}) {
    watcher().Press(k);
  }
  watcher().Type("999");
  watcher().Press({13, scan::kEnter});
  const picture::Picture wide = ReadPicture("huge.bin");
  EXPECT_EQ(wide.columns, 999);
  EXPECT_EQ(wide.rows, RowsThatFit(1998));
}

TEST_F(ReadPictureTest, AReadThatEndsTheProgramClosesTheFile) {
  WriteFile("pic.ans", "X");
  WriteFile("pic.bin", std::string(320, 'b'));
  WriteFile("pic.adf", std::string(5000, 'a'));
  for (const char* name : {"pic.ans", "pic.bin", "pic.adf"}) {
    SCOPED_TRACE(name);
    const int before = OpenDescriptors();
    machine().keyboard.SignalBreak();  // Ctrl-Break: the next read (or the width menu's key) ends the program
    EXPECT_THROW(ReadPicture(name), platform::ProgramEnd);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST_F(ReadPictureTest, ARealPictureMatchesItsBinCellForCell) {
  const char* art = VELDRIX_SHARED_ART;
  if (!std::filesystem::is_directory(art)) {
    GTEST_SKIP() << "no shared art folder at " << art;
  }
  const std::string bin = test_support::ReadFile(std::string(art) + "/bs-alove.bin");
  const picture::Picture p = ReadPicture(std::string(art) + "/bs-alove.ans");
  // 59 rows, and the empty row after the last line break.
  EXPECT_EQ(p.rows, 60);
  size_t compared = 0;
  for (size_t at = 0; at + 1 < bin.size(); at += 2) {
    const auto ch = static_cast<uint8_t>(bin[at]);
    const auto attribute = static_cast<uint8_t>(bin[at + 1]);
    const auto [our_ch, our_attribute] = CellOf(p, int64_t(at / 160) + 1, int64_t(at / 2 % 80) + 1);
    const bool blank = ch == ' ' || ch == 0;
    // Black on black hides whatever is there; a blank shows only its background.
    if (attribute == 0 && our_attribute == 0) continue;
    if (blank && (our_ch == ' ' || our_ch == 0)) {
      EXPECT_EQ(our_attribute >> 4, attribute >> 4) << "cell " << at / 2;
    } else {
      EXPECT_EQ(our_ch, ch) << "cell " << at / 2;
      EXPECT_EQ(our_attribute, attribute) << "cell " << at / 2;
    }
    ++compared;
  }
  EXPECT_GT(compared, 2000u);
}

// An archive's member arrives as bytes in memory: its picture is the same file's on the disk, to the last
// cell, palette entry, glyph and SAUCE byte.
TEST_F(ReadPictureTest, BytesInMemoryMakeTheSamePictureAsTheFile) {
  std::vector<std::string> names;
  // The end mark in the second of the disk reader's blocks, SAUCE after it.
  std::string long_ansi;
  for (int row = 0; long_ansi.size() < (3u << 19); ++row) {
    long_ansi += "\x1b[" + std::to_string(row % 8 + 30) + "mrow\r\n";
  }
  WriteFile("long.ans", long_ansi + "\x1a" + std::string(128, 'S').replace(0, 5, "SAUCE"));
  WriteFile("short.adf", std::string(5000, 'a'));
  names = {"long.ans", "short.adf"};
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(VELDRIX_SHARED_ART, error)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".ans" && ext != ".adf") continue;
    std::filesystem::copy_file(e.path(), pictures / e.path().filename().string());
    names.push_back(e.path().filename().string());
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = test_support::ReadFile(pictures / name);
    const picture::Picture file = ReadPicture(name);
    const picture::Picture memory =
        PictureOf(name, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(memory.columns, file.columns);
    EXPECT_EQ(memory.rows, file.rows);
    EXPECT_TRUE(memory.cells == file.cells);
    ASSERT_EQ(memory.palette.has_value(), file.palette.has_value());
    if (file.palette) {
      EXPECT_TRUE(memory.palette->entries == file.palette->entries);
    }
    ASSERT_EQ(memory.font.has_value(), file.font.has_value());
    if (file.font) {
      EXPECT_EQ(memory.font->glyphs, file.font->glyphs);
    }
    ASSERT_EQ(memory.sauce.has_value(), file.sauce.has_value());
    if (file.sauce) {
      EXPECT_EQ(std::memcmp(&memory.sauce->record, &file.sauce->record, sizeof file.sauce->record), 0);
    }
    EXPECT_EQ(memory.eight_dot_clock, file.eight_dot_clock);
    EXPECT_EQ(memory.bright_background, file.bright_background);
  }
  EXPECT_GT(ReadPicture("long.ans").rows, 1000);
}

// A member's bytes in memory go by their first bytes as a file's do.
TEST_F(ReadPictureTest, BytesInMemoryAreTakenByTheirSignature) {
  // clang-format off
  const std::string xbin = std::string("XBIN\x1a\x02\x00\x01\x00\x10\x00", 11) + "a\x1f" "b\x2e";
  // clang-format on
  const picture::Picture p = PictureOf("MEMBER.ANS", {reinterpret_cast<const uint8_t*>(xbin.data()), xbin.size()});
  EXPECT_EQ(p.columns, 2);
  EXPECT_EQ(p.rows, 1);
  EXPECT_EQ(CellOf(p, 1, 2), std::make_pair(uint8_t{'b'}, uint8_t{0x2e}));
}

}  // namespace
}  // namespace viewer
