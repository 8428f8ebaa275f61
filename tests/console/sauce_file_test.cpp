/*
 * Checks reading, writing and removing the SAUCE record at the end of a picture file on a real
 * temporary directory. Read loads a file into a Loaded, which WriteRecord and RemoveRecord later
 * use to find the file and to notice whether it changed in between. Because of that check, a file
 * has to be loaded again after each write before the next one. The tests also watch what a write
 * could disturb: the picture bytes, permissions, modification time, links and neighbouring files.
 */
#include "console/sauce_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/libarchive_reader.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_writer.hpp"
#include "support/archive_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace sauce_file {
namespace {

namespace fs = std::filesystem;

// The file read, archives judged by the library the program loads as its module.
Outcome Read(const std::string& path, Loaded& loaded) {
  archive_reader::Libarchive archives;
  return Load(path, archives, loaded);
}
using test_support::ReadFile;
using test_support::WriteFile;

constexpr int64_t kOldTime = 946'684'800'123'456'789;  // 2000-01-01, to the nanosecond

int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Widened to 64 bits before multiplying, so the nanosecond count does not depend on the width of
  // time_t.
  return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Leaves the access time alone through UTIME_OMIT. A failed ASSERT returns only from this helper,
// not from the calling test.
void SetModifiedNs(const std::string& path, int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Starts from what the load produced and replaces only the title, so the other fields carry over
// from an existing record.
sauce::SauceRecord Titled(const Loaded& loaded, std::string_view title) {
  sauce::SauceRecord r = RecordOrNew(loaded, "20240101");
  sauce::SetField(r.title, title);
  return r;
}

class SauceFile : public ::testing::Test {
 protected:
  // Must stay above path, whose initialiser uses it; members are built in declaration order.
  test_support::TempDir dir;
  const std::string path = dir / "PIC.ANS";
  const std::string art = "\x1B[1;33mart\r\n";
};

TEST_F(SauceFile, ARecordIsWrittenInPlaceKeepingModeAndTime) {
  WriteFile(path, art);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SetModifiedNs(path, kOldTime);
  Loaded loaded;
  ASSERT_TRUE(Read(path, loaded).ok());
  EXPECT_FALSE(loaded.record);
  // The final false asks for the old modification time to be kept.
  ASSERT_TRUE(WriteRecord(loaded, Titled(loaded, "FIRST"), {"a comment"}, false).ok());
  const std::string written = ReadFile(path);
  // The picture bytes stay as they were, and the end-of-file byte 0x1A separates them from what is
  // appended.
  EXPECT_EQ(written.substr(0, art.size() + 1), art + '\x1A');
  EXPECT_EQ(ModifiedNs(path), kOldTime);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file may remain beside the picture.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"PIC.ANS"});

  // The earlier load describes the file without a record; writing from it again would meet a
  // changed file.
  ASSERT_TRUE(Read(path, loaded).ok());
  ASSERT_TRUE(loaded.record);
  EXPECT_EQ(sauce::FieldText(loaded.record->title), "FIRST");
  ASSERT_EQ(loaded.comments.size(), 1u);
  ASSERT_TRUE(WriteRecord(loaded, Titled(loaded, "SECOND"), loaded.comments, false).ok());
  EXPECT_EQ(ReadFile(path).size(), written.size()) << "one record, not two";
  ASSERT_TRUE(Read(path, loaded).ok());
  EXPECT_EQ(sauce::FieldText(loaded.record->title), "SECOND");
  // The record stores the size of the picture alone, without the 0x1A, the comment or the record
  // itself.
  EXPECT_EQ(sauce::FileSize(*loaded.record), art.size());

  // Removal also cuts the 0x1A and the comment, leaving exactly the original bytes.
  ASSERT_TRUE(RemoveRecord(loaded, false).ok());
  EXPECT_EQ(ReadFile(path), art);
  EXPECT_EQ(ModifiedNs(path), kOldTime);
}

TEST_F(SauceFile, TouchGivesTheTimeOfNow) {
  WriteFile(path, art);
  SetModifiedNs(path, kOldTime);
  Loaded loaded;
  ASSERT_TRUE(Read(path, loaded).ok());
  // One second of slack, because file times may come from a coarser clock than system_clock and
  // lie slightly before it.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(WriteRecord(loaded, Titled(loaded, "T"), {}, true).ok());
  EXPECT_GE(ModifiedNs(path), std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count());
}

// Through a link, the file it leads to gets the record; the link stays a link.
TEST_F(SauceFile, ALinkIsFollowedToItsFile) {
  const std::string real = dir / "REAL.ANS";
  WriteFile(real, art);
  // The relative target is resolved from the link's own directory, not from the working directory.
  fs::create_symlink("REAL.ANS", path);
  Loaded loaded;
  ASSERT_TRUE(Read(path, loaded).ok());
  ASSERT_TRUE(WriteRecord(loaded, Titled(loaded, "LINKED"), {}, false).ok());
  EXPECT_TRUE(fs::is_symlink(path));
  Loaded real_file;
  ASSERT_TRUE(Read(real, real_file).ok());
  ASSERT_TRUE(real_file.record);
  EXPECT_EQ(sauce::FieldText(real_file.record->title), "LINKED");
  EXPECT_EQ(ReadFile(real).substr(0, art.size()), art);
}

TEST_F(SauceFile, RefusedCasesWriteNothing) {
  const std::string with_record = art + '\x1A' + test_support::SauceRecordBytes("OLD", "someone");
  struct Case {
    const char* what;
    std::function<void(Loaded&)> after_load;  // what happens between the read and the write
    Refusal refusal;
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"written meanwhile", [&](Loaded&) { WriteFile(path, with_record + "x"); }, Refusal::kChanged},
      {"same size, written meanwhile",
       [&](Loaded&) {
         std::string other = with_record;
         // One byte differs and the length stays the same, so comparing sizes would not reveal
         // this change.
         other[0] = 'Z';
         WriteFile(path, other);
       },
       Refusal::kChanged},
      {"renamed over",
       [&](Loaded&) {
         // The replacement has identical bytes but is another file with a newer time, so comparing
         // contents would not reveal it.
         WriteFile(dir / "OTHER", with_record);
         fs::rename(dir / "OTHER", path);
       },
       Refusal::kChanged},
      {"removed", [&](Loaded&) { fs::remove(path); }, Refusal::kFailed},
      {"read-only", [&](Loaded&) {}, Refusal::kFailed, true},
  };
  for (const Case& c : cases) {
    WriteFile(path, with_record);
    // An old time makes the writes in after_load visible as a new modification time, however
    // quickly they follow the load.
    SetModifiedNs(path, kOldTime);
    if (c.unprivileged) {
      // The directory is open to everyone and the file readable by everyone, so the missing write
      // permission on the file is the one obstacle left.
      fs::permissions(dir.path(), fs::perms::all);
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    Loaded loaded;
    ASSERT_TRUE(Read(path, loaded).ok()) << c.what;
    // Runs the interference after the load and before the write, then takes the contents that a
    // refused write must leave in place.
    const std::string before_write = [&] {
      c.after_load(loaded);
      return fs::exists(path) ? ReadFile(path) : std::string();
    }();
    const int64_t time = fs::exists(path) ? ModifiedNs(path) : 0;
    if (c.unprivileged) {
      // Root ignores permission bits, so this write has to run without privileges to be refused.
      // The check is folded into 0 or 1, the value compared outside.
      EXPECT_EQ(test_support::RunUnprivileged([&] {
                  const Outcome o = WriteRecord(loaded, Titled(loaded, "NEW"), {}, false);
                  return o.refusal == c.refusal && o.error.host_errno == EACCES ? 0 : 1;
                }),
                0)
          << c.what;
    } else {
      const Outcome o = WriteRecord(loaded, Titled(loaded, "NEW"), {}, false);
      EXPECT_EQ(o.refusal, c.refusal) << c.what;
    }
    if (fs::exists(path)) {
      EXPECT_EQ(ReadFile(path), before_write) << c.what;
      EXPECT_EQ(ModifiedNs(path), time) << c.what;
    }
    // One name normally, none in the case where the file was removed.
    EXPECT_LE(Names(dir.path()).size(), 1u) << c.what << ": no file left beside it";
    fs::permissions(dir.path(), fs::perms::owner_all);
    // The next case then creates its file anew instead of inheriting permissions from this one.
    fs::remove(path);
  }
}

TEST_F(SauceFile, AMemberOfAnArchiveIsRefusedInWords) {
  test_support::WriteArchive(dir / "PACK.ZIP", {{"PIC.ANS", art}});
  Loaded loaded;
  const Outcome o = Read(dir / "PACK.ZIP/PIC.ANS", loaded);
  EXPECT_EQ(o.refusal, Refusal::kInsideArchive);
  EXPECT_EQ(Said(o, "PIC.ANS"), "inside an archive: extract it to edit its SAUCE..");
  // With no such archive on disk the path is a plain failure, not a member of an archive.
  EXPECT_EQ(Read(dir / "NONE.ZIP/PIC.ANS", loaded).refusal, Refusal::kFailed);
}

TEST_F(SauceFile, RefusalsAreSaid) {
  EXPECT_EQ(Said({Refusal::kChanged}, "PIC.ANS"), "not written: PIC.ANS changed since it was read..");
  // The system's error text appears in lower case because it continues the sentence.
  EXPECT_EQ(Said({Refusal::kFailed, {"could not write", "PIC.ANS", EACCES, 5}}, "PIC.ANS"),
            "could not write PIC.ANS: permission denied..");
}

}  // namespace
}  // namespace sauce_file
