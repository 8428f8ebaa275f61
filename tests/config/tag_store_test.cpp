#include "config/tag_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/archive_files.hpp"
#include "support/archive_libraries.hpp"
#include "support/headless_machine.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace tag_store {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

class TagStore : public test_support::HeadlessMachine,
                 private test_support::ArchiveLibraries,
                 public ::tag_store::TagStore {
 protected:
  TagStore() : ::tag_store::TagStore(archives) {
    fs::create_directories(start / "ZIPS/OLD");
    for (const char* name : {"LOGO.ANS", "ZIPS/A.ANS", "ZIPS/OLD/B.ANS"}) WriteFile(start / name, "x");
    Reset(start.path().string(), file);
  }

  TempDir start;
  std::string file = start / kFileName;
};

TEST_F(TagStore, EveryChangeIsSavedAndReloadedInPathOrder) {
  Set("ZIPS/OLD/B.ANS", 3);
  Set("LOGO.ANS", 9);
  Set("ZIPS/A.ANS", 1);
  EXPECT_EQ(ReadFile(file), "9\tLOGO.ANS\n1\tZIPS/A.ANS\n3\tZIPS/OLD/B.ANS\n");
  Set("ZIPS/A.ANS", 0);  // section 0 removes the line
  EXPECT_EQ(ReadFile(file), "9\tLOGO.ANS\n3\tZIPS/OLD/B.ANS\n");

  Reset(start.path().string(), file);
  EXPECT_EQ(Load(), 0u);
  EXPECT_EQ(All(), (Tags{{"LOGO.ANS", 9}, {"ZIPS/OLD/B.ANS", 3}}));
  // Untagged by the path the store itself holds, which the untagging removes.
  Set(All().begin()->first, 0);
  EXPECT_EQ(ReadFile(file), "3\tZIPS/OLD/B.ANS\n");

  Clear();  // no tags, no file
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TagStore, LinesNamingFilesThatAreGoneAreDroppedFromTheFileToo) {
  WriteFile(file, "2\tLOGO.ANS\n4\tGONE.ANS\nnot a tag\n5\tZIPS\n7\tZIPS/A.ANS\n");
  EXPECT_EQ(Load(), 3u);  // a missing file, a stray line, a directory
  EXPECT_EQ(All(), (Tags{{"LOGO.ANS", 2}, {"ZIPS/A.ANS", 7}}));
  EXPECT_EQ(ReadFile(file), "2\tLOGO.ANS\n7\tZIPS/A.ANS\n");
}

// Another run in the same start directory saves between this run's changes: each save puts only this run's
// changes over the file, so the other's tags stay; a Clear takes every tag away, the other's too.
TEST_F(TagStore, TagsAnotherRunSavedStay) {
  Set("LOGO.ANS", 2);
  WriteFile(file, "2\tLOGO.ANS\n4\tZIPS/A.ANS\n");
  Set("ZIPS/OLD/B.ANS", 3);
  Set("LOGO.ANS", 0);
  EXPECT_EQ(ReadFile(file), "4\tZIPS/A.ANS\n3\tZIPS/OLD/B.ANS\n");
  EXPECT_EQ(All(), (Tags{{"ZIPS/OLD/B.ANS", 3}}));
  Clear();
  EXPECT_FALSE(fs::exists(file));
}

// A run stopped in the middle of its save holds the start directory's lock: another run's save waits for it
// only a moment and then goes on.
TEST_F(TagStore, ALockThatIsNeverLetGoDelaysASaveOnly) {
  const int held = open(start.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Set("LOGO.ANS", 2);
  close(held);
  EXPECT_EQ(ReadFile(file), "2\tLOGO.ANS\n");
}

// A start directory that came as a downloaded pack: links out of it to a file and a folder elsewhere, and to an
// archive elsewhere; a link and an archive inside it; a file that is no archive.
class HostileTags : public TagStore {
 protected:
  HostileTags() {
    WriteFile(elsewhere / "secret", "private");
    test_support::WriteArchive(elsewhere / "OUT.ZIP", {{"M.ANS", "m"}});
    test_support::WriteArchive(start / "PACK.ZIP", {{"M.ANS", "m"}});
    WriteFile(start / "NOTZIP.ANS", "x");
    fs::create_symlink(elsewhere / "secret", start / "LINK.ANS");
    fs::create_directory_symlink(elsewhere.path(), start / "SUBLINK");
    fs::create_symlink(elsewhere / "OUT.ZIP", start / "OUT.ZIP");
    fs::create_symlink(start / "ZIPS/A.ANS", start / "INLINK.ANS");
    fs::create_directory_symlink(start / "ZIPS", start / "ZIPLINK");
  }

  // The path of the secret from the start directory, by "..".
  std::string Climbing() const { return fs::relative(elsewhere / "secret", start.path()).string(); }

  TempDir elsewhere;
};

std::string FileText(const Tags& tags) {
  std::string text;
  for (const auto& [path, section] : tags) text += std::to_string(section) + "\t" + path + "\n";
  return text;
}

// Each odd line beside a good one: what the load keeps, how many lines it drops and why, and the file it
// leaves (the same bytes when nothing was dropped).
TEST_F(HostileTags, ALoadKeepsOnlyPlainPathsOfFilesInside) {
  struct Case {
    const char* what;
    std::string line;
    std::string kept;  // the path the line keeps, or none
    size_t outside;    // dropped as outside the start directory
    size_t dropped;
  };
  const std::vector<Case> cases = {
      {"up and out by ..", "2\t" + Climbing() + "\n", "", 1, 1},
      {"absolute", "2\t" + elsewhere / "secret" + "\n", "", 1, 1},
      {"a link to a file outside", "2\tLINK.ANS\n", "", 1, 1},
      {"through a link to a folder outside", "2\tSUBLINK/secret\n", "", 1, 1},
      {"a member of an archive outside, through a link", "2\tOUT.ZIP/M.ANS\n", "", 1, 1},
      {"a link to a file inside", "2\tINLINK.ANS\n", "INLINK.ANS", 0, 0},
      {"through a link to a folder inside", "2\tZIPLINK/A.ANS\n", "ZIPLINK/A.ANS", 0, 0},
      {"a member of an archive inside", "2\tPACK.ZIP/M.ANS\n", "PACK.ZIP/M.ANS", 0, 0},
      {"a member of a file that is no archive", "2\tNOTZIP.ANS/M.ANS\n", "", 0, 1},
      {"\"./\" before the name", "2\t./ZIPS/A.ANS\n", "", 0, 1},
      {"\"..\" that stays inside", "2\tZIPS/OLD/../A.ANS\n", "", 0, 1},
      {"an empty component", "2\tZIPS//A.ANS\n", "", 0, 1},
      {"a folder's trailing slash", "2\tZIPS/\n", "", 0, 1},
      {"a NUL, where the host's name would end", std::string("2\tZIPS/A.ANS\0/X\n", 16), "", 0, 1},
      {"CR LF", "2\tZIPS/A.ANS\r\n", "ZIPS/A.ANS", 0, 0},
      {"CR LF at the file's end, no line break", "2\tZIPS/A.ANS\r", "ZIPS/A.ANS", 0, 0},
      {"a CR left after CR LF, which no line could give back", "2\tPACK.ZIP/M.ANS\r\r\n", "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = "1\tLOGO.ANS\r\n" + c.line;
    WriteFile(file, bytes);
    Reset(start.path().string(), file);
    Tags expected = {{"LOGO.ANS", 1}};
    if (!c.kept.empty()) expected[c.kept] = 2;
    EXPECT_EQ(Load(), c.dropped);
    EXPECT_EQ(DroppedOutside(), c.outside);
    EXPECT_EQ(All(), expected);
    EXPECT_EQ(ReadFile(file), c.dropped == 0 ? bytes : FileText(expected));
  }
}

// Tags the user sets on files outside the start directory (climbed to, or through a link) hold for the run
// but never reach the file, nor does a name that ends in CR (read back, it would lose it); a save drops the
// lines climbing out that another run left in the file.
TEST_F(HostileTags, TagsOfFilesOutsideAreKeptForTheRunOnly) {
  WriteFile(start / "CR.ANS\r", "x");
  struct Case {
    std::string path;
    Location location;
  };
  const std::vector<Case> cases = {
      {Climbing(), Location::kAbove},           {"LINK.ANS", Location::kLinkedOut},
      {"SUBLINK/secret", Location::kLinkedOut}, {"OUT.ZIP/M.ANS", Location::kLinkedOut},
      {"CR.ANS\r", Location::kInside},          {"PACK.ZIP/M.ANS", Location::kInside},
      {"INLINK.ANS", Location::kInside},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocationOf(c.path), c.location) << c.path;
    EXPECT_TRUE(Set(c.path, 4).ok()) << c.path;
  }
  WriteFile(file, ReadFile(file) + "6\t" + Climbing() + "\n");
  Set("LOGO.ANS", 1);
  EXPECT_EQ(All().size(), cases.size() + 1);
  EXPECT_EQ(ReadFile(file), "4\tINLINK.ANS\n1\tLOGO.ANS\n4\tPACK.ZIP/M.ANS\n");

  Reset(start.path().string(), file);
  EXPECT_EQ(Load(), 0u);
  EXPECT_EQ(All(), (Tags{{"INLINK.ANS", 4}, {"LOGO.ANS", 1}, {"PACK.ZIP/M.ANS", 4}}));
}

// A hostile file too big to hold: past the longest path, the most lines and the most bytes every line is
// dropped and counted, blank lines aside, and the file is written back with what was kept.
TEST_F(HostileTags, ALoadReadsNoMoreThanItsBounds) {
  const std::string longest = "PACK.ZIP/" + std::string(kLongestPathBytes - 9, 'M');
  const std::string filler(kLongestPathBytes, '#');
  struct Case {
    const char* what;
    std::string bytes;
    Tags kept;
    size_t dropped;
  };
  std::string many;  // lines of garbage, up to the last line kept
  for (size_t line = 2; line < kMostLines; ++line) many += "x\n";
  // Lines up to the last byte read, the last of them a tag and one before it longer than any path.
  const std::string last = "2\tZIPS/A.ANS\n";
  std::string full = "1\tLOGO.ANS\n";
  while (full.size() + last.size() + 2 * (filler.size() + 1) <= kMostBytes) full += filler + "\n";
  full += std::string(kMostBytes - last.size() - full.size() - 1, '#') + "\n" + last;
  const std::vector<Case> cases = {
      {"the longest path", "2\t" + longest + "\r\n", {{longest, 2}}, 0},
      {"a byte longer", "2\t" + longest + "M\n1\tLOGO.ANS", {{"LOGO.ANS", 1}}, 1},
      {"a line of garbage far longer", std::string(1 << 20, '\x01') + "\n1\tLOGO.ANS\n", {{"LOGO.ANS", 1}}, 1},
      {"the most lines, blank ones not counted",
       "1\tLOGO.ANS\n" + many + "\n\r\n\n2\tZIPS/A.ANS\n3\tZIPS/OLD/B.ANS\n\n",
       {{"LOGO.ANS", 1}, {"ZIPS/A.ANS", 2}},
       kMostLines - 1},
      {"the most bytes",
       full + "3\tZIPS/OLD/B.ANS\n" + std::string(1000, '\n') + "4\tLOGO.ANS",
       {{"LOGO.ANS", 1}, {"ZIPS/A.ANS", 2}},
       size_t(std::count(full.begin(), full.end(), '\n'))},  // 2 kept, 2 past
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.bytes);
    Reset(start.path().string(), file);
    EXPECT_EQ(Load(), c.dropped);
    EXPECT_EQ(All(), c.kept);
    EXPECT_EQ(ReadFile(file), c.dropped == 0 ? c.bytes : FileText(c.kept));
  }
  // A tag whose line the next load would drop holds for the run only.
  Set(longest + "M", 3);
  EXPECT_EQ(SectionOf(longest + "M"), 3);
  EXPECT_EQ(ReadFile(file), FileText(cases.back().kept));
}

TEST_F(TagStore, KeysAreTakenFromTheStartDirectory) {
  fs::current_path(start / "ZIPS/OLD");
  EXPECT_EQ(DirectoryKey(), "ZIPS/OLD/");
  EXPECT_EQ(HostPath("ZIPS/OLD/B.ANS"), start / "ZIPS/OLD/B.ANS");
  fs::current_path(start.path());
  EXPECT_EQ(DirectoryKey(), "");
}

// A save cut short by the file-size limit leaves the file of the last save whole.
TEST_F(TagStore, ASaveCutShortLeavesTheOldFile) {
  Set("LOGO.ANS", 2);
  const std::string before = ReadFile(file);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &limit);
  Set("ZIPS/OLD/B.ANS", 3);
  const error::Result<> status = SaveIfChanged();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(status.ok());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(start.path()), fs::directory_iterator()), 3);  // no leftover
  EXPECT_TRUE(SaveIfChanged().ok());  // tried again, without the limit
  EXPECT_EQ(ReadFile(file), "2\tLOGO.ANS\n3\tZIPS/OLD/B.ANS\n");
}

TEST_F(TagStore, AReadOnlyStartDirectoryKeepsTagsForTheRunOnly) {
  fs::permissions(start.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              if (CheckWritable().ok()) return 1;
              Set("LOGO.ANS", 4);
              if (!SaveIfChanged().ok() || SectionOf("LOGO.ANS") != 4) return 2;
              return fs::exists(file) ? 3 : 0;
            }),
            0);
  fs::permissions(start.path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace tag_store
