#include "config/tag_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/headless_machine.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace tag_store {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

class TagStore : public test_support::HeadlessMachine {
 protected:
  TagStore() {
    fs::create_directories(start / "ZIPS/OLD");
    for (const char* name : {"LOGO.ANS", "ZIPS/A.ANS", "ZIPS/OLD/B.ANS"}) WriteFile(start / name, "x");
    Reset(start.path().string(), file);
  }
  ~TagStore() override { Reset({}, {}); }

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
  const platform::dos::Status status = SaveIfChanged();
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
