// An archive's folder listed as a directory is: ".", "..", sub-folders (named only through their members'
// paths too), then files with size, SAUCE and tag; the tag paths run through the archive.
#include <filesystem>
#include <span>

#include "catalogue/catalogue.hpp"
#include "config/tag_store.hpp"
#include "support/archive_files.hpp"
#include "support/headless_machine.hpp"
#include "support/sauce_files.hpp"

namespace catalogue {
namespace {

namespace fs = std::filesystem;
using test_support::StoredMember;
using test_support::TempDir;

// Cuts trailing spaces and NULs, so padded fields compare with plain strings. The length 2 keeps
// the NUL in the set, which a bare literal would drop. For a field of padding alone the search
// gives npos, and adding 1 wraps to 0, so the result is empty.
std::string Text(std::span<const uint8_t> field) {
  std::string s(reinterpret_cast<const char*>(field.data()), field.size());
  return s.substr(0, s.find_last_not_of(std::string(" \0", 2)) + 1);
}

class ArchiveListing : public test_support::HeadlessMachine {
 protected:
  ArchiveListing() {
    AcquireCatalogue(scratch / kFileName, {"VELDRIX.CFG", kFileName});
    fs::create_directory(pack.path() / "PACKS");
    fs::current_path(pack.path() / "PACKS");
    // Tag paths start at this root, one level above the current directory, which is why the
    // expected ones begin with "PACKS/".
    tag_store::Reset(pack.path().string(), "");
    // Each member sets up a case: LOGOS has its own entry, LOGOS/OLD and ART exist only through
    // the files in them, one path uses a backslash, and one climbs out with "..".
    test_support::WriteArchive(
        pack / "PACKS/MORLEX.ZIP",
        {{"ZED.ANS", test_support::WithSauce("zed", "zed title", "zed author")},
         {"LOGOS/", "", true},
         {"LOGOS/OLD/BIG.ANS", "big"},
         {"ART\\A.ANS", "a"},
         {"../../ESCAPE.ANS", "out"},
         {"LOGOS/L1.ANS", test_support::WithSauce("l1", "first logo", "vhx")},
         {"file_id.diz", "diz"}});
  }
  // The body runs before the members are destroyed, so the catalogue is released while its scratch
  // directory still exists.
  ~ArchiveListing() override {
    ReleaseCatalogue();
    tag_store::Reset("", "");
  }

  // Every entry as "name/" for a directory, "name" for a file.
  static std::vector<std::string> Listing() {
    std::vector<std::string> names;
    // Entries count from 1. The loop leaves the last entry loaded, so a test must call ReadEntry
    // again before it looks at another.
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

TEST_F(ArchiveListing, FoldersFirstThenFilesInArchiveOrder) {
  // Set before the scan, because the section checked further down is read from the entry that
  // ScanArchive builds.
  tag_store::Set("PACKS/MORLEX.ZIP/LOGOS/L1.ANS", 3);
  ASSERT_TRUE(ScanArchive("MORLEX.ZIP", "").ok());
  // LOGOS before ART shows that archive order is kept, not byte order. "../../ESCAPE.ANS" appears
  // under its last name at the top level.
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"./", "../", "LOGOS/", "ART/", "ZED.ANS", "ESCAPE.ANS", "file_id.diz"}));
  EXPECT_EQ(CurrentPlace().archive, "MORLEX.ZIP");
  EXPECT_EQ(MemberPathOf(3), "LOGOS/");
  ReadEntry(5);
  EXPECT_EQ(Text(CurrentEntry().description), "zed title");
  EXPECT_EQ(Text(CurrentEntry().author), "zed author");
  // 3 bytes of art, the end-of-file mark and the 128-byte record: 3 + 1 + 128 = 132.
  EXPECT_EQ(CurrentEntry().Size(), 132);
  ReadEntry(3);
  EXPECT_EQ(Text(CurrentEntry().description), "<disk directory>");
  EXPECT_EQ(ListingKey(), "PACKS/MORLEX.ZIP/");
  ReadEntry(6);
  EXPECT_EQ(TagPath(6), "PACKS/MORLEX.ZIP/ESCAPE.ANS");

  ASSERT_TRUE(ScanArchive("MORLEX.ZIP", "LOGOS/").ok());
  // BIG.ANS lies one level deeper, so just its folder OLD shows here.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "OLD/", "L1.ANS"}));
  ReadEntry(4);
  EXPECT_EQ(CurrentEntry().section, 3);
  EXPECT_EQ(Text(CurrentEntry().description), "first logo");
  EXPECT_EQ(ListingKey(), "PACKS/MORLEX.ZIP/LOGOS/");
  EXPECT_EQ(TagPath(4), "PACKS/MORLEX.ZIP/LOGOS/L1.ANS");
  EXPECT_EQ(MemberPathOf(3), "LOGOS/OLD/");

  // A directory listed again is a directory's listing once more.
  ASSERT_TRUE(ScanDirectory());
  EXPECT_TRUE(CurrentPlace().archive.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "MORLEX.ZIP"}));
  ReadEntry(3);
  EXPECT_EQ(TagPath(3), "PACKS/MORLEX.ZIP");
}

TEST_F(ArchiveListing, AnArchiveThatCannotBeListedLeavesTheCatalogueAsItWas) {
  ASSERT_TRUE(ScanDirectory());
  // A ZIP keeps its central directory at the end, so the first 200 bytes lack it. BROKEN.ZIP is
  // written after the scan, so it must not appear in the listing kept from before.
  test_support::WriteFile(pack / "PACKS/BROKEN.ZIP", test_support::ReadFile(pack / "PACKS/MORLEX.ZIP").substr(0, 200));
  EXPECT_EQ(ScanArchive("BROKEN.ZIP", "").fault, archive_reader::Fault::kDamaged);
  EXPECT_TRUE(CurrentPlace().archive.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "MORLEX.ZIP"}));
}

TEST_F(ArchiveListing, MembersTagsLastAsPathsThroughTheArchive) {
  EXPECT_EQ(tag_store::SplitArchivePath("PACKS/MORLEX.ZIP/LOGOS/L1.ANS")->archive, "PACKS/MORLEX.ZIP");
  // The member part comes back as written, with its ".." steps unresolved.
  EXPECT_EQ(tag_store::SplitArchivePath("PACKS/MORLEX.ZIP/../../x")->member, "../../x");
  EXPECT_FALSE(tag_store::SplitArchivePath("PACKS/MORLEX.ZIP").has_value());
  // The same shape as the first path, but no such archive is on disk, so there is nothing to
  // split.
  EXPECT_FALSE(tag_store::SplitArchivePath("PACKS/GONE.ZIP/A.ANS").has_value());
}

}  // namespace
}  // namespace catalogue
