#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool HeldByAnother(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (fd >= 0) close(fd);
  return held;
}

// The three ways a file is made beside its target: by path under either naming, or in an open directory.
struct Way {
  const char* what;
  std::function<error::Result<>(AtomicFile&, const fs::path& directory, dos::Handle folder, const std::string& name)>
      create;
};

const std::vector<Way>& Ways() {
  static const std::vector<Way> ways = {
      {"by path, a part", [](AtomicFile& f, const fs::path& d, dos::Handle,
                             const std::string& n) { return f.Create((d / n).string(), HiddenName::kPart); }},
      {"by path, beside", [](AtomicFile& f, const fs::path& d, dos::Handle,
                             const std::string& n) { return f.Create((d / n).string(), HiddenName::kBeside); }},
      {"in a directory",
       [](AtomicFile& f, const fs::path&, dos::Handle folder, const std::string& n) { return f.CreateIn(folder, n); }},
  };
  return ways;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  AtomicFileTest() { dos::OpenDirectory(dir.path().string(), folder); }
  ~AtomicFileTest() override { dos::Close(folder); }

  // The hidden file's path, however it was made.
  std::string HiddenPath(const AtomicFile& file) const {
    return file.hidden().find('/') == std::string::npos ? dir / file.hidden() : file.hidden();
  }

  TempDir dir;
  dos::Handle folder = -1;
};

// Until it is finished the file is hidden beside the target and locked, and the target keeps what it held;
// once finished the target holds the new bytes whole, and a link at its name is replaced, never followed.
TEST_F(AtomicFileTest, AFinishedFileReplacesItsTargetWhole) {
  TempDir elsewhere;
  WriteFile(elsewhere / "precious", "precious");
  for (const Way& way : Ways()) {
    SCOPED_TRACE(way.what);
    WriteFile(dir / "OLD.PNG", "old");
    fs::remove(dir / "LINK.PNG");
    fs::create_symlink(elsewhere / "precious", dir / "LINK.PNG");
    for (const std::string target : {"OLD.PNG", "LINK.PNG", "NEW.PNG"}) {
      AtomicFile file;
      ASSERT_TRUE(way.create(file, dir.path(), folder, target).ok());
      const std::string hidden = HiddenPath(file);
      EXPECT_TRUE(fs::path(hidden).filename().string().starts_with("."));
      EXPECT_TRUE(HeldByAnother(hidden));
      ASSERT_TRUE(file.Write(Bytes("new " + target)).ok());
      ASSERT_TRUE(file.Finish().ok());
      EXPECT_FALSE(fs::is_symlink(dir / target));
      EXPECT_EQ(ReadFile(dir / target), "new " + target);
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"LINK.PNG", "NEW.PNG", "OLD.PNG"}));
    EXPECT_EQ(ReadFile(elsewhere / "precious"), "precious");
    fs::remove(dir / "NEW.PNG");
  }
}

// An exception on the way, or a rename that fails: the hidden file goes, and the target is as it was.
TEST_F(AtomicFileTest, EveryOtherWayOutRemovesTheHiddenFile) {
  WriteFile(dir / "OLD.PNG", "old");
  fs::create_directory(dir / "FOLDER.PNG");
  WriteFile(dir / "FOLDER.PNG/inside", "inside");
  for (const Way& way : Ways()) {
    SCOPED_TRACE(way.what);
    try {
      AtomicFile file;
      ASSERT_TRUE(way.create(file, dir.path(), folder, "OLD.PNG").ok());
      ASSERT_TRUE(file.Write(Bytes("half")).ok());
      throw std::runtime_error("stopped");
    } catch (const std::runtime_error&) {
    }
    {
      AtomicFile file;
      ASSERT_TRUE(way.create(file, dir.path(), folder, "FOLDER.PNG").ok());
      ASSERT_TRUE(file.Write(Bytes("picture")).ok());
      const error::Result<> s = file.Finish();
      EXPECT_EQ(error::DosCode(s), dos::code::kAccessDenied);
      EXPECT_EQ(error::HostErrno(s), EISDIR);
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"FOLDER.PNG", "OLD.PNG"}));
    EXPECT_EQ(ReadFile(dir / "OLD.PNG"), "old");
  }
}

// The directory renamed while the file is written: by path the rename fails, and the hidden file is removed
// where the directory went; in an open directory the file is put in place there.
TEST_F(AtomicFileTest, ADirectoryRenamedMeanwhileTakesTheFileAlong) {
  fs::create_directory(dir / "out");
  const fs::path moved = dir / "moved";
  for (const bool by_path : {true, false}) {
    SCOPED_TRACE(by_path ? "by path" : "in a directory");
    dos::Handle out = -1;
    ASSERT_TRUE(dos::OpenDirectory(dir / "out", out).ok());
    {
      AtomicFile file;
      ASSERT_TRUE((by_path ? file.Create(dir / "out/A.PNG", HiddenName::kPart) : file.CreateIn(out, "A.PNG")).ok());
      ASSERT_TRUE(file.Write(Bytes("picture")).ok());
      fs::rename(dir / "out", moved);
      const error::Result<> s = file.Finish();
      if (by_path) {
        EXPECT_EQ(error::DosCode(s), dos::code::kPathNotFound);
        EXPECT_EQ(error::HostErrno(s), ENOENT);
      } else {
        EXPECT_TRUE(s.ok());
      }
    }
    EXPECT_EQ(Names(moved), by_path ? std::vector<std::string>{} : std::vector<std::string>{"A.PNG"});
    dos::Close(out);
    fs::remove_all(moved);
    fs::create_directory(dir / "out");
  }
}

// A part takes the first number of this process's that is free; a save's file beside its target skips one a
// live run holds and takes over one a killed save left.
TEST_F(AtomicFileTest, HiddenNamesGiveWayOnlyToKilledRuns) {
  const std::string mine = std::to_string(getpid());
  WriteFile(dir / (".veldrix-" + mine + "-1"), "someone's");
  AtomicFile part;
  ASSERT_TRUE(part.CreateIn(folder, "A.PNG").ok());
  EXPECT_EQ(part.hidden(), ".veldrix-" + mine + "-2");

  WriteFile(dir / ".T.1", "a live run's");
  WriteFile(dir / ".T.2", "a killed save's");
  for (const char* name : {".T.1", ".T.2"}) {
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const int held = open((dir / ".T.1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  AtomicFile save;
  ASSERT_TRUE(save.Create(dir / "T", HiddenName::kBeside).ok());
  close(held);
  EXPECT_EQ(save.hidden(), dir / ".T.2");
  ASSERT_TRUE(save.Finish().ok());
  EXPECT_EQ(ReadFile(dir / "T"), "");
  EXPECT_EQ(ReadFile(dir / ".T.1"), "a live run's");
}

// Each sweep takes the leftovers of its own naming, and never a file a live run is writing.
TEST_F(AtomicFileTest, SweepsTakeKilledRunsLeftoversOfTheirOwnNaming) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string part = ".veldrix-" + std::to_string(gone) + "-1";
  WriteFile(dir / part, "left over");
  WriteFile(dir / ".T.1", "left over");
  fs::last_write_time(dir / ".T.1", fs::file_time_type::clock::now() - std::chrono::hours(1));
  AtomicFile live_part, live_save;
  ASSERT_TRUE(live_part.CreateIn(folder, "A.PNG").ok());
  ASSERT_TRUE(live_save.Create(dir / "U", HiddenName::kBeside).ok());
  const std::vector<std::string> live = {live_part.hidden(), fs::path(live_save.hidden()).filename()};

  EraseLeftoverParts(folder);
  std::vector<std::string> expected = {".T.1", live[0], live[1]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EraseLeftoversBeside(dir / "T");
  EraseLeftoversBeside(dir / "U");
  expected.erase(std::find(expected.begin(), expected.end(), ".T.1"));
  EXPECT_EQ(Names(dir.path()), expected);
}

}  // namespace
}  // namespace platform
