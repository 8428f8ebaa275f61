/*
 * Exercises the DOS-style file calls on real files, links and fifos in temporary directories, and
 * checks results as DOS codes through error::DosCode or as host errno values through
 * error::HostErrno. A search runs as a loop: FindFirst fills a Search and the first FoundEntry,
 * and FindNext goes on from that Search until a call fails. Checks that hang on permissions or a
 * size limit run inside RunUnprivileged and return a number, 0 for success. The probe tests plant
 * leftovers under the number of an ended process, then compare what is left in the directory.
 */
#include "platform/dos.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace platform::dos {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

// Keeps the names in the order the search gives them, unsorted, so callers check the order too.
// Any failure ends the loop: a search that fails at once gives an empty vector, and an error part
// way looks like the normal end.
std::vector<std::string> List(const std::string& pattern, uint8_t mask) {
  std::vector<std::string> names;
  Search search;
  FoundEntry entry;
  for (error::Result<> s = FindFirst(pattern, mask, search, entry); s.ok(); s = FindNext(search, entry))
    names.push_back(entry.name);
  return names;
}

TEST(Dos, ErrorNumbersForMissingFilesAndPaths) {
  TempDir dir;
  Handle h = -1;
  EXPECT_EQ(error::DosCode(Open(dir / "nothing.ans", Access::kRead, h)), code::kFileNotFound);
  EXPECT_EQ(error::DosCode(Open(dir / "no/such/dir/x.ans", Access::kRead, h)), code::kPathNotFound);
  EXPECT_EQ(error::DosCode(Create(dir / "missing/x.ans", h)), code::kPathNotFound);
  uint8_t attributes = 0;
  EXPECT_EQ(error::DosCode(GetAttributes(dir / "nothing", attributes)), code::kFileNotFound);
  // For a change of directory even a missing last component is a missing path: the name that gave
  // kFileNotFound to GetAttributes gives kPathNotFound here.
  EXPECT_EQ(error::DosCode(ChangeDirectory(dir / "nothing")), code::kPathNotFound);
  // A path longer than the host takes is refused, never cut.
  EXPECT_EQ(error::DosCode(Open(dir / std::string(5000, 'a'), Access::kRead, h)), code::kPathNotFound);
}

TEST(Dos, ReadOnlyMeansNotWritableByThisUser) {
  TempDir dir;
  // The directory is open to everyone, so a refusal below comes from the file's own mode.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string file = dir / "LOGO.ANS";
  WriteFile(file, "art");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Root passes over mode bits, so these checks mean something only without its privileges. Each
  // failed step returns its own number, which the final expectation prints.
  const int result = test_support::RunUnprivileged([&] {
    Handle h = -1;
    if (error::DosCode(Open(file, Access::kReadWrite, h)) != code::kAccessDenied) return 1;
    // Making a new file in this directory would be allowed; what is refused is emptying the
    // existing read-only one.
    if (error::DosCode(Create(file, h)) != code::kAccessDenied) return 2;
    if (!Open(file, Access::kRead, h).ok()) return 3;  // a read-only file can be read
    uint8_t attributes = 0;
    if (!GetAttributes(file, attributes).ok() || (attributes & attribute::kReadOnly) == 0) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(Dos, ShortWritesAreReportedAsCountsNotErrors) {
  TempDir dir;
  Handle h = -1;
  // Created before the limit is set, so that the write alone runs under it.
  ASSERT_TRUE(Create(dir / "big", h).ok());
  const int result = test_support::RunUnprivileged([&] {
    // The default action of SIGXFSZ ends the process; ignored, the write past the limit fails with
    // EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string bytes(3000, 'x');
    size_t done = 0;
    const error::Result<> s = Write(h, bytes.data(), bytes.size(), done);
    // Of 3000 bytes, the 1000 under the limit are written. The result does not count as Failed,
    // but it still carries EFBIG, so a caller can learn why the count is short.
    return !Failed(s) && done == 1000 && error::HostErrno(s) == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  Close(h);
}

TEST(Dos, ListingPutsDotsFirstThenByteOrder) {
  TempDir dir;
  // The first bytes span the range: "!" is 0x21, "-" 0x2D, capitals start at 0x41, small letters
  // at 0x61, and the accented name starts with 0xC3. Compared as signed chars, that last one would
  // come first instead of last.
  for (const char* name : {"-MORLEX-", "!x", "zed.ans", "ALF.ANS", "\xC3\xA9t\xC3\xA9.ans", "README"})
    WriteFile(dir / name, "");
  std::filesystem::create_directory(dir / "ZIPS");
  std::filesystem::create_directory(dir / "pack.v2");
  WriteFile(dir / ".hidden", "");
  // Hidden and a directory at once, so neither the directory mask nor the hidden mask alone brings
  // it in.
  std::filesystem::create_directory(dir / ".git");
  // Neither a file nor a directory, so no list below has it; the dangling link is left out as
  // well, while the link to a file is listed like a file.
  mkfifo((dir / "fifo").c_str(), 0644);
  std::filesystem::create_symlink(dir / "ALF.ANS", dir / "link.ans");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling.ans");

  // The directory bit adds directories and the two dot entries to the plain files; it does not
  // replace the files.
  EXPECT_EQ(List(dir / "*.*", attribute::kDirectory),
            (std::vector<std::string>{".", "..", "!x", "-MORLEX-", "ALF.ANS", "README", "ZIPS", "link.ans", "pack.v2",
                                      "zed.ans", "\xC3\xA9t\xC3\xA9.ans"}));
  EXPECT_EQ(List(dir / "*.*", attribute::kArchive),
            (std::vector<std::string>{"!x", "-MORLEX-", "ALF.ANS", "README", "link.ans", "zed.ans",
                                      "\xC3\xA9t\xC3\xA9.ans"}));
  // "*." takes names without an extension: "pack.v2" and the .ans files drop out, while "." and
  // ".." stay although they contain dots.
  EXPECT_EQ(List(dir / "*.", attribute::kDirectory),
            (std::vector<std::string>{".", "..", "!x", "-MORLEX-", "README", "ZIPS"}));
  // "-" sorts before ".", so a hidden name is not always first.
  EXPECT_EQ(List(dir / "*.*", attribute::kHidden),
            (std::vector<std::string>{"!x", "-MORLEX-", ".hidden", "ALF.ANS", "README", "link.ans", "zed.ans",
                                      "\xC3\xA9t\xC3\xA9.ans"}));
  Search search;
  FoundEntry entry;
  // A pattern that matches nothing already fails in FindFirst, with the code that also ends a
  // search, not with kFileNotFound.
  EXPECT_EQ(error::DosCode(FindFirst(dir / "*.xyz", attribute::kArchive, search, entry)), code::kNoMoreFiles);
}

TEST(Dos, DirectoryListingMatchesTheSearchWithoutLookingAtEntries) {
  TempDir dir;
  // The files have content, so the size of 0 expected below shows that the listing does not report
  // sizes.
  for (const char* name : {"zed.ans", "ALF.ANS", "README", ".hidden"}) WriteFile(dir / name, "some bytes");
  for (const char* name : {"ZIPS", "pack.v2", ".git"}) std::filesystem::create_directory(dir / name);
  mkfifo((dir / "fifo").c_str(), 0644);
  // Links to a directory, a file, nothing and a fifo: the two calls must agree on which of them to
  // list and as what.
  std::filesystem::create_symlink(dir / "ZIPS", dir / "dirlink");
  std::filesystem::create_symlink(dir / "ALF.ANS", dir / "link.ans");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling.ans");
  std::filesystem::create_symlink(dir / "fifo", dir / "fifolink");
  for (const uint8_t mask :
       {attribute::kDirectory, attribute::kArchive, uint8_t(attribute::kDirectory | attribute::kHidden)}) {
    std::vector<FoundEntry> listed;
    ASSERT_TRUE(ListDirectory(dir.path().string(), mask, listed).ok());
    Search search;
    FoundEntry entry;
    std::vector<FoundEntry> found;
    for (error::Result<> s = FindFirst(dir / "*.*", mask, search, entry); s.ok(); s = FindNext(search, entry))
      found.push_back(entry);
    // Must stop the test on a mismatch, because the loop below indexes `listed` by the size of
    // `found`.
    ASSERT_EQ(listed.size(), found.size()) << int(mask);
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(listed[i].name, found[i].name);
      // The read-only bit is masked out of the search's side alone, so a listing that set it would
      // fail here.
      EXPECT_EQ(listed[i].attributes, found[i].attributes & ~attribute::kReadOnly) << found[i].name;
      EXPECT_EQ(listed[i].size, 0u);
    }
  }
  std::vector<FoundEntry> listed;
  // A missing directory is an error, not an empty listing.
  EXPECT_FALSE(ListDirectory(dir / "nothing", attribute::kDirectory, listed).ok());
}

// The probes of runs killed in the middle of one go when a directory is probed next: a dead run's, and an hour
// old one of a live process's number (given out again since). One of a live process made just now, one someone
// holds a lock on, a link and names no probe has are kept.
TEST(Dos, FoldsCaseRemovesTheProbesOfKilledRunsOnly) {
  namespace fs = std::filesystem;
  // The child ends at once, and waitpid reaps it. Unreaped, it would stay a zombie whose number
  // still counts as a running process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  // Process 1 runs as long as the system does. If the test itself is process 1, its parent's
  // number is taken.
  const std::string live = std::to_string(getpid() == 1 ? getppid() : 1);
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "precious", "precious");
  // The capitals in the second name check that a probe's other spelling is recognised too. The
  // third bears a live number and goes only because it is aged below.
  const std::vector<std::string> removed = {".veldrix-case-" + dead + "-0", ".VELDRIX-CASE-" + dead + "-7",
                                            ".veldrix-case-" + live + "-3"};
  const std::string locked = ".veldrix-case-" + dead + "-1", link = ".veldrix-case-" + dead + "-2";
  // The last two look like probes but are not: one has no number after its final dash, the other
  // lacks "case-".
  const std::vector<std::string> kept = {".veldrix-case-" + live + "-0", locked, link, ".veldrix-case-" + dead + "-",
                                         ".veldrix-" + dead + "-1"};
  for (const std::string& name : removed) WriteFile(dir / name, "left over");
  for (const std::string& name : kept) {
    // WriteFile would put a plain file where create_symlink needs a free name.
    if (name != link) WriteFile(dir / name, "kept");
  }
  fs::create_symlink(elsewhere / "precious", dir / link);
  // kept[0] bears the same live number with a fresh time, so age decides between the two.
  fs::last_write_time(dir / removed[2], fs::file_time_type::clock::now() - std::chrono::hours(1));
  // A flock belongs to the open descriptor, so it conflicts with a lock tried through another open
  // of the file, even in this process. It has to stay open until FoldsCase returns.
  const int held = open((dir / locked).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  // Starts as the opposite of the expected answer, so a call that never sets it is noticed.
  bool folds = true;
  ASSERT_TRUE(FoldsCase(dir.path().string(), folds).ok());
  close(held);
  EXPECT_FALSE(folds);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // The link was kept, and the file it points to must be untouched as well.
  EXPECT_EQ(test_support::ReadFile(elsewhere / "precious"), "precious");
}

// Each name is made, in a hidden directory of its own, to see whether the directory takes it; nothing of the
// probes is left, and a killed run's probe directory is taken away when it holds no more than its one empty
// probe, never when it holds anything of someone else's.
TEST(Dos, FirstRefusedNameProbesEachNameAndLeavesNothing) {
  namespace fs = std::filesystem;
  TempDir dir;
  // One byte over the host's limit for a single name.
  const std::string too_long(NAME_MAX + 1, 'x');
  size_t refused = 0;
  int why = 0;
  ASSERT_TRUE(
      FirstRefusedName(dir.path().string(), {"ok.ans", "\xE9t\xE9 ?:*.ans", too_long, "after.ans"}, refused, why).ok());
  // The index of the first refused name, counted from 0. The second name, Latin-1 bytes with
  // wildcards and a colon, is accepted, and the fourth comes too late to matter.
  EXPECT_EQ(refused, 2u);
  EXPECT_EQ(why, ENAMETOOLONG);
  ASSERT_TRUE(FirstRefusedName(dir.path().string(), {"ok.ans", "also.ans"}, refused, why).ok());
  // With nothing refused this is the number of names, again 2 by coincidence; `why` being 0 tells
  // the two outcomes apart.
  EXPECT_EQ(refused, 2u);
  EXPECT_EQ(why, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = ".veldrix-names-" + std::to_string(gone) + "-";
  // Directory 0 stays empty, 1 gets one empty file, 2 a file with content, 3 two empty files and 4
  // a folder. Only 0 and 1 fit what a killed run leaves.
  for (const int n : {0, 1, 2, 3, 4}) fs::create_directory(dir / (dead + std::to_string(n)));
  WriteFile(dir / (dead + "1/probe.ans"), "");
  WriteFile(dir / (dead + "2/precious.ans"), "precious");
  WriteFile(dir / (dead + "3/a.ans"), "");
  WriteFile(dir / (dead + "3/b.ans"), "");
  fs::create_directory(dir / (dead + "4/folder"));
  ASSERT_TRUE(FirstRefusedName(dir.path().string(), {"ok.ans"}, refused, why).ok());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{dead + "2", dead + "3", dead + "4"}));
  EXPECT_EQ(test_support::ReadFile(dir / (dead + "2/precious.ans")), "precious");
}

// A file is opened inside a directory through whatever links lead to it there, and refused when the file it
// leads to lies outside, however the link is spelled.
TEST(Dos, OpenInsideFollowsLinksOnlyToFilesInside) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "top/sub");
  WriteFile(dir / "top/sub/in.ans", "inside");
  WriteFile(dir / "out.ans", "outside");
  // A relative target is resolved from the link's own directory, here "top".
  fs::create_symlink("sub/in.ans", dir.path() / "top/relative");
  // Absolute but leading back inside, so refusing absolute links outright would fail the
  // "absolute" case.
  fs::create_symlink(dir.path() / "top/sub/in.ans", dir.path() / "top/absolute");
  fs::create_symlink("../out.ans", dir.path() / "top/up");
  fs::create_symlink(dir.path() / "out.ans", dir.path() / "top/away");
  // Makes a middle component lead out: "sub/parent/out.ans" contains no ".." and still ends
  // outside "top".
  fs::create_directory_symlink(dir.path(), dir.path() / "top/sub/parent");
  Handle top = -1;
  ASSERT_TRUE(OpenDirectory(dir / "top", top).ok());
  const std::vector<std::pair<std::string, int>> cases = {
      {"sub/in.ans", 0},
      {"relative", 0},
      {"absolute", 0},
      {"up", EXDEV},
      {"away", EXDEV},
      {"../out.ans", EXDEV},
      {"sub/parent/out.ans", EXDEV},
      {"sub", EISDIR},
      {"missing", ENOENT},
  };
  for (const auto& [path, host_errno] : cases) {
    SCOPED_TRACE(path);
    Handle h = -1;
    uint64_t size = 0;
    const error::Result<> s = OpenInside(top, path, h, size);
    EXPECT_EQ(error::HostErrno(s), host_errno);
    if (host_errno == 0) {
      // "inside" has 6 bytes and "outside" 7, so the size also shows which file was opened.
      EXPECT_EQ(size, 6U);
      Close(h);
    }
  }
  Close(top);
}

TEST(Dos, SpecialFilesAreNeverOpened) {
  TempDir dir;
  // Nothing opens the other end for writing, so an ordinary open for reading would wait for ever.
  mkfifo((dir / "fifo").c_str(), 0644);
  Handle h = -1;
  EXPECT_EQ(error::DosCode(Open(dir / "fifo", Access::kRead, h)), code::kAccessDenied);  // and it did not block
  EXPECT_EQ(error::DosCode(Open(dir.path().string(), Access::kRead, h)), code::kAccessDenied);
  uint8_t attributes = 0;
  // To GetAttributes a fifo does not exist, in step with the listings that leave it out.
  EXPECT_EQ(error::DosCode(GetAttributes(dir / "fifo", attributes)), code::kFileNotFound);
}

TEST(Dos, ReadWriteSeek) {
  TempDir dir;
  Handle h = -1;
  ASSERT_TRUE(Create(dir / "f", h).ok());
  size_t done = 0;
  ASSERT_TRUE(Write(h, "abcdef", 6, done).ok());
  int64_t at = 0;
  // Two back from the end of six bytes is offset 4.
  ASSERT_TRUE(Seek(h, -2, Origin::kEnd, at).ok());
  EXPECT_EQ(at, 4);
  char buf[8] = {};
  ASSERT_TRUE(Read(h, buf, 8, done).ok());
  // Asking for 8 bytes with 2 left is a success with a short count, not an error.
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(std::string(buf, 2), "ef");
  // ReadAt takes its own offset: three bytes from offset 1 are "bcd".
  ASSERT_TRUE(ReadAt(h, 1, buf, 3, done).ok());
  EXPECT_EQ(std::string(buf, done), "bcd");
  ASSERT_TRUE(Read(h, buf, 8, done).ok());
  EXPECT_EQ(done, 0u);  // the file pointer stayed at the end
  ASSERT_TRUE(Truncate(h, 3).ok());
  EXPECT_TRUE(Close(h).ok());
  EXPECT_EQ(error::DosCode(Close(h)), code::kInvalidHandle);

  uint64_t size = 0;
  ASSERT_TRUE(Open(dir / "f", Access::kRead, h, size).ok());
  EXPECT_EQ(size, 3u);
  Close(h);
  uint8_t attributes = 0;
  ASSERT_TRUE(GetAttributes(dir / "f", attributes, size).ok());
  EXPECT_EQ(size, 3u);
  // `size` still holds 3 from the file, so the 0 shows that it is set for a directory too.
  ASSERT_TRUE(GetAttributes(dir.path().string(), attributes, size).ok());
  EXPECT_EQ(size, 0u);
}

TEST(Dos, Patterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // Letter case counts, and "?" stands for exactly one character here: "A?" takes "AB" but not
  // "ABC".
  for (const Case c : {Case{"a.b.c", "*.*", true}, Case{"noext", "*.", true}, Case{"has.ext", "*.", false},
                       Case{".", "*.", true}, Case{"LOGO.ANS", "*.ANS", true}, Case{"LOGO.ans", "*.ANS", false},
                       Case{"AB", "A?", true}, Case{"ABC", "A?", false}}) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

}  // namespace
}  // namespace platform::dos
