#include "config/config_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/halt.hpp"
#include "support/config_files.hpp"
#include "support/headless_machine.hpp"
#include "support/unprivileged.hpp"

namespace config_file {
namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using test_support::GeneratedFile;
using test_support::Names;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

class ConfigFile : public test_support::HeadlessMachine, public ::config_file::ConfigFile {
 protected:
  ConfigFile() { ClearConfig(); }
  std::string RecordBytes() const { return test_support::RecordBytes(*this); }
  // The n-th name a save tries for its new file.
  std::string NewFile(int n) const { return dir / ("." + std::string(kFileName) + "." + std::to_string(n)); }

  TempDir dir;
  std::string path = dir / kFileName;
};

TEST_F(ConfigFile, LoadTakesTheFirst175BytesAndLeavesTheFileAsItWas) {
  std::string bytes = GeneratedFile("/srv/art/");
  bytes[0] = char(200);  // a title's length byte above the field's maximum
  // Ten titles of 13 bytes end at offset 130, so this is the destination's length byte, above its
  // maximum of 44.
  bytes[130] = char(99);
  const std::string file = bytes + "trailing bytes";
  WriteFile(path, file);
  LoadConfig(path);
  // The raw length bytes stay 200 and 99; Text() is what cuts them to the fields' 12 and 44
  // characters, zeros included.
  EXPECT_EQ(RecordBytes(), bytes);
  EXPECT_EQ(Config().section_titles[0].Text(), std::string("UNTAGGED") + std::string(4, '\0'));
  EXPECT_EQ(Config().destination.Text(), "/srv/art/" + std::string(35, '\0'));
  EXPECT_EQ(ReadFile(path), file);
}

TEST_F(ConfigFile, AShortFileIsTheRuntimeErrorOfAShortRead) {
  WriteFile(path, GeneratedFile("/").substr(0, 174));
  try {
    LoadConfig(path);
    ADD_FAILURE() << "loaded";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 100);
    EXPECT_EQ(end.Text(), "Runtime error 100 at LoadConfig.\n-- could not read all of " + path + "\n");
  }
}

TEST_F(ConfigFile, AReadOnlyFileLoadsButIsNotReplaced) {
  const std::string bytes = GeneratedFile("/srv/art/");
  WriteFile(path, bytes);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              LoadConfig(path);
              if (RecordBytes() != bytes) return 1;
              Config().section_titles[3].Assign("NEW");
              const error::Result<> s = SaveConfiguration(path);
              if (error::DosCode(s) != dos::code::kAccessDenied) return 2;
              return Names(dir.path()) == std::vector<std::string>{kFileName} ? 0 : 3;
            }),
            0);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(ConfigFile, SaveReplacesTheFileWholeAndNeverFollowsALink) {
  WriteFile(path, std::string(300, 'x'));
  Config().section_titles[3].Assign("-LOGOS-");
  ASSERT_TRUE(SaveConfiguration(path).ok());
  EXPECT_EQ(ReadFile(path), RecordBytes());

  const std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  fs::remove(path);
  fs::create_symlink(victim, path);
  fs::create_symlink(victim, NewFile(1));  // the first name for the new file, planted too
  ASSERT_TRUE(SaveConfiguration(path).ok());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path), RecordBytes());
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"." + std::string(kFileName) + ".1", kFileName, "victim"}));
}

TEST_F(ConfigFile, AFullDiskLeavesTheOldFileAndNoNewOne) {
  const std::string old = GeneratedFile("/old/");
  WriteFile(path, old);
  Config().destination.Assign("/new/");
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  const error::Result<> s = SaveConfiguration(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error::DosCode(s), dos::code::kWriteFault);
  EXPECT_EQ(error::HostErrno(s), EFBIG);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
}

// The new files that saves killed midway left beside the file, as a run finds them at its start: old and
// unlocked ones are removed; one a live run holds a lock on, one made in the last minute (a live run's before it
// takes its lock), a link at such a name and the user's own numbered copy are kept.
TEST_F(ConfigFile, LeftoversOfKilledSavesAreRemovedButNoLiveRunsFile) {
  const std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  const std::vector<std::string> removed = {NewFile(1), NewFile(100)};
  const std::string locked = NewFile(2), young = NewFile(3), link = NewFile(4), users_copy = path + ".1";
  for (const std::string& name : {removed[0], removed[1], locked, young, users_copy}) WriteFile(name, "left over");
  fs::create_symlink(victim, link);
  for (const std::string& name : {removed[0], removed[1], locked, victim, users_copy}) {
    fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const int held = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  RemoveLeftoversBeside(path);
  close(held);
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string& name : {locked, young, link, users_copy}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
  }
  EXPECT_EQ(ReadFile(victim), "keep");
}

// Every name for the new file taken by a killed save's: the save goes on under the first, which gives way.
TEST_F(ConfigFile, ASaveTakesTheNameOfAKilledSavesFile) {
  for (int n = 1; n <= 100; ++n) {
    const std::string name = NewFile(n);
    WriteFile(name, "left over");
    fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_TRUE(SaveConfiguration(path).ok());
  EXPECT_EQ(ReadFile(path), RecordBytes());
  EXPECT_FALSE(fs::exists(NewFile(1)));
  EXPECT_EQ(Names(dir.path()).size(), 100u);
}

}  // namespace
}  // namespace config_file
