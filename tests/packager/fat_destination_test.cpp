// Packaging onto a FAT file system, mounted through fusefat: a file system that folds letter case and that
// gives each spelling of a name an inode number of its own.
#include <sys/stat.h>

#include "packager/fat_mount.hpp"
#include "packager/packager_fixture.hpp"
#include "packager/packaging_run.hpp"
#include "platform/dos.hpp"

namespace packager_test {
namespace {

class FatDestination : public PackagerFixture {
 protected:
  FatDestination() : fat(dest.path(), 8 << 20) {}

  FatMount fat;
};

TEST_F(FatDestination, NamesThatDifferOnlyInCaseAreRefused) {
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  bool folds = false;
  ASSERT_TRUE(platform::dos::FoldsCase(fat.at().string(), folds).ok());
  EXPECT_TRUE(folds);
  EXPECT_TRUE(fs::is_empty(fat.at()));  // the probe took away what it made

  Pack({{"Alpha.ans", 2}, {"alpha.ans", 2}, {"BETA.ANS", 2}});
  const std::map<std::string, int> tags = Tags();
  SetDestination(fat.at().string());
  Keys("v \r");
  EXPECT_FALSE(Open());
  EXPECT_EQ(PackagingLine(), "file names differ only in case: alpha.ans..");
  EXPECT_EQ(StatusLine(), "nothing was packaged..press a key");
  EXPECT_TRUE(fs::is_empty(fat.at()));
  EXPECT_EQ(Tags(), tags);
}

// A name FAT will not give a file would end the run half-way, where the file is put in place: it is refused
// before anything is written, a title as a file, and the probes that found it out leave nothing behind.
TEST_F(FatDestination, NamesFatRefusesAreRefusedBeforeAnythingIsWritten) {
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  Pack({{"BETA.ANS", 2}, {"what?.ans", 0}, {"c:d.ans", 0}, {"pipe|.ans", 0}, {"\xE9t\xE9.ans", 0}});
  SetDestination(fat.at().string());
  struct Case {
    std::string file;
    std::string title;
    std::string refusal;
  };
  const Case cases[] = {
      {"what?.ans", "-PICS-", "name the destination refuses: what?.ans.."},
      {"c:d.ans", "-PICS-", "name the destination refuses: c:d.ans.."},
      {"pipe|.ans", "-PICS-", "name the destination refuses: pipe|.ans.."},
      {"\xE9t\xE9.ans", "-PICS-", "name the destination refuses: \xE9t\xE9.ans.."},
      {"", "<PICS>", "name the destination refuses: <PICS>.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + c.title);
    if (!c.file.empty()) Tag(c.file, 2);
    SetTitle(2, c.title);
    EXPECT_EQ(packager::RefusalText(session.run.CheckRun({false, false, true})), c.refusal);
    EXPECT_TRUE(fs::is_empty(fat.at()));
    if (!c.file.empty()) Tag(c.file, 0);
  }
  SetTitle(2, "-PICS-");
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun({false, false, true})), "");
}

// Each file is written under a hidden name and renamed onto its own: the directory, listed as it stands
// (ls -U), still holds the pack in its order, run after run; and by time (ls -rt) as far as FAT's two
// seconds allow.
TEST_F(FatDestination, ThePackIsListedInItsOrder) {
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  Pack({{"ZED.ANS", 2},
        {"a-long-name-of-the-pack.ans", 2},
        {"BOB.ANS", 2},
        {"1ST.ANS", 2},
        {"DIZ.TXT", 4},
        {"cat.ans", 4}});
  SetDestination(fat.at().string());
  const std::vector<std::string> order = {
      "-PICS-", "a-long-name-of-the-pack.ans", "BOB.ANS", "ZED.ANS", "1ST.ANS", "-DIZ-", "cat.ans", "DIZ.TXT"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun({false, false, true, false, true})), "");
    session.run.RemoveLeftovers();
    for (const int section : {2, 4}) {
      session.run.WriteSeparator(section);
      session.run.PackageSection(section);
    }
    std::vector<std::string> listed;
    std::vector<int64_t> times;
    for (const auto& e : fs::directory_iterator(fat.at())) {
      listed.push_back(e.path().filename());
      struct stat st {};
      stat(e.path().c_str(), &st);
      times.push_back(int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    }
    EXPECT_EQ(listed, order);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    for (const std::string& name : order) {
      const bool separator = name.starts_with('-');
      EXPECT_EQ(test_support::ReadFile(fat.at() / name), separator ? name + "\r\n" : Art(name)) << name;
    }
  }
}

}  // namespace
}  // namespace packager_test
