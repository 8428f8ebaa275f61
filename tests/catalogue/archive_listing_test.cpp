// An archive's folder listed as a directory is: ".", "..", sub-folders (named only through their members'
// paths too), then files with size, SAUCE and tag; the tag paths run through the archive.
#include <filesystem>
#include <map>
#include <set>
#include <span>

#include "catalogue/catalogue.hpp"
#include "config/tag_store.hpp"
#include "support/archive_files.hpp"
#include "support/catalogue_state.hpp"
#include "support/headless_machine.hpp"
#include "support/sauce_files.hpp"

namespace catalogue {
namespace {

namespace fs = std::filesystem;
using test_support::StoredMember;
using test_support::TempDir;

// Cuts the padding, spaces or NULs, off the end of a fixed-width field. The set of padding
// characters needs its explicit length of 2, or the string would stop before its NUL. A field of
// nothing but padding gives npos, and npos + 1 wraps to 0, so the result is empty.
std::string Text(std::span<const uint8_t> field) {
  std::string s(reinterpret_cast<const char*>(field.data()), field.size());
  return s.substr(0, s.find_last_not_of(std::string(" \0", 2)) + 1);
}

class ArchiveListing : public test_support::HeadlessMachine, public test_support::CatalogueState {
 protected:
  // Works from PACKS while the tag store is rooted one level higher, which is why the tag paths
  // below start with "PACKS/". The archive mixes a folder with its own entry (LOGOS/), one known
  // only through a member written with a backslash (ART) and a member whose path climbs out with
  // "../".
  ArchiveListing() {
    AcquireCatalogue(scratch / kFileName, {"VELDRIX.CFG", kFileName});
    fs::create_directory(pack.path() / "PACKS");
    fs::current_path(pack.path() / "PACKS");
    tags.Reset(pack.path().string(), "");
    test_support::WriteArchive(pack / "PACKS/MORLEX.ZIP",
                               {{"ZED.ANS", test_support::WithSauce("zed", "zed title", "zed author")},
                                {"LOGOS/", "", true},
                                {"LOGOS/OLD/BIG.ANS", "big"},
                                {"ART\\A.ANS", "a"},
                                {"../../ESCAPE.ANS", "out"},
                                {"LOGOS/L1.ANS", test_support::WithSauce("l1", "first logo", "vhx")},
                                {"file_id.diz", "diz"}});
  }
  // A destructor's body runs before the members are destroyed, so the catalogue is released while
  // its scratch folder still exists.
  ~ArchiveListing() override { ReleaseCatalogue(); }

  // Every entry as "name/" for a directory, "name" for a file.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (EntryNumber n = 1; n <= EntryCount(); ++n) {
      // Reading replaces the current entry, so after a listing the last row is current and a test
      // must read the row it wants again.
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
  // Set before the scans, because a scan copies the stored tag into the row's section; the LOGOS/
  // listing below shows it as 3.
  tags.Set("PACKS/MORLEX.ZIP/LOGOS/L1.ANS", 3);
  ASSERT_TRUE(ScanArchive("MORLEX.ZIP", "").ok());
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"./", "../", "LOGOS/", "ART/", "ZED.ANS", "ESCAPE.ANS", "file_id.diz"}));
  EXPECT_EQ(CurrentPlace().archive, "MORLEX.ZIP");
  EXPECT_EQ(MemberPathOf(3), "LOGOS/");
  ReadEntry(5);
  EXPECT_EQ(Text(CurrentEntry().description), "zed title");
  EXPECT_EQ(Text(CurrentEntry().author), "zed author");
  // 3 bytes of art, 1 end-of-file mark and the 128-byte record.
  EXPECT_EQ(CurrentEntry().Size(), 132);
  ReadEntry(3);
  EXPECT_EQ(Text(CurrentEntry().description), "<disk directory>");
  EXPECT_EQ(ListingKey(), "PACKS/MORLEX.ZIP/");
  ReadEntry(6);
  // The leading "../../" is gone from the tag path too, so the member is addressed as if it lay at
  // the archive's root.
  EXPECT_EQ(TagPath(6), "PACKS/MORLEX.ZIP/ESCAPE.ANS");

  ASSERT_TRUE(ScanArchive("MORLEX.ZIP", "LOGOS/").ok());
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

// Every folder entered from its row, as Enter does: through the member path the catalogue holds for that row,
// which the scan it starts replaces. Each must list all of its own, whatever the length of its path.
TEST_F(ArchiveListing, EveryFolderListsAllItsMembersEnteredFromItsRow) {
  // The folder paths are 2, 22 and 50 characters long. Common std::string implementations keep
  // short text inside the object and long text on the heap, so a path overwritten while still in
  // use may go wrong at one length and pass at another.
  const std::string acid = "ACiD-Productions-1996/";
  const std::string fonts = acid + "FONTS-AND-LOGOS-OF-THE-YEAR/";
  std::vector<StoredMember> members = {{"FILE_ID.DIZ", "diz"}};
  std::map<std::string, std::vector<std::string>> listings = {
      {"", {"./", "../", "x/", "y/", "z/", acid, "FILE_ID.DIZ"}},
      {"x/", {"./", "../"}},
      {"y/", {"./", "../"}},
      {"z/", {"./", "../"}},
      {acid, {"./", "../", fonts.substr(acid.size())}},
      {fonts, {"./", "../"}}};
  for (const std::string& folder : {std::string("x/"), std::string("y/"), std::string("z/"), acid, fonts}) {
    // Only this folder gets an entry of its own; the other four are known through their members'
    // paths.
    if (folder == acid) members.push_back({acid, "", true});
    for (int k = 0; k < 6; ++k) {
      // The letter comes from the start of the whole path, so x/ holds X0.ANS to X5.ANS, while the
      // two nested folders both hold A0.ANS to A5.ANS and differ only by their paths.
      const std::string name = std::string(1, char(std::toupper(folder[0]))) + std::to_string(k) + ".ANS";
      members.push_back({folder + name, name});
      listings[folder].push_back(name);
    }
  }

  for (const char* format : {"zip", "7zip", "ustar"}) {
    SCOPED_TRACE(format);
    test_support::WriteArchive(pack / "PACKS/FOLDERS.ARC", members, format);
    std::set<std::string> entered;
    // Takes itself as a parameter because a lambda cannot name itself. A failed ASSERT returns
    // from the current level only, and the levels above carry on.
    const auto enter_every = [&](const auto& self, const std::string& folder) -> void {
      ASSERT_TRUE(ScanArchive("FOLDERS.ARC", folder).ok());
      const EntryNumber count = EntryCount();
      for (EntryNumber n = 3; n <= count; ++n) {
        // Going into a sub-folder replaced the catalogue, so this folder is scanned again before
        // its next row is read. The count was taken beforehand for the same reason.
        ASSERT_TRUE(ScanArchive("FOLDERS.ARC", folder).ok());
        ReadEntry(n);
        if (CurrentEntry().is_file != 0) continue;
        const std::string sub = MemberPathOf(n);
        // Hands over the catalogue's own path for the row, not the copy in sub, since the scan
        // replacing its own argument is the case under test. The copy is what the results are
        // compared with afterwards.
        ASSERT_TRUE(ScanArchive("FOLDERS.ARC", MemberPathOf(n)).ok());
        EXPECT_EQ(CurrentPlace().folder, sub);
        EXPECT_EQ(Listing(), listings.at(sub)) << sub;
        for (EntryNumber f = 3; f <= EntryCount(); ++f) {
          ReadEntry(f);
          if (CurrentEntry().is_file != 0) {
            EXPECT_EQ(MemberPathOf(f), sub + CurrentEntry().name.Text());
          }
        }
        entered.insert(sub);
        self(self, sub);
      }
    };
    enter_every(enter_every, "");
    // A folder missing from a listing would never be entered and so never compared; this set shows
    // that all five were reached.
    EXPECT_EQ(entered, (std::set<std::string>{"x/", "y/", "z/", acid, fonts}));
  }
}

// A member named "." or ".." names no file: it is not listed (the packager refuses one tagged all the same).
TEST_F(ArchiveListing, MembersNamedDotOrDotDotAreNotListed) {
  for (const char* format : {"zip", "7zip", "ustar"}) {
    SCOPED_TRACE(format);
    test_support::WriteArchive(pack / "PACKS/DOTS.ARC",
                               {{".", "here"},
                                {"..", "up"},
                                {"ART/.", "art here"},
                                {"ART/..", "art up"},
                                {"ART/A.ANS", "a"},
                                {"../.", "out here"},
                                {"B.ANS", "b"}},
                               format);
    ASSERT_TRUE(ScanArchive("DOTS.ARC", "").ok());
    // The "./" and "../" here are the catalogue's own first two rows, not the members of those
    // names.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "ART/", "B.ANS"}));
    ASSERT_TRUE(ScanArchive("DOTS.ARC", "ART/").ok());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "A.ANS"}));
  }
}

TEST_F(ArchiveListing, AnArchiveThatCannotBeListedLeavesTheCatalogueAsItWas) {
  ASSERT_TRUE(ScanDirectory());
  // A ZIP keeps its central directory at the end, so the first 200 bytes lack it. The file is
  // written after the scan; if the failed call had listed the directory afresh, BROKEN.ZIP would
  // show up below.
  test_support::WriteFile(pack / "PACKS/BROKEN.ZIP", test_support::ReadFile(pack / "PACKS/MORLEX.ZIP").substr(0, 200));
  const error::Result<> scanned = ScanArchive("BROKEN.ZIP", "");
  ASSERT_FALSE(scanned.ok());
  EXPECT_EQ(scanned.error().host_errno, archive_reader::kDamaged);
  EXPECT_TRUE(CurrentPlace().archive.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"./", "../", "MORLEX.ZIP"}));
}

TEST_F(ArchiveListing, MembersTagsLastAsPathsThroughTheArchive) {
  EXPECT_EQ(tags.SplitArchivePath("PACKS/MORLEX.ZIP/LOGOS/L1.ANS")->archive, "PACKS/MORLEX.ZIP");
  EXPECT_EQ(tags.SplitArchivePath("PACKS/MORLEX.ZIP/../../x")->member, "../../x");
  // A split needs both an archive that is there and a member after it: the first path stops at the
  // archive, the second names an archive that was never written.
  EXPECT_FALSE(tags.SplitArchivePath("PACKS/MORLEX.ZIP").has_value());
  EXPECT_FALSE(tags.SplitArchivePath("PACKS/GONE.ZIP/A.ANS").has_value());
}

}  // namespace
}  // namespace catalogue
