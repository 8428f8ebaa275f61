/*
 * Scans real directories made in a temporary folder and checks what the catalogue then holds:
 * which rows and in what order, their sizes and SAUCE fields, their section tags, and which of
 * them a text search keeps. A scan takes the current working directory, so files are put in place
 * before it, while the catalogue's own file lies in a separate scratch folder. Rows are numbered
 * from 1, the first two being "." and "..". Reading a row makes it the current entry, and a change
 * made there must be written back under the same number before another row is read.
 */
#include "catalogue/catalogue.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>

#include "picture/sauce_record.hpp"
#include "platform/halt.hpp"
#include "support/catalogue_state.hpp"
#include "support/headless_machine.hpp"
#include "support/sauce_files.hpp"
#include "support/unprivileged.hpp"

namespace catalogue {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::WriteFile;

// Keeps the padding, so that a test can tell a field filled from a SAUCE record, padded with
// spaces, from one that was never filled and holds NULs.
std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

class Catalogue : public test_support::HeadlessMachine, public test_support::CatalogueState {
 protected:
  Catalogue() {
    // Files with these names are left out of listings, by exact match: VELDRIX.CFG is dropped, but
    // veldrix.cfg and VELDRIX.CF are listed.
    AcquireCatalogue(scratch / kFileName, {"VELDRIX.CFG", kFileName, "VELDRIX.$$$"});
    fs::current_path(pack.path());
  }
  ~Catalogue() override { ReleaseCatalogue(); }

  // Every entry as "name/" for a directory, "name" for a file.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (EntryNumber n = 1; n <= EntryCount(); ++n) {
      ReadEntry(n);
      names.push_back(CurrentEntry().name.Text() + (CurrentEntry().is_file != 0 ? "" : "/"));
    }
    return names;
  }

  test_support::CwdGuard cwd;
  TempDir scratch;
  TempDir pack;
};

TEST_F(Catalogue, DirectoriesFirstThenFilesEachInByteOrder) {
  for (const char* name : {"zed.ans", "README", "ALF.ANS", "VELDRIX.EXE", "VELDRIX.CF", "veldrix.cfg", "VELDRIX.CFG",
                           "VELDRIX.SWP", "VELDRIX.$$$", ".hidden", "\xC3\xA9t\xC3\xA9.ans"}) {
    WriteFile(pack / name, "");
  }
  // LOGO.ANS is a directory here, so what an entry is decides its place and not its extension.
  // Names that start with a dot are left out for directories as for files.
  for (const char* name : {"ZIPS", "pack.v2", "LOGO.ANS", "1998.08", ".git"}) fs::create_directory(pack / name);
  // Neither a regular file nor a directory, so it must not appear in the listing.
  mkfifo((pack / "fifo").c_str(), 0644);
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), pack / "veldrix");  // the running program
  // A link to a directory is listed among the directories.
  fs::create_symlink(pack / "ZIPS", pack / "zips-link");

  ASSERT_TRUE(ScanDirectory());
  // Bytes compare as unsigned values: digits, then capitals, then small letters, and the UTF-8
  // name last because its first byte is 0xC3. That puts VELDRIX.EXE before veldrix.cfg.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "1998.08/", "LOGO.ANS/", "ZIPS/", "pack.v2/",
                                                 "zips-link/", "ALF.ANS", "README", "VELDRIX.CF", "VELDRIX.EXE",
                                                 "veldrix.cfg", "zed.ans", "\xC3\xA9t\xC3\xA9.ans"}));
  EXPECT_EQ(fs::file_size(scratch / kFileName), EntryCount() * kEntryBytes);
  EXPECT_EQ(fs::file_size(pack / kFileName), 0u);  // a stranger's file of that name is left alone
}

TEST_F(Catalogue, SubDirectoryWithTwoDirectoriesAndThreeFilesHasSevenEntries) {
  fs::create_directories(pack.path() / "sub" / "ART");
  fs::create_directories(pack.path() / "sub" / "DIZ");
  for (const char* name : {"A.ANS", "B.BIN", "C.ADF"}) WriteFile(pack / ("sub/" + std::string(name)), "x");
  fs::current_path(pack / "sub");
  ASSERT_TRUE(ScanDirectory());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "ART/", "DIZ/", "A.ANS", "B.BIN", "C.ADF"}));
}

// Large directories are read by several readers at once; each entry must still be its own file's.
TEST_F(Catalogue, AThousandFilesKeepTheirOrderSizesAndTitles) {
  constexpr int kFiles = 1000;
  const auto name = [](int i) {
    char n[16];
    // Zero-padded to four digits, so that byte order is also number order.
    std::snprintf(n, sizeof n, "ART%04d.ANS", i);
    return std::string(n);
  };
  for (int i = 0; i < kFiles; ++i) {
    const std::string art(static_cast<size_t>(i), 'x');
    // No two files have the same size, so an entry filled from another file shows. Plain files
    // have sizes that divide by 3; the others have i + 129, which never does, because 129 divides
    // by 3 and their i does not.
    WriteFile(pack / name(i), i % 3 == 0 ? art : test_support::WithSauce(art, "title " + std::to_string(i), "vhx"));
  }
  ASSERT_TRUE(ScanDirectory());
  ASSERT_EQ(EntryCount(), EntryNumber{kFiles + 2});
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(name(i));
    // File 0 follows "." and "..", so it is entry 3.
    ReadEntry(EntryNumber(i + 3));
    const FileEntry& e = CurrentEntry();
    EXPECT_EQ(e.name.Text(), name(i));
    if (i % 3 == 0) {
      EXPECT_EQ(e.Size(), i);
      EXPECT_EQ(Text(e.description), std::string(35, '\0'));
    } else {
      // The art, 1 end-of-file mark and the 128-byte record: file 1 has 130 bytes.
      EXPECT_EQ(e.Size(), i + 129);
      std::string title = "title " + std::to_string(i);
      title.resize(35, ' ');
      EXPECT_EQ(Text(e.description), title);
    }
  }
}

TEST_F(Catalogue, EntriesHoldNameSizeAndSauceFields) {
  const std::string logo = test_support::WithSauce("\x1B[1;31mlogo", "morlex logo", "vhx");
  WriteFile(pack / "LOGO.ANS", logo);
  WriteFile(pack / "EMPTY.ANS", "");
  // The longest name Linux file systems commonly allow for one file.
  const std::string long_name(255, 'n');
  WriteFile(pack / long_name, "abc");
  { std::ofstream big(pack / "BIG.BIN"); }
  // 3 GiB is 3,221,225,472 bytes, more than a signed 32-bit size can hold.
  fs::resize_file(pack / "BIG.BIN", 3ull << 30);  // sparse: takes no room
  fs::create_directory(pack / "ZIPS");

  ASSERT_TRUE(ScanDirectory());
  ASSERT_EQ(EntryCount(), 7u);

  ReadEntry(3);
  EXPECT_EQ(CurrentEntry().name.Text(), "ZIPS");
  // 16 characters of text and 19 NULs fill the 35-byte field.
  EXPECT_EQ(Text(CurrentEntry().description), "<disk directory>" + std::string(19, '\0'));
  EXPECT_EQ(Text(CurrentEntry().author), std::string(20, '\0'));
  EXPECT_EQ(CurrentEntry().Size(), 0);
  EXPECT_EQ(CurrentEntry().is_file, 0);

  ReadEntry(4);
  EXPECT_EQ(CurrentEntry().name.Text(), "BIG.BIN");
  EXPECT_EQ(CurrentEntry().Size(), int64_t{3} << 30);

  ReadEntry(5);
  EXPECT_EQ(CurrentEntry().name.Text(), "EMPTY.ANS");
  EXPECT_EQ(CurrentEntry().Size(), 0);
  EXPECT_EQ(Text(CurrentEntry().description), std::string(35, '\0'));

  ReadEntry(6);
  EXPECT_EQ(CurrentEntry().name.Text(), "LOGO.ANS");
  EXPECT_EQ(CurrentEntry().Size(), static_cast<int64_t>(logo.size()));
  EXPECT_EQ(Text(CurrentEntry().description), "morlex logo" + std::string(24, ' '));
  EXPECT_EQ(Text(CurrentEntry().author), "vhx" + std::string(17, ' '));
  EXPECT_EQ(CurrentEntry().is_file, 1);
  EXPECT_EQ(CurrentEntry().section, 0);

  ReadEntry(7);
  EXPECT_EQ(CurrentEntry().name.Text(), long_name);
}

TEST_F(Catalogue, TagsLiveInTheCatalogueUntilTheNextScan) {
  for (const char* name : {"A.ANS", "B.ANS"}) WriteFile(pack / name, "x");
  ASSERT_TRUE(ScanDirectory());
  ReadEntry(4);
  CurrentEntry().section = 9;
  WriteEntry(4);
  // Reading another row replaces the current entry, so the 9 found next must come from the
  // catalogue and not from what was left in memory.
  ReadEntry(3);
  EXPECT_EQ(CurrentEntry().section, 0);
  ReadEntry(4);
  EXPECT_EQ(CurrentEntry().section, 9);
  EXPECT_EQ(CurrentEntry().name.Text(), "B.ANS");

  ASSERT_TRUE(ScanDirectory());
  ReadEntry(4);
  EXPECT_EQ(CurrentEntry().section, 0);
}

// The packager counts sections from what the catalogue keeps beside its file, so it must follow every write.
TEST_F(Catalogue, SectionCountsFollowEveryWriteAndScan) {
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) WriteFile(pack / name, "x");
  ASSERT_TRUE(ScanDirectory());
  // Entry 5 is written twice, so its second write must take it out of section 9 as well as add it
  // to section 2.
  for (const auto& [n, section] : {std::pair<EntryNumber, uint8_t>{4, 9}, {5, 9}, {5, 2}}) {
    ReadEntry(n);
    CurrentEntry().section = section;
    WriteEntry(n);
  }
  // Rows 1 to 3 are in section 0, row 5 in section 2 and row 4 in section 9. The directory rows
  // "." and ".." are counted too.
  EXPECT_EQ(EntriesBySection(), (SectionCounts{3, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(SectionOfEntry(3), 0);
  EXPECT_EQ(SectionOfEntry(4), 9);
  EXPECT_EQ(SectionOfEntry(5), 2);
  // One past the last row: this gives 0, where reading such a row ends the program.
  EXPECT_EQ(SectionOfEntry(6), 0);

  ASSERT_TRUE(ScanDirectory());
  EXPECT_EQ(EntriesBySection(), (SectionCounts{5}));
  EXPECT_EQ(SectionOfEntry(4), 0);
}

TEST_F(Catalogue, ManyEntriesAreReachable) {
  for (int i = 0; i < 1000; ++i) WriteFile(pack / ("F" + std::to_string(10000 + i)), "");
  ASSERT_TRUE(ScanDirectory());
  ASSERT_EQ(EntryCount(), 1002u);
  ReadEntry(1002);
  EXPECT_EQ(CurrentEntry().name.Text(), "F10999");
  CurrentEntry().section = 3;
  WriteEntry(1002);
  // Entry n holds F(10000 + n - 3), so 887 is F10884. This read also makes the next one fetch row
  // 1002 again with its new section.
  ReadEntry(887);
  EXPECT_EQ(CurrentEntry().name.Text(), "F10884");
  ReadEntry(1002);
  EXPECT_EQ(CurrentEntry().section, 3);
}

TEST_F(Catalogue, ReadingPastTheEndIsARuntimeError) {
  ASSERT_TRUE(ScanDirectory());
  try {
    // An empty directory still has the rows "." and "..", so 3 is the first number past the end.
    ReadEntry(3);
    FAIL();
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 100);
  }
}

TEST_F(Catalogue, AnUnlistableDirectoryLeavesTheCatalogueAsItWas) {
  WriteFile(pack / "A.ANS", "x");
  ASSERT_TRUE(ScanDirectory());
  fs::create_directory(pack / "locked");
  chmod(pack.path().c_str(), 0755);
  // Made after the scan, so the kept listing of three rows does not include it. Root ignores
  // permission bits, which is why the check runs without privileges.
  chmod((pack / "locked").c_str(), 0311);  // may be entered, not read
  // Each non-zero result marks the step that failed.
  const int result = test_support::RunUnprivileged([&] {
    if (chdir((pack / "locked").c_str()) != 0) return 1;
    if (ScanDirectory()) return 2;
    if (EntryCount() != 3) return 3;
    ReadEntry(3);
    return CurrentEntry().name.Text() == "A.ANS" ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(Catalogue, AFileThatCannotBeReadIsListedWithItsSize) {
  WriteFile(pack / "SECRET.ANS", test_support::WithSauce("art", "title", "author"));
  chmod((pack / "SECRET.ANS").c_str(), 0);
  chmod(pack.path().c_str(), 0755);
  const int result = test_support::RunUnprivileged([&] {
    if (!ScanDirectory() || EntryCount() != 3) return 1;
    ReadEntry(3);
    const FileEntry& e = CurrentEntry();
    if (e.name.Text() != "SECRET.ANS" || e.is_file != 1) return 2;
    if (e.Size() != 4 + 128) return 3;
    // The size is known without opening the file, but the SAUCE fields are not, so the description
    // stays as in a fresh entry.
    return e.description == FileEntry{}.description ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
}

// A search keeps every directory, and the files whose shown name, SAUCE title, author or group holds the text,
// letter case aside (code page 437's accented capitals too), never across the end of one field and the start of
// the next; a record read again is searched as it is now.
TEST_F(Catalogue, ASearchKeepsTheDirectoriesAndTheFilesThatHoldTheText) {
  fs::create_directory(pack / "SUB");
  WriteFile(pack / "LOGO.ANS", test_support::WithSauce("x", "Morlex Logo", "vhx"));
  // 0x82 is the small e acute of code page 437 and 0x90 the capital, so a search for "CAF\x90"
  // must find this title.
  WriteFile(pack / "CAFE.ANS", test_support::WithSauce("x", "caf\x82", "ab"));
  WriteFile(pack / "\xC3\x89T\xC3\x89.ans", "");  // UTF-8, shown as code page 437's capital E acute
  WriteFile(pack / "plain.txt", "");
  std::string grouped = test_support::WithSauce("x", "Other", "nobody");
  const std::string group = "Blocktronics";
  // Writes the group into the finished record, which is the last kRecordBytes of the file. As many
  // bytes are replaced as are put in, so the fields after it stay where they are.
  grouped.replace(grouped.size() - sauce::kRecordBytes + offsetof(sauce::SauceRecord, group), group.size(), group);
  WriteFile(pack / "GROUP.ANS", grouped);
  ASSERT_TRUE(ScanDirectory());
  const std::vector<std::string> listing = Listing();
  // Splits a search's row numbers into files, which it returns, and directories, which must be
  // ".", ".." and SUB whatever the text. Names come from the listing taken above, where row n is
  // at n - 1.
  const auto files_kept = [&](const std::string& text) {
    std::vector<std::string> files;
    size_t directories = 0;
    for (const EntryNumber n : the_catalogue.Matching(text)) {
      const std::string& name = listing[n - 1];
      if (name.ends_with('/')) {
        ++directories;
      } else {
        files.push_back(name);
      }
    }
    EXPECT_EQ(directories, 3u) << text;
    return files;
  };
  const std::string utf8_name = "\xC3\x89T\xC3\x89.ans";
  // " vhx" finds nothing although LOGO.ANS has a title padded with spaces and then the author
  // "vhx": the two fields are not searched as one run of text. An empty text keeps every file.
  const struct {
    std::string text;
    std::vector<std::string> files;
  } cases[] = {
      {"logo", {"LOGO.ANS"}},
      {"MORLEX", {"LOGO.ANS"}},
      {"VhX", {"LOGO.ANS"}},
      {"CAF\x90", {"CAFE.ANS"}},
      {"\x82t\x82", {utf8_name}},
      {"blocktron", {"GROUP.ANS"}},
      {".ANS", {"CAFE.ANS", "GROUP.ANS", "LOGO.ANS", utf8_name}},
      {" vhx", {}},
      {"zzz", {}},
      {"", {"CAFE.ANS", "GROUP.ANS", "LOGO.ANS", "plain.txt", utf8_name}},
  };
  for (const auto& c : cases) EXPECT_EQ(files_kept(c.text), c.files) << c.text;

  // New records, read again one entry at a time and all at once.
  WriteFile(pack / "CAFE.ANS", test_support::WithSauce("x", "Tea Room", "ab"));
  // Row numbers from the first listing stay valid, because the files are rewritten but none is
  // added or removed. The name must be in the listing; otherwise the result is one past its end.
  const auto number_of = [&](const std::string& name) {
    return static_cast<EntryNumber>(std::find(listing.begin(), listing.end(), name) - listing.begin() + 1);
  };
  // Only this row is read again, so the old title must stop matching while the other files are
  // still found by what they held.
  the_catalogue.RereadFile(number_of("CAFE.ANS"));
  EXPECT_EQ(files_kept("tea room"), std::vector<std::string>{"CAFE.ANS"});
  EXPECT_EQ(files_kept("CAF\x90"), std::vector<std::string>{});
  EXPECT_EQ(files_kept("blocktron"), std::vector<std::string>{"GROUP.ANS"});
  WriteFile(pack / "LOGO.ANS", test_support::WithSauce("x", "Renamed", "vhx"));
  WriteFile(pack / "GROUP.ANS", test_support::WithSauce("x", "Other", "nobody"));
  // Reads every file's record again without a new scan. The new GROUP.ANS is written without the
  // group, so a search for it now finds nothing.
  the_catalogue.RereadFiles();
  EXPECT_EQ(files_kept("renamed"), std::vector<std::string>{"LOGO.ANS"});
  EXPECT_EQ(files_kept("morlex"), std::vector<std::string>{});
  EXPECT_EQ(files_kept("blocktron"), std::vector<std::string>{});
  EXPECT_EQ(files_kept("tea room"), std::vector<std::string>{"CAFE.ANS"});
}

}  // namespace
}  // namespace catalogue
