// The catalogue's SAUCE reading: one file, its size, and the title and author of its record.
#include <gtest/gtest.h>

#include <span>

#include "catalogue/catalogue.hpp"
#include "support/catalogue_state.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace catalogue {
namespace {

using test_support::SauceRecordBytes;
using test_support::TempDir;
using test_support::WriteFile;

std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

class Sauce : public testing::Test, public test_support::CatalogueState {};

TEST_F(Sauce, TitleAndAuthorAreCopiedByteForByteWithTheSize) {
  TempDir dir;
  FileEntry& entry = CurrentEntry();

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
  for (const std::string& name : {dir / "missing.ans", dir.path().string(), std::string()}) {
    EXPECT_FALSE(GetSauceInfo(name)) << name;
    EXPECT_EQ(entry.Size(), 8);
    EXPECT_EQ(Text(entry.description), std::string(35, 'x'));
  }

  // A record's identifier that is not quite "SAUCE", or a byte after the record: no record.
  for (const std::string& bytes : {SauceRecordBytes("t", "a", 0, ' ', "SAUCe"), SauceRecordBytes("t", "a") + "x"}) {
    WriteFile(dir / "near.ans", bytes);
    EXPECT_TRUE(GetSauceInfo(dir / "near.ans"));
    EXPECT_EQ(Text(entry.description), std::string(35, 'x'));
  }
}

}  // namespace
}  // namespace catalogue
