#include "catalogue/sauce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "catalogue/catalogue.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace sauce {
namespace {

using test_support::SauceRecordBytes;
using test_support::TempDir;
using test_support::WriteFile;

std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

bool AllZero(const SauceComments& c) {
  return std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 0; });
}

TEST(Sauce, WhichFilesHaveARecord) {
  TempDir dir;
  const std::string record = SauceRecordBytes("title", "author");
  struct Case { const char* what; std::string bytes; bool found; };
  const Case cases[] = {
      {"empty", "", false},
      {"shorter than a record", record.substr(0, 127), false},
      {"exactly one record", record, true},
      {"art, then the record", std::string(5000, 'x') + record, true},
      {"lower-case identifier", SauceRecordBytes("t", "a", 0, ' ', "sauce"), false},
      {"one letter in another case", SauceRecordBytes("t", "a", 0, ' ', "SAUCe"), false},
      {"one byte off", SauceRecordBytes("t", "a", 0, ' ', "SAUCF"), false},
      {"the record, then one byte more", record + "x", false},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "f.ans", c.bytes);
    EXPECT_EQ(ReadSauce(dir / "f.ans"), c.found) << c.what;
  }
  EXPECT_FALSE(ReadSauce(dir / "missing.ans"));
  EXPECT_FALSE(ReadSauce(dir.path().string()));  // a directory
  EXPECT_FALSE(ReadSauce(""));
}

TEST(Sauce, CommentBlockIsReadFromItsStartAtMost645Bytes) {
  TempDir dir;
  const std::string art(20000, 'a');
  auto block = [](int lines) {
    std::string b = "COMNT";
    for (int i = 0; i < lines; ++i) b += std::string(64, static_cast<char>('A' + i % 26));
    return b;
  };

  WriteFile(dir / "none.ans", art + SauceRecordBytes("t", "a", 0));
  ASSERT_TRUE(ReadSauce(dir / "none.ans"));
  EXPECT_TRUE(AllZero(Comments()));

  const std::string ten = block(10) + SauceRecordBytes("t", "a", 10);
  WriteFile(dir / "ten.ans", art + ten);
  ASSERT_TRUE(ReadSauce(dir / "ten.ans"));
  EXPECT_EQ(Text(Comments()), ten.substr(0, 645));

  // Three lines: 197 bytes of block and the 128 of the trailer itself, the rest left zero.
  const std::string three = block(3) + SauceRecordBytes("t", "a", 3);
  WriteFile(dir / "three.ans", art + three);
  ASSERT_TRUE(ReadSauce(dir / "three.ans"));
  EXPECT_EQ(Text(Comments()), three + std::string(645 - 325, '\0'));

  // 255 lines claimed: 645 bytes from 16453 before the end, whatever lies there.
  WriteFile(dir / "many.ans", art + SauceRecordBytes("t", "a", 255));
  ASSERT_TRUE(ReadSauce(dir / "many.ans"));
  EXPECT_EQ(Text(Comments()), std::string(645, 'a'));

  // A block that would start before the file does: the record still counts.
  WriteFile(dir / "short.ans", "art" + SauceRecordBytes("title", "a", 255));
  ASSERT_TRUE(ReadSauce(dir / "short.ans"));
  EXPECT_TRUE(AllZero(Comments()));
  EXPECT_EQ(Text(Record().title).substr(0, 5), "title");
}

TEST(Sauce, TitleAndAuthorAreCopiedByteForByteWithTheSize) {
  TempDir dir;
  catalogue::FileEntry& entry = catalogue::CurrentEntry();

  const std::string blanks = "art" + SauceRecordBytes("morlex logo", "vhx");
  WriteFile(dir / "blanks.ans", blanks);
  entry = {};
  EXPECT_TRUE(GetSauceInfo(dir / "blanks.ans"));
  EXPECT_EQ(Text(entry.description), "morlex logo" + std::string(24, ' '));
  EXPECT_EQ(Text(entry.author), "vhx" + std::string(17, ' '));
  EXPECT_EQ(entry.Size(), static_cast<int64_t>(blanks.size()));

  WriteFile(dir / "zeros.ans", "art" + SauceRecordBytes("a\r\n\b\x07|07", "b", 0, '\0'));
  EXPECT_TRUE(GetSauceInfo(dir / "zeros.ans"));
  EXPECT_EQ(Text(entry.description), std::string("a\r\n\b\x07|07") + std::string(27, '\0'));
  EXPECT_EQ(Text(entry.author), "b" + std::string(19, '\0'));

  // Without a record only the size is taken.
  WriteFile(dir / "plain.ans", "just art");
  entry.description.fill('x');
  EXPECT_TRUE(GetSauceInfo(dir / "plain.ans"));
  EXPECT_EQ(Text(entry.description), std::string(35, 'x'));
  EXPECT_EQ(Text(entry.author), "b" + std::string(19, '\0'));
  EXPECT_EQ(entry.Size(), 8);

  // A file that cannot be opened leaves the entry as it is.
  EXPECT_FALSE(GetSauceInfo(dir / "missing.ans"));
  EXPECT_EQ(entry.Size(), 8);
  EXPECT_EQ(Text(entry.description), std::string(35, 'x'));
}

}  // namespace
}  // namespace sauce
