#include "picture/sauce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "support/sauce_files.hpp"

namespace sauce {
namespace {

using test_support::SauceRecordBytes;

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

bool AllZero(const SauceComments& c) {
  return std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 0; });
}

TEST(Sauce, WhichFilesHaveARecord) {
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
    const std::optional<Sauce> found = ReadSauce(Bytes(c.bytes));
    EXPECT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      EXPECT_EQ(Text(found->record.title).substr(0, 5), "title") << c.what;
    }
  }
}

TEST(Sauce, CommentBlockIsReadFromItsStartAtMost645Bytes) {
  const std::string art(20000, 'a');
  auto block = [](int lines) {
    std::string b = "COMNT";
    for (int i = 0; i < lines; ++i) b += std::string(64, static_cast<char>('A' + i % 26));
    return b;
  };
  auto comments = [](const std::string& file) {
    const std::optional<Sauce> found = ReadSauce(Bytes(file));
    EXPECT_TRUE(found.has_value());
    return found ? found->comments : SauceComments{};
  };

  EXPECT_TRUE(AllZero(comments(art + SauceRecordBytes("t", "a", 0))));

  const std::string ten = block(10) + SauceRecordBytes("t", "a", 10);
  EXPECT_EQ(Text(comments(art + ten)), ten.substr(0, 645));

  // Three lines: 197 bytes of block and the 128 of the trailer itself, the rest left zero.
  const std::string three = block(3) + SauceRecordBytes("t", "a", 3);
  EXPECT_EQ(Text(comments(art + three)), three + std::string(645 - 325, '\0'));

  // 255 lines claimed: 645 bytes from 16453 before the end, whatever lies there.
  EXPECT_EQ(Text(comments(art + SauceRecordBytes("t", "a", 255))), std::string(645, 'a'));

  // A block that would start before the file does: the record still counts.
  const std::optional<Sauce> short_file = ReadSauce(Bytes("art" + SauceRecordBytes("title", "a", 255)));
  ASSERT_TRUE(short_file);
  EXPECT_TRUE(AllZero(short_file->comments));
  EXPECT_EQ(Text(short_file->record.title).substr(0, 5), "title");
}

TEST(Sauce, ATailTooShortForTheBlockStillHasTheRecord) {
  const std::string file = std::string(100, 'a') + "COMNT" + std::string(64, 'c') + SauceRecordBytes("t", "a", 1);
  const std::optional<Sauce> last_128 = ReadSauce(Bytes(file).last(kRecordBytes));
  ASSERT_TRUE(last_128);
  EXPECT_TRUE(AllZero(last_128->comments));
  const std::optional<Sauce> enough = ReadSauce(Bytes(file).last(CommentBlockDistance(1)));
  ASSERT_TRUE(enough);
  EXPECT_EQ(Text(enough->comments).substr(0, 69), "COMNT" + std::string(64, 'c'));
}

}  // namespace
}  // namespace sauce
