// Tagged members of archives packaged into a directory: copied out under their last component in the same
// order as files, and every member a run cannot copy whole refused, with its name, before anything is written.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

class ArchiveMembers : public PackagerFixture {
 protected:
  ArchiveMembers() { session.tags.Reset(start.path().string(), {}); }

  // Marks one section and leaves the others false; the number is the one the tags are set with.
  static packaging_run::SectionMarks Marks(int section) {
    packaging_run::SectionMarks marks{};
    marks[size_t(section)] = true;
    return marks;
  }

  // Every entry of a ZIP pack with its bytes, in the archive's order.
  static std::vector<std::pair<std::string, std::string>> ZipEntries(const fs::path& zip) {
    std::vector<std::pair<std::string, std::string>> read;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 1 << 16), ARCHIVE_OK);
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      std::string bytes;
      char buffer[65536];
      for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
      read.emplace_back(archive_entry_pathname(entry), std::move(bytes));
    }
    archive_read_free(a);
    return read;
  }

  // The destinations a pack is written into: a directory, and a ZIP archive beside its hidden files.
  static constexpr bool kIntoZip[] = {false, true};
  void SetDestinationInto(bool zip) { SetDestination(zip ? dest / "PACK.zip" : dest.path().string() + "/"); }
};

TEST_F(ArchiveMembers, AreCopiedOutInPackOrderUnderTheirLastComponent) {
  fs::create_directory("PACKS");
  WriteArchive(start / "PACKS/MORLEX.ZIP", {{"LOGOS/B.ANS", Art("B", 3 << 20)},
                                            {"../../ESCAPE.ANS", Art("ESCAPE")},
                                            {"..\\..\\DOS.ANS", Art("DOS")},
                                            {"/abs/ZED.ANS", Art("ZED")},
                                            {"1ST.ANS", Art("1ST")}});
  WriteFile("C.ANS", Art("C"));
  for (const char* path : {"PACKS/MORLEX.ZIP/LOGOS/B.ANS", "PACKS/MORLEX.ZIP/ESCAPE.ANS", "PACKS/MORLEX.ZIP/DOS.ANS",
                           "PACKS/MORLEX.ZIP/abs/ZED.ANS", "PACKS/MORLEX.ZIP/1ST.ANS", "C.ANS"}) {
    session.tags.Set(path, 2);
  }
  session.catalogue.ScanDirectory();
  DirectoryWatch watch(dest.path());
  ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(2))), "");
  session.run.WriteSeparator(2);
  session.run.PackageSection(2);

  const std::vector<std::string> order = {"-PICS-", "B.ANS", "C.ANS", "DOS.ANS", "ESCAPE.ANS", "ZED.ANS", "1ST.ANS"};
  EXPECT_EQ(watch.Created(), order);
  // The run's own times, in pack order: none taken from the archive.
  std::vector<std::pair<fs::file_time_type, std::string>> by_time;
  for (const auto& e : fs::directory_iterator(dest.path())) {
    by_time.emplace_back(e.last_write_time(), e.path().filename());
  }
  std::sort(by_time.begin(), by_time.end());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(by_time[i].second, order[i]);
  EXPECT_GT(by_time[1].first, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(ReadFile(dest / "B.ANS"), Art("B", 3 << 20));
  EXPECT_EQ(ReadFile(dest / "ESCAPE.ANS"), Art("ESCAPE"));
  EXPECT_EQ(ReadFile(dest / "ZED.ANS"), Art("ZED"));
  EXPECT_EQ(session.run.WrittenSinceReset().files, 6u);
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
  WriteFile(start / "CUT.ZIP", good.substr(0, good.size() / 2));
  WriteArchive(start / "NAMES.ZIP", {{"..", "up"}, {"a/.", "here"}, {"OK.ANS", "ok"}});
  session.catalogue.ScanDirectory();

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
  session.run.SetMemberCopyLimit(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    session.tags.Clear();
    session.tags.Set("NAMES.ZIP/OK.ANS", 4);
    session.tags.Set(c.tag, 4);
    EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), c.refusal);
    EXPECT_TRUE(fs::is_empty(dest.path()));
  }
  session.tags.Clear();
  session.tags.Set("GOOD.ZIP/A.ANS", 4);
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), "");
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
    session.tags.Set(path, 2);
  }
  session.catalogue.ScanDirectory();
  ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(2))), "");
  const packaging_run::DizCheck check = session.run.CheckDiz(Marks(2));
  EXPECT_EQ(packager::DizQuestion(check.name, check.fault), "FILE_ID.DIZ line 1 is over 45 columns: go on? y/n");
  session.run.WriteArchive(Marks(2), [](const packaging_run::Target&, bool) {});

  EXPECT_EQ(ZipEntries(dest / "PACK.zip"),
            (std::vector<std::pair<std::string, std::string>>{{"-PICS-", "-PICS-\r\n"},
                                                              {"A.ANS", Art("A")},
                                                              {"B.ANS", Art("B", 3 << 20)},
                                                              {"C.ANS", Art("C")},
                                                              {"FILE_ID.DIZ", diz}}));
  EXPECT_EQ(Contents(dest.path()).size(), 1u);
}

// A hard link of a tar holds no bytes: it is packed with those of the member it links to, through a chain
// of links too, into a directory as into a ZIP.
TEST_F(ArchiveMembers, AHardLinkIsPackedWithTheBytesOfTheMemberItLinksTo) {
  WriteArchive(start / "LINKS.TAR",
               {{.name = "hard.ans", .bytes = Art("hard", 18)},
                {.name = "sub/deep.ans", .bytes = Art("deep")},
                {.name = "LINK.ANS", .link = "hard.ans", .hard_link = true},
                {.name = "DEEP.ANS", .link = "./sub/deep.ans", .hard_link = true},
                {.name = "CHAIN.ANS", .link = "LINK.ANS", .hard_link = true},
                {.name = "twice.ans", .bytes = Art("first")},
                {.name = "FIRST.ANS", .link = "twice.ans", .hard_link = true},
                {.name = "twice.ans", .bytes = Art("second")},
                {.name = "SECOND.ANS", .link = "twice.ans", .hard_link = true}},
               "ustar");
  for (const char* member : {"LINK.ANS", "DEEP.ANS", "CHAIN.ANS", "FIRST.ANS", "SECOND.ANS"}) {
    session.tags.Set(std::string("LINKS.TAR/") + member, 2);
  }
  session.catalogue.ScanDirectory();
  // A name stored twice: each link takes the latest before it.
  const std::map<std::string, std::string> packed = {{"-PICS-", "-PICS-\r\n"},      {"CHAIN.ANS", Art("hard", 18)},
                                                     {"DEEP.ANS", Art("deep")},     {"FIRST.ANS", Art("first")},
                                                     {"LINK.ANS", Art("hard", 18)}, {"SECOND.ANS", Art("second")}};
  for (const bool zip : kIntoZip) {
    SCOPED_TRACE(zip ? "into a ZIP" : "into a directory");
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
    SetDestinationInto(zip);
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(2))), "");
    if (zip) {
      session.run.WriteArchive(Marks(2), [](const packaging_run::Target&, bool) {});
      const std::vector<std::pair<std::string, std::string>> entries = ZipEntries(dest / "PACK.zip");
      EXPECT_EQ((std::map<std::string, std::string>(entries.begin(), entries.end())), packed);
    } else {
      session.run.WriteSeparator(2);
      session.run.PackageSection(2);
      EXPECT_EQ(Contents(dest.path()), packed);
    }
  }
}

// A link to a path, a device or a FIFO would be packed as an empty file: each is refused by name before
// anything is written, as is a hard link to such a member or to none before it.
TEST_F(ArchiveMembers, LinksDevicesAndFifosAreRefusedBeforeAnythingIsWritten) {
  WriteArchive(start / "ODD.TAR",
               {{.name = "PASSWD.ANS", .type = AE_IFLNK, .link = "/etc/passwd"},
                {.name = "FIFO.ANS", .type = AE_IFIFO},
                {.name = "TTY.ANS", .type = AE_IFCHR},
                {.name = "DISK.ANS", .type = AE_IFBLK},
                {.name = "TOLINK.ANS", .link = "PASSWD.ANS", .hard_link = true},
                {.name = "SELF.ANS", .link = "SELF.ANS", .hard_link = true},
                {.name = "AHEAD.ANS", .link = "later.ans", .hard_link = true},
                {.name = "later.ans", .bytes = Art("later")}},
               "ustar");
  WriteArchive(start / "ODD.ZIP", {{.name = "PASSWD.ANS", .type = AE_IFLNK, .link = "/etc/passwd"}});
  WriteArchive(start / "GOOD.ZIP", {{"OK.ANS", "ok"}});
  session.catalogue.ScanDirectory();
  struct Case {
    std::string tag;
    std::string refusal;
  };
  const Case cases[] = {
      {"ODD.TAR/PASSWD.ANS", "tagged member ODD.TAR/PASSWD.ANS is a symbolic link.."},
      {"ODD.ZIP/PASSWD.ANS", "tagged member ODD.ZIP/PASSWD.ANS is a symbolic link.."},
      {"ODD.TAR/FIFO.ANS", "tagged member ODD.TAR/FIFO.ANS is a FIFO.."},
      {"ODD.TAR/TTY.ANS", "tagged member ODD.TAR/TTY.ANS is a device.."},
      {"ODD.TAR/DISK.ANS", "tagged member ODD.TAR/DISK.ANS is a device.."},
      {"ODD.TAR/TOLINK.ANS", "tagged member ODD.TAR/TOLINK.ANS is a symbolic link.."},
      {"ODD.TAR/SELF.ANS", "tagged member ODD.TAR/SELF.ANS cannot be read.."},
      {"ODD.TAR/AHEAD.ANS", "tagged member ODD.TAR/AHEAD.ANS cannot be read.."},
  };
  for (const bool zip : kIntoZip) {
    SetDestinationInto(zip);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tag + (zip ? " into a ZIP" : " into a directory"));
      session.tags.Clear();
      session.tags.Set("GOOD.ZIP/OK.ANS", 4);
      session.tags.Set(c.tag, 4);
      EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), c.refusal);
      EXPECT_TRUE(fs::is_empty(dest.path()));
    }
  }
}

// A name longer than the destination holds is refused before anything is written, not at its rename half-way
// through the run; a ZIP's entry names are held up to the 64 KB its headers give them. The message shows as
// much of the name as fits.
TEST_F(ArchiveMembers, NamesLongerThanTheDestinationHoldsAreRefusedBeforeAnythingIsWritten) {
  const std::string longest = std::string(251, 'L') + ".ANS";
  const std::string longer = std::string(300, 'T') + ".ANS";
  const std::string huge = std::string(65536, 'H') + ".ANS";
  WriteArchive(start / "NAMES.TAR", {{longest, Art("L")}, {longer, Art("T")}, {huge, Art("H")}}, "pax");
  WriteArchive(start / "GOOD.ZIP", {{"OK.ANS", "ok"}});
  session.catalogue.ScanDirectory();
  struct Case {
    bool zip;
    std::string member;
    std::string refusal;
  };
  const Case cases[] = {
      {false, longest, ""},
      {false, longer, "file name too long: " + std::string(32, 'T') + ".."},
      {false, huge, "file name too long: " + std::string(32, 'H') + ".."},
      {true, longer, ""},
      {true, huge, "file name too long: " + std::string(32, 'H') + ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.substr(0, 1) + std::to_string(c.member.size()) + (c.zip ? " into a ZIP" : ""));
    SetDestinationInto(c.zip);
    session.tags.Clear();
    session.tags.Set("GOOD.ZIP/OK.ANS", 4);
    session.tags.Set("NAMES.TAR/" + c.member, 4);
    EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), c.refusal);
    EXPECT_TRUE(fs::is_empty(dest.path()));
  }
  // The longest name the directory holds is packed.
  SetDestinationInto(false);
  session.tags.Clear();
  session.tags.Set("NAMES.TAR/" + longest, 4);
  ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), "");
  session.run.PackageSection(4);
  EXPECT_EQ(ReadFile(dest / longest), Art("L"));
}

// Control bytes in a member's name would reach the terminal of whoever lists the pack: a name that holds one
// is refused before anything is written, shown as the glyphs of its bytes.
TEST_F(ArchiveMembers, NamesWithControlBytesAreRefusedBeforeAnythingIsWritten) {
  const std::string hostile = "ctl\x01\x07\x1b[31mred\x1b]0;pwned\x07.ans";
  WriteArchive(start / "CTL.ZIP", {{hostile, Art("ctl")}, {"del\x7f.ans", Art("del")}, {"OK.ANS", "ok"}});
  session.catalogue.ScanDirectory();
  struct Case {
    std::string tag;
    std::string refusal;
  };
  const Case cases[] = {
      {"CTL.ZIP/" + hostile, "a name holds a control byte: ctl\x01\x07\x1b[31mred\x1b]0;pwned\x07.."},
      {"CTL.ZIP/del\x7f.ans", "a name holds a control byte: del\x7f.ans.."},
  };
  for (const bool zip : kIntoZip) {
    SetDestinationInto(zip);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tag + (zip ? " into a ZIP" : " into a directory"));
      session.tags.Clear();
      session.tags.Set("CTL.ZIP/OK.ANS", 4);
      session.tags.Set(c.tag, 4);
      EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks(4))), c.refusal);
      EXPECT_TRUE(fs::is_empty(dest.path()));
    }
  }
}

// An archive cut short while a member is copied out of it: the copy fails naming the member, with no copy
// and no hidden file left.
TEST_F(ArchiveMembers, AnArchiveCutWhileAMemberIsCopiedFailsTheCopy) {
  std::string noise(kChangedSourceBytes, '\0');
  uint32_t x = 1998;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  for (const uint64_t cut : {uint64_t{4096}, uint64_t{kChangedSourceBytes / 2}}) {
    SCOPED_TRACE(cut);
    WriteArchive(start / "PACK.ZIP", {{"BIG.ANS", noise}});
    session.tags.Set("PACK.ZIP/BIG.ANS", 2);
    session.catalogue.ScanDirectory();
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(2))), "");
    HeldReads reads(start / "PACK.ZIP");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    const Ended end = InChild([&] { session.run.PackageSection(2); },
                              [&](pid_t pid) {
                                reads.Serve(pid, [&](int n) {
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
