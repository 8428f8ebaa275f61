// Tagged members of archives packaged into a directory: copied out under their last component in the same
// order as files, and every member a run cannot copy whole refused, with its name, before anything is written.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "config/tag_store.hpp"
#include "packager/packager_fixture.hpp"
#include "packager/packaging_run.hpp"
#include "support/archive_files.hpp"

namespace packager_test {
namespace {

using test_support::ReadFile;
using test_support::StoredMember;
using test_support::WriteArchive;
using test_support::WriteFile;

// The tag store and the member copy limit live outside the fixture and outlast a test, so the
// fixture points the store at the start directory and its destructor puts both back, even after a
// failed ASSERT.
class ArchiveMembers : public PackagerFixture {
 protected:
  ArchiveMembers() { tag_store::Reset(start.path().string(), {}); }
  ~ArchiveMembers() override {
    tag_store::Reset({}, {});
    packaging_run::SetMemberCopyLimit(packaging_run::kMemberCopyLimitBytes);
  }

  // Marks one section and leaves the others false; the number is the one the tags are set with.
  static packaging_run::SectionMarks Marks(int section) {
    packaging_run::SectionMarks marks{};
    marks[size_t(section)] = true;
    return marks;
  }
};

TEST_F(ArchiveMembers, AreCopiedOutInPackOrderUnderTheirLastComponent) {
  fs::create_directory("PACKS");
  WriteArchive(start / "PACKS/MORLEX.ZIP", {{"LOGOS/B.ANS", Art("B", 3 << 20)},
                                            {"../../ESCAPE.ANS", Art("ESCAPE")},
                                            {"..\\..\\DOS.ANS", Art("DOS")},
                                            {"/abs/ZED.ANS", Art("ZED")},
                                            {"1ST.ANS", Art("1ST")}});
  WriteFile("C.ANS", Art("C"));
  // Tags name members by cleaned paths: "../../ESCAPE.ANS" is tagged as ESCAPE.ANS and
  // "/abs/ZED.ANS" as abs/ZED.ANS, while the backslashes of the DOS name count as separators.
  for (const char* path : {"PACKS/MORLEX.ZIP/LOGOS/B.ANS", "PACKS/MORLEX.ZIP/ESCAPE.ANS", "PACKS/MORLEX.ZIP/DOS.ANS",
                           "PACKS/MORLEX.ZIP/abs/ZED.ANS", "PACKS/MORLEX.ZIP/1ST.ANS", "C.ANS"}) {
    tag_store::Set(path, 2);
  }
  catalogue::ScanDirectory();
  // The watch has to stand before the first write, or the separator would be missing from what it
  // saw created.
  DirectoryWatch watch(dest.path());
  ASSERT_EQ(packaging_run::CheckRun(Marks(2)), "");
  packaging_run::WriteSeparator(2);
  packaging_run::PackageSection(2);

  // Members and the plain file C.ANS are sorted together by last component, with letters before
  // digits: 1ST.ANS comes last, where a plain byte sort would put it ahead of B.ANS.
  const std::vector<std::string> order = {"-PICS-", "B.ANS", "C.ANS", "DOS.ANS", "ESCAPE.ANS", "ZED.ANS", "1ST.ANS"};
  EXPECT_EQ(watch.Created(), order);
  // The run's own times, in pack order: none taken from the archive.
  std::vector<std::pair<fs::file_time_type, std::string>> by_time;
  for (const auto& e : fs::directory_iterator(dest.path())) {
    by_time.emplace_back(e.last_write_time(), e.path().filename());
  }
  // Equal times would fall back to comparing names and put 1ST.ANS before ZED.ANS, so that pair
  // passes only if the later file has a later time.
  std::sort(by_time.begin(), by_time.end());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(by_time[i].second, order[i]);
  // Entry 0 is the separator; entry 1 is the oldest copied file, so if it is under an hour old the
  // ones after it are too.
  EXPECT_GT(by_time[1].first, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(ReadFile(dest / "B.ANS"), Art("B", 3 << 20));
  EXPECT_EQ(ReadFile(dest / "ESCAPE.ANS"), Art("ESCAPE"));
  EXPECT_EQ(ReadFile(dest / "ZED.ANS"), Art("ZED"));
  // Six of the seven names: the separator is not counted as a file.
  EXPECT_EQ(packaging_run::WrittenSinceReset().files, 6u);
  // Nothing climbed out of the destination, nor landed beside the archive.
  EXPECT_FALSE(fs::exists(dest.path().parent_path() / "ESCAPE.ANS"));
  EXPECT_FALSE(fs::exists(dest.path().parent_path() / "DOS.ANS"));
  EXPECT_EQ(Contents(start.path() / "PACKS").size(), 1u);
  EXPECT_EQ(Contents(dest.path()).size(), 7u);
}

TEST_F(ArchiveMembers, WhatCannotBeCopiedWholeIsRefusedBeforeAnythingIsWritten) {
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteArchive(start / "GOOD.ZIP", {{"A.ANS", noise}});
  const std::string good = ReadFile(start / "GOOD.ZIP");
  WriteArchive(start / "LOCKED.ZIP", {{"SECRET.ANS", "s"}}, "zip", "", "zip:encryption=zipcrypt", "pw");
  WriteFile(start / "HUGE.ZIP", test_support::WithDeclaredSize(good, 0x80000000u));
  WriteArchive(start / "BOMB.ZIP", {{"BOMB.ANS", std::string(8 << 20, 'A')}});
  // Half the archive keeps the member's start but loses the central directory at the end of a ZIP;
  // the member is then expected to be unreadable, not missing.
  WriteFile(start / "CUT.ZIP", good.substr(0, good.size() / 2));
  // The last components of these two names are ".." and ".", which no file can be written under;
  // OK.ANS can be copied.
  WriteArchive(start / "NAMES.ZIP", {{"..", "up"}, {"a/.", "here"}, {"OK.ANS", "ok"}});
  catalogue::ScanDirectory();

  struct Case {
    std::string tag;
    std::string refusal;
  };
  const Case cases[] = {
      {"NAMES.ZIP/..", "member name \"..\" is not a file name.."},
      {"NAMES.ZIP/a/.", "member name \".\" is not a file name.."},
      {"LOCKED.ZIP/SECRET.ANS", "tagged member LOCKED.ZIP/SECRET.ANS is encrypted.."},
      {"HUGE.ZIP/A.ANS", "tagged member HUGE.ZIP/A.ANS is too large.."},
      {"BOMB.ZIP/BOMB.ANS", "tagged member BOMB.ZIP/BOMB.ANS is too large.."},
      {"CUT.ZIP/A.ANS", "tagged member CUT.ZIP/A.ANS cannot be read.."},
      {"GOOD.ZIP/GONE.ANS", "tagged member GOOD.ZIP/GONE.ANS is missing.."},
  };
  // A 2 GiB member is refused by what it declares, a bomb by what it turns out to hold.
  packaging_run::SetMemberCopyLimit(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    tag_store::Clear();
    // A member that can be copied is tagged beside each bad one, so a single bad member must
    // refuse the whole run.
    tag_store::Set("NAMES.ZIP/OK.ANS", 4);
    tag_store::Set(c.tag, 4);
    EXPECT_EQ(packaging_run::CheckRun(Marks(4)), c.refusal);
    EXPECT_TRUE(fs::is_empty(dest.path()));
  }
  // With the bad tags gone the same limit lets the 5000-byte member through, so the refusals above
  // came from the members and not from the limit or the section.
  tag_store::Clear();
  tag_store::Set("GOOD.ZIP/A.ANS", 4);
  EXPECT_EQ(packaging_run::CheckRun(Marks(4)), "");
}

// Into a ZIP destination the same: each member an entry of the pack under its last component, in pack order,
// and a FILE_ID.DIZ member checked as a file would be.
TEST_F(ArchiveMembers, AreWrittenIntoAZipPackInPackOrder) {
  SetDestination(dest / "PACK.zip");
  const std::string diz = std::string(50, 'd') + "\r\n";
  WriteArchive(start / "MORLEX.ZIP",
               {{"LOGOS/B.ANS", Art("B", 3 << 20)}, {"../../A.ANS", Art("A")}, {"FILE_ID.DIZ", diz}});
  WriteFile("C.ANS", Art("C"));
  for (const char* path : {"MORLEX.ZIP/LOGOS/B.ANS", "MORLEX.ZIP/A.ANS", "MORLEX.ZIP/FILE_ID.DIZ", "C.ANS"}) {
    tag_store::Set(path, 2);
  }
  catalogue::ScanDirectory();
  ASSERT_EQ(packaging_run::CheckRun(Marks(2)), "");
  // The wide line is a question kept apart from CheckRun, which passes; the pack can still be
  // written with the text unchanged.
  EXPECT_EQ(packaging_run::CheckDiz(Marks(2)).fault, "FILE_ID.DIZ line 1 is over 45 columns: go on? y/n");
  // No WriteSeparator call comes first here: the archive run writes the "-PICS-" entry itself.
  packaging_run::WriteArchive(Marks(2), [](const packaging_run::Target&, bool) {});

  std::vector<std::pair<std::string, std::string>> read;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  ASSERT_EQ(archive_read_open_filename(a, (dest / "PACK.zip").c_str(), 1 << 16), ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  // Headers are read in the order the entries are stored, so comparing the whole list checks pack
  // order as well as content.
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string bytes;
    char buffer[65536];
    // The loop stops at the end of the data or on a read error; an error would show as short bytes
    // in the comparison.
    for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
    read.emplace_back(archive_entry_pathname(entry), std::move(bytes));
  }
  archive_read_free(a);
  EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"-PICS-", "-PICS-\r\n"},
                                                                    {"A.ANS", Art("A")},
                                                                    {"B.ANS", Art("B", 3 << 20)},
                                                                    {"C.ANS", Art("C")},
                                                                    {"FILE_ID.DIZ", diz}}));
  EXPECT_EQ(Contents(dest.path()).size(), 1u);
}

// An archive cut short while a member is copied out of it: the copy fails naming the member, with no copy
// and no hidden file left.
TEST_F(ArchiveMembers, AnArchiveCutWhileAMemberIsCopiedFailsTheCopy) {
  std::string noise(kChangedSourceBytes, '\0');
  uint32_t x = 1998;
  // A fixed seed gives the same bytes on each run, and the top byte of each step deflates badly,
  // so the archive stays about as large as its member and both cuts fall inside the data.
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  for (const uint64_t cut : {uint64_t{4096}, uint64_t{kChangedSourceBytes / 2}}) {
    SCOPED_TRACE(cut);
    // Written anew each round, since the round before left the archive cut.
    WriteArchive(start / "PACK.ZIP", {{"BIG.ANS", noise}});
    tag_store::Set("PACK.ZIP/BIG.ANS", 2);
    catalogue::ScanDirectory();
    // The archive is still whole here, so the check passes and the failure has to come from the
    // copy itself.
    ASSERT_EQ(packaging_run::CheckRun(Marks(2)), "");
    HeldReads reads(start / "PACK.ZIP");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    // The failing copy ends its process with an exit code, so it runs in a child while the parent
    // serves the held reads.
    const Ended end = InChild([] { packaging_run::PackageSection(2); },
                              [&](pid_t pid) {
                                reads.Serve(pid, [&](int n) {
                                  // Cutting at the third read lets the copy get under way before
                                  // the archive shrinks beneath it.
                                  if (n == 3) fs::resize_file(start / "PACK.ZIP", cut);
                                });
                              });
    EXPECT_EQ(end.exit_code, 30);
    EXPECT_EQ(end.text, "Runtime error 30 at CopyToDestination.\n-- could not read PACK.ZIP/BIG.ANS\n");
    EXPECT_TRUE(fs::is_empty(dest.path()));
  }
}

}  // namespace
}  // namespace packager_test
