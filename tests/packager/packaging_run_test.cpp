#include "packager/packaging_run.hpp"

#include "config/tag_store.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "packager/packager_fixture.hpp"
#include "platform/dos.hpp"
#include "platform/halt.hpp"
#include "support/archive_files.hpp"
#include "support/unprivileged.hpp"

namespace packager_test {
namespace {

using packaging_run::SectionMarks;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

SectionMarks Marks(const std::vector<int>& sections) {
  SectionMarks marks{};
  for (const int s : sections) marks[size_t(s)] = true;
  return marks;
}

// A directory's files, oldest modification first.
std::vector<std::string> ByTime(const fs::path& directory) {
  std::vector<std::pair<int64_t, std::string>> files;
  for (const auto& e : fs::directory_iterator(directory)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    files.emplace_back(int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, e.path().filename());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> names;
  for (auto& [time, name] : files) names.push_back(std::move(name));
  return names;
}

class PackagingRun : public PackagerFixture {
 protected:
  // The run of the marked sections, as the packager makes it once its checks have passed.
  void Package(const std::vector<int>& sections) {
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(sections))), "");
    for (const int s : sections) {
      session.run.WriteSeparator(s);
      session.run.PackageSection(s);
    }
  }
};

TEST_F(PackagingRun, SeparatorThenTheSectionsFilesByInitialInPackOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> files;
    std::vector<int> marked;
    std::vector<std::string> created;
    std::vector<std::string> by_time = {};  // when it differs from the order of creation
  };
  const std::vector<Case> cases = {
      {"letters A to Z, whatever the catalogue order (bob.ans is listed last)",
       {{"ZED.ANS", 2}, {"bob.ans", 2}, {"ALF.ANS", 2}},
       {2},
       {"-PICS-", "ALF.ANS", "bob.ans", "ZED.ANS"}},
      {"a lower-case initial goes with its upper-case letter; one initial keeps catalogue order",
       {{"a2.ans", 1}, {"A3.ANS", 1}, {"A1.ANS", 1}, {"b.ans", 1}},
       {1},
       {"-MORLEX-", "A1.ANS", "A3.ANS", "a2.ans", "b.ans"}},
      {"names not beginning with a letter follow the letters, in catalogue order",
       {{"1ST.ANS", 3}, {"_LOGO.ANS", 3}, {"LOGO.ANS", 3}, {"~END.ANS", 3}, {"ÄRGER.ANS", 3}},
       {3},
       {"-LOGOS-", "LOGO.ANS", "1ST.ANS", "_LOGO.ANS", "~END.ANS", "ÄRGER.ANS"}},
      {"sections in order, each separator before its files; unmarked and untagged files stay",
       {{"A.ANS", 3}, {"B.ANS", 1}, {"C.ANS", 0}, {"D.ANS", 4}},
       {1, 3},
       {"-MORLEX-", "B.ANS", "-LOGOS-", "A.ANS"}},
      {"a marked section with no files still has its separator", {{"A.ANS", 1}}, {4}, {"-DIZ-"}},
      {"the second separator of one title replaces the first",
       {{"E.ANS", 5}, {"F.ANS", 6}},
       {5, 6},
       {"UNASSIGNED", "E.ANS", "F.ANS"},
       {"E.ANS", "UNASSIGNED", "F.ANS"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path pack = start / ("pack" + std::to_string(i));
    const fs::path out = dest / ("out" + std::to_string(i));
    fs::create_directory(pack);
    fs::create_directory(out);
    fs::current_path(pack);
    SetDestination(out.string());
    Pack(c.files);
    DirectoryWatch watch(out);

    Package(c.marked);
    EXPECT_EQ(watch.Created(), c.created);
    EXPECT_EQ(ByTime(out), c.by_time.empty() ? c.created : c.by_time);
    for (const std::string& name : c.created) {
      const bool separator = name.starts_with('-') || name == "UNASSIGNED";
      EXPECT_EQ(ReadFile(out / name), separator ? name + "\r\n" : Art(name)) << name;
    }
  }
}

// Files tagged in other directories join the current one's: one order over the section's files, letter groups
// first, each group in the byte order of the paths.
class TagsEverywhere : public PackagingRun {
 protected:
  TagsEverywhere() {
    session.tags.Reset(start.path().string(), {});
    fs::create_directories(start / "ZIPS/OLD");
  }

  void TagElsewhere(const std::string& path, int section) {
    if (!fs::exists(start / path)) WriteFile(start / path, Art(path));
    session.tags.Set(path, static_cast<uint8_t>(section));
  }
};

TEST_F(TagsEverywhere, EveryDirectorysFilesArePackagedInOneOrder) {
  TagElsewhere("ZIPS/BOB.ANS", 2);
  TagElsewhere("ZIPS/OLD/ANN.ANS", 2);
  TagElsewhere("ZIPS/1ST.ANS", 2);
  TagElsewhere("ZIPS/OLD/AMY.ANS", 3);
  Pack({{"ADA.ANS", 2}, {"ZED.ANS", 2}, {"_X.ANS", 2}});
  DirectoryWatch watch(dest.path());
  Package({2, 3});
  EXPECT_EQ(watch.Created(), (std::vector<std::string>{"-PICS-", "ADA.ANS", "ANN.ANS", "BOB.ANS", "ZED.ANS", "1ST.ANS",
                                                       "_X.ANS", "-LOGOS-", "AMY.ANS"}));
  EXPECT_EQ(ReadFile(dest / "ANN.ANS"), Art("ZIPS/OLD/ANN.ANS"));

  // The screen counts them all and says how many lie elsewhere; the run leaves the tags as they were.
  EXPECT_FALSE(Open());
  EXPECT_EQ(Row(6).substr(12, 45), "section 2 - (-PICS-      ) - total files - (6");
  EXPECT_EQ(Row(7).substr(12, 45), "section 3 - (-LOGOS-     ) - total files - (1");
  EXPECT_EQ(Row(23).substr(8, 41), "4 tagged files lie outside this directory");
  EXPECT_EQ(session.tags.All().size(), 4u);
}

// The directory listed removed from outside while its files are tagged: they are its files still, missing,
// and never files of the same names elsewhere (the start directory's).
TEST_F(TagsEverywhere, TheTagsOfARemovedDirectoryStayItsOwn) {
  WriteFile(start / "LOGO.ANS", Art("LOGO.ANS"));
  fs::current_path(start / "ZIPS/OLD");
  Pack({{"LOGO.ANS", 2}});
  fs::remove_all(start / "ZIPS");
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), "tagged file ZIPS/OLD/LOGO.ANS is missing..");
  EXPECT_TRUE(fs::is_empty(dest.path()));
}

TEST_F(TagsEverywhere, OneNameTwiceOrADestinationHoldingTaggedFilesIsRefused) {
  TagElsewhere("ZIPS/OLD/LOGO.ANS", 3);
  Pack({{"LOGO.ANS", 2}});
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), "");
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2, 3}))), "same name: LOGO.ANS and ZIPS/OLD/LOGO.ANS..");
  EXPECT_LE(packager::RefusalText(session.run.CheckRun(Marks({2, 3}))).size(), packaging_run::kMessageMax);

  TagElsewhere("ZIPS/OLD/A.ANS", 4);
  SetDestination((start / "ZIPS/OLD") + "/");
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), "");
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({4}))), "the destination holds tagged files..");
  EXPECT_TRUE(fs::is_empty(dest.path()));
}

// A pack's links leading out of the start directory, to a file, a folder and an archive elsewhere: whoever
// tagged their files, the run is refused before anything is written, so no private file reaches the pack.
TEST_F(TagsEverywhere, AFileReachedThroughALinkLeadingOutIsRefused) {
  TempDir elsewhere;
  WriteFile(elsewhere / "secret", "private");
  test_support::WriteArchive(elsewhere / "OUT.ZIP", {{"M", "m"}});
  fs::create_directory(start / "Z");
  fs::create_symlink(elsewhere / "secret", start / "Z/L.ANS");
  fs::create_directory_symlink(elsewhere.path(), start / "Z/D");
  fs::create_symlink(elsewhere / "OUT.ZIP", start / "Z/O.ZIP");
  fs::create_symlink(start / "ZIPS/A.ANS", start / "Z/IN.ANS");
  TagElsewhere("ZIPS/A.ANS", 3);
  TagElsewhere("Z/IN.ANS", 3);
  const struct {
    const char* path;
    const char* refusal;
  } cases[] = {
      {"Z/L.ANS", "tagged file Z/L.ANS links outside the start dir.."},
      {"Z/D/secret", "tagged file Z/D/secret links outside the start dir.."},
      {"Z/O.ZIP/M", "tagged member Z/O.ZIP/M links outside the start dir.."},
  };
  for (const auto& c : cases) {
    session.tags.Set(c.path, 2);
    EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2, 3}))), c.refusal);
    session.tags.Set(c.path, 0);
  }
  EXPECT_TRUE(fs::is_empty(dest.path()));
  Package({3});  // a link that stays inside is packaged
  EXPECT_EQ(ReadFile(dest / "IN.ANS"), Art("ZIPS/A.ANS"));
}

// A file the user climbed above the start directory to tag is theirs to pack: it is packaged, though the tag
// file of the start directory never holds it.
TEST_F(TagsEverywhere, AFileTaggedAboveTheStartDirectoryIsPackagedButNotSaved) {
  fs::create_directory(start / "IN");
  const std::string file = start / "IN/VELDRIX.TAG";
  session.tags.Reset(start / "IN", file);
  WriteFile(start / "ABOVE.ANS", Art("ABOVE.ANS"));
  EXPECT_TRUE(session.tags.Set("../ABOVE.ANS", 2).ok());
  EXPECT_FALSE(fs::exists(file));
  Package({2});
  EXPECT_EQ(ReadFile(dest / "ABOVE.ANS"), Art("ABOVE.ANS"));
}

TEST_F(PackagingRun, CopiesAreByteForByte) {
  const std::vector<size_t> sizes = {0, 1, 2047, 2048, 2049, 128 * 1024 + 1, (3u << 20) + 7};
  std::vector<std::pair<std::string, int>> files;
  for (const size_t size : sizes) {
    const std::string name = "S" + std::to_string(size) + ".BIN";
    WriteFile(start / name, size == 0 ? "" : Art(name, size));
    files.emplace_back(name, 2);
  }
  Pack(files);
  // On this file system the kernel copies; onto another one, when one can be mounted, the buffer does.
  std::vector<fs::path> destinations = {dest.path()};
  const Tmpfs other(dest / "other", "size=16m");
  if (other.mounted) destinations.push_back(other.at);
  for (const fs::path& out : destinations) {
    SCOPED_TRACE(out);
    SetDestination(out.string());
    Package({2});
    EXPECT_EQ(ReadFile(out / "-PICS-"), "-PICS-\r\n");
    for (const auto& [name, section] : files) EXPECT_EQ(ReadFile(out / name), ReadFile(start / name)) << name;
  }
  if (other.mounted) {
    EXPECT_EQ(Contents(other.at).size(), files.size() + 1);
  }
}

TEST_F(PackagingRun, DestinationAndNameAreJoinedWithOneSeparator) {
  setenv("HOME", (start / "home").c_str(), 1);
  struct Case {
    std::string stored;
    fs::path directory;
  };
  const std::vector<Case> cases = {
      {dest.path().string() + "/plain", dest / "plain"},
      {dest.path().string() + "/slash/", dest / "slash"},
      {"relative", start / "relative"},  // from the start directory, whichever one the browser shows
      {"~/pk/", start.path() / "home" / "pk"},
  };
  fs::create_directories(start.path() / "home");
  fs::create_directory(start / "sub");
  fs::current_path(start / "sub");
  Pack({{"LOGO.ANS", 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetDestination(c.stored);
    Package({2});
    EXPECT_EQ(Contents(c.directory),
              (std::map<std::string, std::string>{{"-PICS-", "-PICS-\r\n"}, {"LOGO.ANS", Art("LOGO.ANS")}}));
  }
  EXPECT_FALSE(fs::exists(dest / "plainLOGO.ANS"));
  EXPECT_FALSE(fs::exists(dest / "plain-PICS-"));
  unsetenv("HOME");
}

TEST_F(PackagingRun, AMissingDestinationIsMadeOneLevelDeep) {
  Pack({{"LOGO.ANS", 1}});
  SetDestination(dest / "new");
  Package({1});
  EXPECT_EQ(ReadFile(dest.path() / "new" / "LOGO.ANS"), Art("LOGO.ANS"));
}

// Refused runs: on both lines what is wrong, nothing written anywhere, every tag kept, and the browser's
// screen back after a key.
TEST_F(PackagingRun, RefusalsWriteNothingAndKeepTheTags) {
  struct Case {
    const char* message;
    std::function<void()> arrange;
  };
  const std::string d = dest.path().string();
  const std::vector<Case> cases = {
      {"no destination directory is set..", [&] { SetDestination(""); }},
      {"the destination is the root directory..", [&] { SetDestination("/"); }},
      {"the destination is the root directory..", [&] { SetDestination("//usr/.."); }},
      {"the destination is the current directory..", [&] { SetDestination("./"); }},
      {"the destination is the current directory..",
       [&] {
         fs::create_directory_symlink(start.path(), dest / "here");
         SetDestination(d + "/here");
       }},
      {"the destination is not a directory..",
       [&] {
         WriteFile(dest / "file", "x");
         SetDestination(d + "/file");
       }},
      {"could not create the destination directory..", [&] { SetDestination(d + "/two/levels"); }},
      {"title of section 2 is not a file name..", [&] { SetTitle(2, "A/B"); }},
      {"title of section 2 is not a file name..", [&] { SetTitle(2, ".."); }},
      {"title of section 2 is not a file name..", [&] { SetTitle(2, "."); }},
      {"title of section 2 is not a file name..", [&] { SetTitle(2, std::string_view("A\0B", 3)); }},
      {"title of section 2 would name a hidden file..", [&] { SetTitle(2, ".diz"); }},
      {"section 2 has no title..", [&] { SetTitle(2, ""); }},
      {"title of section 2 (README) is a file name too..", [&] { SetTitle(2, "README"); }},
      {"destination has a directory named LOGO.ANS..", [&] { fs::create_directory(dest / "LOGO.ANS"); }},
  };
  Pack({{"LOGO.ANS", 2}, {"README", 2}, {"1ST.ANS", 1}, {"NOTE.TXT", 0}});
  const std::map<std::string, int> tags = Tags();
  const std::map<std::string, std::string> sources = Contents(start.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_LE(std::string_view(c.message).size(), packaging_run::kMessageMax);
    SetTitle(2, kTitles[2]);
    SetDestination(d + "/");
    c.arrange();
    const std::map<std::string, std::string> before = Contents(dest.path());
    // Once up to the prompt, to read it; then again with a key for it.
    Install(platform::XmsDriver::kDefaultFreeKb);
    Keys("v \r");
    EXPECT_FALSE(Open());
    EXPECT_EQ(PackagingLine(), c.message);
    EXPECT_EQ(StatusLine(), "nothing was packaged..press a key");
    EXPECT_EQ(Row(19).substr(18, 50), std::string(50, '\xB1'));  // the bar never moved
    Install(platform::XmsDriver::kDefaultFreeKb);
    DrawBrowser();
    Keys("v \rk");
    EXPECT_TRUE(Open());
    EXPECT_TRUE(BrowserScreenBack());
    EXPECT_FALSE(StashLeft());
    EXPECT_EQ(Contents(dest.path()), before);
    EXPECT_EQ(Contents(start.path()), sources);
    EXPECT_EQ(Tags(), tags);
    fs::remove_all(dest / "here");
    fs::remove_all(dest / "file");
    fs::remove_all(dest / "LOGO.ANS");
  }
  // A title only an unmarked section has is no obstacle.
  Install(platform::XmsDriver::kDefaultFreeKb);
  SetTitle(3, "A/B");
  Keys("v \rk");
  EXPECT_TRUE(Open());
  EXPECT_EQ(Contents(dest.path()).size(), 3);
}

TEST_F(PackagingRun, TargetsThatWouldBeOneFileClash) {
  using packaging_run::Target;
  struct Case {
    std::vector<Target> targets;
    const char* exact;   // the clash where letter case counts
    const char* folded;  // where it does not
  };
  const std::vector<Case> cases = {
      {{{"-PICS-", 1, true}, {"LOGO.ANS", 1, false}, {"-PICS-", 2, true}}, "", ""},
      {{{"-PICS-", 1, true}, {"-pics-", 2, true}}, "", ""},
      {{{"README", 1, false}, {"README", 2, true}},
       "title of section 2 (README) is a file name too..",
       "title of section 2 (README) is a file name too.."},
      {{{"readme", 1, true}, {"README", 1, false}}, "", "title of section 1 (readme) is a file name too.."},
      {{{"LOGO.ANS", 1, false}, {"logo.ans", 2, false}}, "", "file names differ only in case: logo.ans.."},
      {{{"ÄRGER.ANS", 1, false}, {"ärger.ans", 1, false}}, "", "file names differ only in case: \x84rger.ans.."},
      {{{"a-name-much-longer-than-the-line.ans", 1, false}, {"A-NAME-MUCH-LONGER-THAN-THE-LINE.ANS", 1, false}},
       "",
       "file names differ only in case: A-NAME-MUCH-LONGER-T.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets.back().name);
    EXPECT_EQ(packager::RefusalText(packaging_run::TargetClash(c.targets, false)), c.exact);
    EXPECT_EQ(packager::RefusalText(packaging_run::TargetClash(c.targets, true)), c.folded);
    EXPECT_LE(std::string_view(c.folded).size(), packaging_run::kMessageMax);
  }
  // This machine's own file system keeps letter case, and the look leaves nothing behind.
  bool folds = true;
  EXPECT_TRUE(platform::dos::FoldsCase(dest.path().string(), folds).ok());
  EXPECT_FALSE(folds);
  EXPECT_TRUE(fs::is_empty(dest.path()));
}

// A tagged file that is gone, or that cannot be read, is found by the checks: the run is refused naming the
// first such file in pack order, nothing is written and the tags stay. One that goes after the checks ends
// the program in the middle of the run, the files before it packaged.
TEST_F(PackagingRun, ATaggedFileGoneOrUnreadableIsRefusedBeforeAnythingIsWritten) {
  fs::permissions(start.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::string long_name = "GONE-WITH-A-NAME-LONGER-THAN-THE-LINE.ANS";
  Pack({{"ALF.ANS", 2}, {"LOGO.ANS", 2}, {"ZED.ANS", 2}, {"README", 2}, {long_name, 3}, {"UNTAGGED.ANS", 0}});
  fs::permissions(start / "LOGO.ANS", fs::perms::none);
  fs::remove(start / "ZED.ANS");
  fs::remove(start / "UNTAGGED.ANS");
  fs::remove(start / long_name);
  const std::map<std::string, int> tags = Tags();
  struct Case {
    const char* keys;
    const char* message;
  };
  for (const Case& c : {Case{"v \r", "tagged file LOGO.ANS cannot be read.."},
                        Case{"vv \r", "tagged file GONE-WITH-A-NAME-LONGER-THAN- is missing.."}}) {
    SCOPED_TRACE(c.message);
    EXPECT_LE(std::string_view(c.message).size(), packaging_run::kMessageMax);
    Install(platform::XmsDriver::kDefaultFreeKb);
    Keys(c.keys);
    EXPECT_EQ(test_support::RunUnprivileged([&] {
                session.scratch.Create();
                const bool closed = Open();
                session.scratch.Remove();
                if (closed) return 1;
                if (PackagingLine() != c.message) return 2;
                if (StatusLine() != "nothing was packaged..press a key") return 3;
                return Tags() == tags ? 0 : 4;
              }),
              0);
    EXPECT_TRUE(fs::is_empty(dest.path()));
  }
  // Readable now, ZED.ANS is the first that is gone.
  fs::permissions(start / "LOGO.ANS", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), "tagged file ZED.ANS is missing..");

  WriteFile(start / "ZED.ANS", Art("ZED.ANS"));
  const Ended end = InChild([&] {
    if (!packager::RefusalText(session.run.CheckRun(Marks({2}))).empty()) return;
    fs::remove(start / "ZED.ANS");
    session.run.WriteSeparator(2);
    session.run.PackageSection(2);
  });
  EXPECT_EQ(end.exit_code, 2);
  EXPECT_TRUE(end.text.starts_with("Runtime error 2 at CopyToDestination.\n-- could not open ZED.ANS")) << end.text;
  EXPECT_EQ(Contents(dest.path()), (std::map<std::string, std::string>{{"-PICS-", "-PICS-\r\n"},
                                                                       {"ALF.ANS", Art("ALF.ANS")},
                                                                       {"LOGO.ANS", Art("LOGO.ANS")},
                                                                       {"README", Art("README")}}));
}

TEST_F(PackagingRun, AnUnwritableDestinationIsRefusedWithTheTagsKept) {
  fs::permissions(start.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  Pack({{"LOGO.ANS", 2}});
  fs::permissions(dest.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::map<std::string, int> tags = Tags();
  Keys("v \r");
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              session.scratch.Create();  // the stash of this user's own run
              const bool closed = Open();
              session.scratch.Remove();
              if (closed) return 1;
              if (PackagingLine() != "the destination directory is not writable..") return 2;
              return Tags() == tags ? 0 : 3;
            }),
            0);
  EXPECT_TRUE(fs::is_empty(dest.path()));
}

TEST_F(PackagingRun, AReadOnlySourceIsCopied) {
  fs::permissions(start.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  WriteFile(start / "RO.ANS", Art("RO.ANS"));
  fs::permissions(start / "RO.ANS", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Pack({{"RO.ANS", 1}});
  fs::permissions(dest.path(), fs::perms::all);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              try {
                session.run.WriteSeparator(1);
                session.run.PackageSection(1);
              } catch (const platform::ProgramEnd&) {
                return 1;
              }
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFile(dest / "RO.ANS"), Art("RO.ANS"));
}

TEST_F(PackagingRun, LinksAreNeverFollowedIntoAnotherFile) {
  // A source that is a link into the destination is the packed file itself: left as it is.
  WriteFile(dest / "LINK.ANS", "packed before");
  fs::create_symlink(dest / "LINK.ANS", start / "LINK.ANS");
  WriteFile(dest / "HARD.ANS", "packed before too");
  fs::create_hard_link(dest / "HARD.ANS", start / "HARD.ANS");
  // A link at a target's name is replaced by the copy; what it pointed at is untouched.
  TempDir elsewhere;
  WriteFile(elsewhere / "precious", "precious");
  fs::create_symlink(elsewhere / "precious", dest / "LOGO.ANS");
  fs::create_symlink(elsewhere / "precious", dest / "-MORLEX-");
  Pack({{"LINK.ANS", 1}, {"HARD.ANS", 1}, {"LOGO.ANS", 1}});
  Package({1});
  EXPECT_EQ(ReadFile(dest / "LINK.ANS"), "packed before");
  EXPECT_EQ(ReadFile(dest / "HARD.ANS"), "packed before too");
  EXPECT_EQ(ReadFile(elsewhere / "precious"), "precious");
  EXPECT_FALSE(fs::is_symlink(dest / "LOGO.ANS"));
  EXPECT_FALSE(fs::is_symlink(dest / "-MORLEX-"));
  EXPECT_EQ(ReadFile(dest / "LOGO.ANS"), Art("LOGO.ANS"));
  EXPECT_EQ(ReadFile(dest / "-MORLEX-"), "-MORLEX-\r\n");
}

// What a run would replace: the files of the destination that are targets of the marked sections, the
// separators an earlier run of the same pack wrote among them.
TEST_F(PackagingRun, TheFilesARunWouldReplaceAreCounted) {
  Pack({{"LOGO.ANS", 2}, {"NEW.ANS", 2}, {"E.ANS", 5}, {"F.ANS", 6}, {"LINK.ANS", 2}, {"NOTE.TXT", 0}});
  fs::remove(start / "LINK.ANS");
  WriteFile(dest / "LINK.ANS", "packed before");
  fs::create_symlink(dest / "LINK.ANS", start / "LINK.ANS");  // its own source: left alone, not replaced
  const SectionMarks all = Marks({2, 5, 6});
  ASSERT_EQ(packager::RefusalText(session.run.CheckRun(all)), "");
  EXPECT_EQ(session.run.CountReplaced(all), 0u);

  WriteFile(dest / "NOTE.TXT", "not in the pack");
  WriteFile(dest / "LOGO.ANS", "older");
  fs::create_symlink(dest / "LOGO.ANS", dest / "E.ANS");
  EXPECT_EQ(session.run.CountReplaced(all), 2u);
  EXPECT_EQ(session.run.CountReplaced(Marks({5})), 1u);
  EXPECT_EQ(session.run.CountReplaced(Marks({3})), 0u);

  // Sections 5 and 6 share the title UNASSIGNED: one separator, counted once.
  Package({2, 5, 6});
  EXPECT_EQ(session.run.CountReplaced(all), 6u);  // -PICS-, LOGO.ANS, NEW.ANS, UNASSIGNED, E.ANS, F.ANS
  EXPECT_EQ(session.run.CountReplaced(Marks({6})), 2u);
}

// Disk full: the incomplete copy is gone, the files before it stay, nothing after it is written, and the
// end names the file.
void ExpectDiskFullEnd(const Ended& end, const fs::path& out, const char* reason) {
  EXPECT_EQ(end.exit_code, 101);
  EXPECT_EQ(end.text, "Runtime error 101 at CopyToDestination.\n-- disk write error, could not write all of " +
                          (out / "BIG.ANS").string() + ": " + reason + "\n");
  EXPECT_EQ(ReadFile(out / "-MORLEX-"), "-MORLEX-\r\n");
  EXPECT_EQ(ReadFile(out / "A.ANS"), Art("A.ANS", 8192));
  EXPECT_FALSE(fs::exists(out / "BIG.ANS"));
  EXPECT_FALSE(fs::exists(out / "C.ANS"));
}

class DiskFull : public PackagingRun {
 protected:
  DiskFull() {
    WriteFile(start / "A.ANS", Art("A.ANS", 8192));
    WriteFile(start / "BIG.ANS", Art("BIG.ANS", 400 * 1024));
    WriteFile(start / "C.ANS", Art("C.ANS", 8192));
    Pack({{"A.ANS", 1}, {"BIG.ANS", 1}, {"C.ANS", 1}});
  }
};

TEST_F(DiskFull, AtAFileSizeLimit) {
  const Ended end = InChild([&] {
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    session.run.WriteSeparator(1);
    session.run.PackageSection(1);
  });
  ExpectDiskFullEnd(end, dest.path(), "File too large");
}

TEST_F(DiskFull, OnAFullFileSystem) {
  // On another device the copy goes through the buffer.
  const Tmpfs small(dest / "small", "size=128k");
  if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  SetDestination(small.at.string());
  const Ended end = InChild([&] {
    session.run.WriteSeparator(1);
    session.run.PackageSection(1);
  });
  ExpectDiskFullEnd(end, small.at, "No space left on device");
}

// A source that grows or shrinks while it is copied is no complete copy: the run ends naming it, with no
// copy of it and no hidden file left, and the files before it stay. A file renamed into its place
// meanwhile is no change to the copy, which reads the file it opened.
TEST_F(PackagingRun, ASourceThatChangesSizeWhileCopiedFailsTheCopy) {
  const std::string big = Art("BIG.ANS", kChangedSourceBytes);
  WriteFile(start / "A.ANS", Art("A.ANS", 4096));
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}, {"C.ANS", 1}});
  for (const SourceChange& c : SourceChanges()) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
    WriteFile(start / "BIG.ANS", big);
    HeldReads reads(start / "BIG.ANS");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    // The first read is of the copy's first block of a MiB.
    const Ended end = InChild(
        [&] {
          session.run.WriteSeparator(1);
          session.run.PackageSection(1);
        },
        [&](pid_t pid) {
          reads.Serve(pid, [&](int n) {
            if (n == 2) c.change(start / "BIG.ANS");
          });
        });
    std::map<std::string, std::string> files = Contents(dest.path());
    EXPECT_EQ(files["A.ANS"], Art("A.ANS", 4096));
    if (c.copy_whole) {
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_EQ(end.text, "");
      EXPECT_TRUE(files["BIG.ANS"] == big);
      EXPECT_EQ(files["C.ANS"], Art("C.ANS"));
    } else {
      EXPECT_EQ(end.exit_code, 100);
      EXPECT_EQ(end.text, "Runtime error 100 at CopyToDestination.\n-- the size changed while copying BIG.ANS\n");
      std::vector<std::string> names;
      for (const auto& [name, bytes] : files) names.push_back(name);
      EXPECT_EQ(names, (std::vector<std::string>{"-MORLEX-", "A.ANS"}));
    }
  }
}

// The destination renamed while a file is copied into it: the run ends naming the file it could not put
// in place, and the renamed directory keeps the files finished before, with no hidden file among them.
TEST_F(PackagingRun, ADestinationRenamedMidRunFailsTheRunAndLeavesNoHiddenFile) {
  WriteFile(start / "BIG.ANS", Art("BIG.ANS", kChangedSourceBytes));
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}});
  const fs::path moved = dest.path().string() + ".moved";
  HeldReads reads(start / "BIG.ANS");
  if (!reads.holding()) GTEST_SKIP() << reads.why_not();
  const Ended end = InChild(
      [&] {
        session.run.WriteSeparator(1);
        session.run.PackageSection(1);
      },
      [&](pid_t pid) {
        reads.Serve(pid, [&](int n) {
          if (n == 2) fs::rename(dest.path(), moved);
        });
      });
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.text, "Runtime error 3 at CopyToDestination.\n-- could not create " + (dest / "BIG.ANS") +
                          ": No such file or directory\n");
  EXPECT_EQ(Contents(moved),
            (std::map<std::string, std::string>{{"-MORLEX-", "-MORLEX-\r\n"}, {"A.ANS", Art("A.ANS")}}));
  EXPECT_FALSE(fs::exists(dest.path()));
  fs::remove_all(moved);
  fs::create_directory(dest.path());
}

// The destination removed while a file is copied into it: the run ends naming the file it could not put
// there, makes no destination again, and leaves every source as it was.
TEST_F(PackagingRun, ADestinationRemovedMidRunFailsTheRun) {
  const std::string big = Art("BIG.ANS", kChangedSourceBytes);
  WriteFile(start / "BIG.ANS", big);
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}});
  HeldReads reads(start / "BIG.ANS");
  if (!reads.holding()) GTEST_SKIP() << reads.why_not();
  const Ended end = InChild(
      [&] {
        session.run.WriteSeparator(1);
        session.run.PackageSection(1);
      },
      [&](pid_t pid) {
        reads.Serve(pid, [&](int n) {
          if (n == 2) fs::remove_all(dest.path());
        });
      });
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.text, "Runtime error 3 at CopyToDestination.\n-- could not create " + (dest / "BIG.ANS") +
                          ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dest.path()));
  EXPECT_TRUE(ReadFile(start / "BIG.ANS") == big);
  EXPECT_EQ(ReadFile(start / "A.ANS"), Art("A.ANS"));
  fs::create_directory(dest.path());
}

// A tagged file replaced by a link to a private file outside the start directory while an earlier file is
// copied: the file opened is judged, not the name checked before the run, so the run ends naming it and
// nothing of the private file reaches the pack, into a directory or a ZIP alike.
TEST_F(PackagingRun, ATaggedFileSwappedForALinkOutDuringTheRunIsNotCopiedOut) {
  TempDir elsewhere;
  const std::string secret = std::string("secret").append(Art("C.ANS").size() - 6, '!');  // C.ANS's size
  WriteFile(elsewhere / "private", secret);
  fs::permissions(elsewhere / "private", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(start / "BIG.ANS", Art("BIG.ANS", kChangedSourceBytes));
  Pack({{"BIG.ANS", 1}, {"C.ANS", 1}});
  struct Case {
    std::string destination;
    std::function<void()> run;
    std::string where;
  };
  const std::vector<Case> cases = {
      {dest.path().string() + "/",
       [&] {
         session.run.WriteSeparator(1);
         session.run.PackageSection(1);
       },
       "CopyToDestination"},
      {(dest / "PACK.ZIP"), [&] { session.run.WriteArchive(Marks({1}), [](const packaging_run::Target&, bool) {}); },
       "WriteArchive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fs::remove(start / "C.ANS");
    WriteFile(start / "C.ANS", Art("C.ANS"));
    SetDestination(c.destination);
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks({1}))), "");
    HeldReads reads(start / "BIG.ANS");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    // The first read is of the big file's first block.
    const Ended end = InChild(c.run, [&](pid_t pid) {
      reads.Serve(pid, [&](int n) {
        if (n != 2) return;
        fs::remove(start / "C.ANS");
        fs::create_symlink(elsewhere / "private", start / "C.ANS");
      });
    });
    EXPECT_EQ(end.exit_code, 5);
    EXPECT_EQ(end.text,
              "Runtime error 5 at " + c.where + ".\n-- tagged file C.ANS links outside the start directory\n");
    for (const auto& [name, bytes] : Contents(dest.path())) {
      SCOPED_TRACE(name);
      EXPECT_NE(name, "C.ANS");
      EXPECT_FALSE(name.starts_with('.'));
      EXPECT_EQ(bytes.find("secret"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dest / "PACK.ZIP"));
    fs::remove_all(dest.path());
    fs::create_directory(dest.path());
  }
}

// The hidden files a run writes under before their names: what a run killed on the way leaves behind.
std::vector<std::string> HiddenFiles(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) {
    if (e.path().filename().string().starts_with('.')) names.push_back(e.path().filename());
  }
  return names;
}

// A signal while a large file is copied, into an empty destination and into one that holds a pack finished
// before (by an earlier run, or by another one at the same time): the program ends as the signal says; the
// copy in the making never shows under its name, and the finished files of that name are never cut or
// removed, not even while the copy is made. Only SIGKILL leaves anything behind: a hidden file that the
// next run removes.
TEST_F(PackagingRun, ASignalInTheMiddleOfACopyLeavesEveryFinishedFileAlone) {
  WriteFile(start / "A.ANS", Art("A.ANS", 4096));
  { std::ofstream big(start / "BIG.BIN"); }
  fs::resize_file(start / "BIG.BIN", uintmax_t(1) << 30);  // sparse: takes no room until copied
  Pack({{"A.ANS", 1}, {"BIG.BIN", 1}, {"C.ANS", 1}});
  const std::map<std::string, std::string> earlier = {{"-MORLEX-", "-MORLEX-\r\n"},
                                                      {"A.ANS", "an earlier A"},
                                                      {"BIG.BIN", "an earlier BIG"},
                                                      {"C.ANS", "an earlier C"}};
  struct Case {
    int signal_number;
    int exit_code;
  };
  for (const bool packed_before : {false, true}) {
    for (const Case c :
         {Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGINT, 255}, Case{SIGKILL, 128 + SIGKILL}}) {
      SCOPED_TRACE(std::to_string(c.signal_number) + (packed_before ? " over an earlier pack" : ""));
      fs::remove_all(dest.path());
      fs::create_directory(dest.path());
      if (packed_before) {
        for (const auto& [name, bytes] : earlier) WriteFile(dest / name, bytes);
      }
      std::string big_when_signalled = "<not signalled>";
      const int watch = inotify_init1(IN_CLOEXEC);
      inotify_add_watch(watch, dest.path().c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
      const Ended end = InChild(
          [&] {
            session.run.WriteSeparator(1);
            session.run.PackageSection(1);
          },
          [&](pid_t pid) {
            // The signal goes once the copy after A.ANS has begun to fill its file; A.ANS is done when it
            // is closed under its name or renamed onto it.
            const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            bool a_done = false;
            for (bool sent = false; !sent;) {
              pollfd fds[2] = {{watch, POLLIN, 0}, {child, POLLIN, 0}};
              poll(fds, 2, -1);
              if ((fds[1].revents & POLLIN) != 0) break;  // it ended without the signal
              alignas(inotify_event) char buffer[4096];
              const ssize_t n = read(watch, buffer, sizeof buffer);
              for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const bool a_file = e->len > 0 && std::string_view(e->name) == "A.ANS";
                if (a_file && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) a_done = true;
                if (!sent && a_done && (e->mask & IN_MODIFY) != 0) {
                  big_when_signalled = !fs::exists(dest / "BIG.BIN")            ? "<none>"
                                       : fs::file_size(dest / "BIG.BIN") < 1024 ? ReadFile(dest / "BIG.BIN")
                                                                                : "<cut to the copy's length>";
                  kill(pid, c.signal_number);
                  sent = true;
                }
                p += sizeof(inotify_event) + e->len;
              }
            }
            close(child);
          });
      close(watch);
      EXPECT_EQ(end.exit_code, c.exit_code);
      EXPECT_EQ(big_when_signalled, packed_before ? "an earlier BIG" : "<none>");
      EXPECT_EQ(ReadFile(dest / "A.ANS"), Art("A.ANS", 4096));
      std::map<std::string, std::string> expected = {{"-MORLEX-", "-MORLEX-\r\n"}, {"A.ANS", Art("A.ANS", 4096)}};
      if (packed_before) {
        expected["BIG.BIN"] = earlier.at("BIG.BIN");
        expected["C.ANS"] = earlier.at("C.ANS");
      }
      std::map<std::string, std::string> named = Contents(dest.path());
      const std::vector<std::string> hidden = HiddenFiles(dest.path());
      for (const std::string& name : hidden) named.erase(name);
      EXPECT_EQ(named, expected);
      EXPECT_EQ(hidden.size(), c.signal_number == SIGKILL ? 1u : 0u);
      session.run.RemoveLeftovers();
      EXPECT_EQ(HiddenFiles(dest.path()), std::vector<std::string>{});
    }
  }
}

// A hidden file of a run is removed by a later one only when its run is over and no one holds a lock on
// it; nothing else in the destination is touched.
TEST_F(PackagingRun, LeftoversAreRemovedOnlyWhenTheirRunIsOverAndUnlocked) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  TempDir elsewhere;
  WriteFile(elsewhere / "precious", "precious");
  const std::vector<std::string> removed = {".veldrix-" + dead + "-1", ".veldrix-" + dead + "-22"};
  const std::string running = std::to_string(getpid() == 1 ? getppid() : 1);
  const std::string link = ".veldrix-" + dead + "-4";
  const std::string locked_name = ".veldrix-" + dead + "-3";
  const std::vector<std::string> kept = {locked_name, ".veldrix-" + running + "-1", link,
                                         // not names of a run's
                                         ".veldrix-" + dead + "-", ".veldrix--1", ".veldrix-" + dead + "-1x",
                                         ".veldrix-case", ".other", "veldrix-" + dead + "-1", "LOGO.ANS"};
  for (const std::string& name : removed) WriteFile(dest / name, "left over");
  for (const std::string& name : kept) {
    if (name != link) WriteFile(dest / name, "kept");
  }
  fs::create_symlink(elsewhere / "precious", dest / link);
  const int locked = open((dest / locked_name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);

  session.run.RemoveLeftovers();
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(dest / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dest / name))) << name;
  EXPECT_EQ(ReadFile(elsewhere / "precious"), "precious");
  close(locked);
}

}  // namespace
}  // namespace packager_test
