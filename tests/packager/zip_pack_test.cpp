// A pack written as one ZIP archive, read back by libarchive, by Info-ZIP's `unzip -l` and from the bytes of
// its central directory.
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#include "config/tag_store.hpp"
#include "packager/packager_fixture.hpp"
#include "packager/packaging_run.hpp"
#include "packager/zip_pack.hpp"
#include "support/unprivileged.hpp"

namespace packager_test {
namespace {

using packaging_run::SectionMarks;
using test_support::ReadFile;
using test_support::WriteFile;

SectionMarks Marks(const std::vector<int>& sections) {
  SectionMarks marks{};
  for (const int s : sections) marks[size_t(s)] = true;
  return marks;
}

struct Member {
  std::string name;
  std::string bytes;
  int64_t time_ns = 0;
};

// Every member as libarchive reads it, in the archive's order, its name in UTF-8: a name without the UTF-8
// flag is read as code page 437.
std::vector<Member> ReadBack(const fs::path& zip) {
  const std::string locale = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "C.UTF-8");
  std::vector<Member> members;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 1 << 16), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    Member m{archive_entry_pathname(entry),
             {},
             int64_t(archive_entry_mtime(entry)) * 1'000'000'000 + archive_entry_mtime_nsec(entry)};
    char buffer[65536];
    for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) m.bytes.append(buffer, size_t(n));
    members.push_back(std::move(m));
  }
  archive_read_free(a);
  setlocale(LC_CTYPE, locale.c_str());
  return members;
}

// The names `unzip -l` lists, in its order. It writes a flagged name as UTF-8 only in a UTF-8 locale (in the
// C locale "\u00c4" becomes "#U00c4"), so it is given one whatever the test runs in.
std::vector<std::string> UnzipListing(const fs::path& zip) {
  std::vector<std::string> names;
  std::FILE* out = popen(("LC_ALL=C.UTF-8 unzip -l '" + zip.string() + "'").c_str(), "r");
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(out), 0) << text;
  // Between the two rules of dashes, one member a line, its name from the 31st column on.
  const size_t first = text.find("   ----\n") + 8;
  const size_t last = text.find("\n---------", first) + 1;
  for (size_t at = first; at < last;) {
    const size_t end = text.find('\n', at);
    names.push_back(text.substr(at + 30, end - at - 30));
    at = end + 1;
  }
  return names;
}

uint32_t Little(const std::string& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// One header of the central directory, read from the archive's bytes.
struct Central {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  std::string extra;
};

std::vector<Central> CentralDirectory(const std::string& zip) {
  const size_t end = zip.rfind("PK\x05\x06");
  std::vector<Central> headers;
  if (end == std::string::npos) return headers;
  size_t at = Little(zip, end + 16, 4);
  for (uint32_t i = 0; i < Little(zip, end + 10, 2); ++i) {
    const size_t name_length = Little(zip, at + 28, 2);
    const size_t extra_length = Little(zip, at + 30, 2);
    headers.push_back({zip.substr(at + 46, name_length), uint16_t(Little(zip, at + 8, 2)),
                       uint16_t(Little(zip, at + 10, 2)), zip.substr(at + 46 + name_length, extra_length)});
    at += 46 + name_length + extra_length + Little(zip, at + 32, 2);
  }
  return headers;
}

// Whatever a run left in a directory beside the named files: hidden ones.
std::vector<std::string> Hidden(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) {
    if (e.path().filename().string().starts_with('.')) names.push_back(e.path().filename());
  }
  return names;
}

// A headless display that notes the status and packaging lines and the percent bar's filled cells each time
// the program lets it show them.
class RecordingDisplay : public display::HeadlessDisplay {
 public:
  void PollInput() override {
    int bar = 0;
    for (int c = 18; c < 68; ++c) {
      const platform::VisibleCell v = vga().Visible(c, 18);
      if (v.character == ' ' && (v.attribute & 0x70) == 0x30) ++bar;
    }
    looks.push_back({Line(15), Line(17) + " at " + std::to_string(bar)});
  }
  struct Look {
    std::string status;
    std::string packaging;  // with the bar's cells
  };
  std::vector<Look> looks;

  // What the packaging line and the bar showed, each change once.
  std::vector<std::string> Progress() const {
    std::vector<std::string> seen;
    for (const Look& look : looks) {
      if (seen.empty() || seen.back() != look.packaging) seen.push_back(look.packaging);
    }
    return seen;
  }

 private:
  static std::string Line(int row) {
    std::string text;
    for (int c = 12; c < 66; ++c) text.push_back(static_cast<char>(vga().Visible(c, row).character));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static platform::Vga& vga() { return platform::TheMachine().vga; }
};

class ZipPack : public PackagerFixture {
 protected:
  ZipPack() { SetDestination(dest / "PACK.zip/"); }
  fs::path Archive() const { return dest / "PACK.zip"; }

  // The run of the marked sections, as the packager makes it once its checks have passed.
  void PackArchive(const std::vector<int>& sections) {
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks(sections))), "");
    session.run.ResetWritten();
    session.run.WriteArchive(Marks(sections), [](const packaging_run::Target&, bool) {});
  }

  RecordingDisplay* Recorded() {
    auto display = std::make_unique<RecordingDisplay>();
    RecordingDisplay* recording = display.get();
    Install(std::move(display), platform::XmsDriver::kDefaultFreeKb);
    return recording;
  }
};

TEST_F(ZipPack, EntriesInPackOrderWithTheRunsTimesAndTheirNames) {
  // clang-format off
  const std::string cp437_name = "\x81" "BER.ANS";  // not UTF-8: stored as its bytes
  // clang-format on
  Pack({{"ZED.ANS", 2},
        {"bob.ans", 2},
        {"ALF.ANS", 2},
        {"1ST.ANS", 2},
        {"ÄRGER.ANS", 2},
        {cp437_name, 3},
        {"E.ANS", 5},
        {"F.ANS", 6},
        {"UNTAGGED.ANS", 0}});
  try {
    PackArchive({2, 3, 5, 6});
  } catch (const platform::ProgramEnd& end) {
    FAIL() << end.Text();
  }

  // Sections 5 and 6 share their title: one separator.
  const std::vector<std::string> order = {"-PICS-",  "ALF.ANS",  "bob.ans",    "ZED.ANS", "1ST.ANS", "ÄRGER.ANS",
                                          "-LOGOS-", cp437_name, "UNASSIGNED", "E.ANS",   "F.ANS"};
  const std::vector<Member> members = ReadBack(Archive());
  ASSERT_EQ(members.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(members[i].name, order[i]);
    const bool separator = order[i].starts_with('-') || order[i] == "UNASSIGNED";
    EXPECT_EQ(members[i].bytes, separator ? order[i] + "\r\n" : Art(order[i]));
    if (i > 0) {
      EXPECT_GE(members[i].time_ns, members[i - 1].time_ns);  // to the second, as most readers take it
    }
  }
  EXPECT_EQ(UnzipListing(Archive()), order);

  // The NTFS times keep each entry's own, later than the one before it.
  const std::vector<Central> headers = CentralDirectory(ReadFile(Archive()));
  ASSERT_EQ(headers.size(), order.size());
  uint64_t previous = 0;
  for (const Central& h : headers) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ((h.flags & 0x0800) != 0, h.name == "ÄRGER.ANS");                           // the UTF-8 flag
    EXPECT_EQ(h.method, 8);                                                              // deflate
    EXPECT_NE(h.extra.find(std::string("\x55\x54\x05\x00\x01", 5)), std::string::npos);  // the timestamp
    const size_t ntfs = h.extra.find(std::string("\x0A\x00\x20\x00", 4));
    ASSERT_NE(ntfs, std::string::npos);
    const uint64_t ticks = Little(h.extra, ntfs + 12, 4) | uint64_t(Little(h.extra, ntfs + 16, 4)) << 32;
    EXPECT_GT(ticks, previous);
    previous = ticks;
  }
  EXPECT_EQ(Contents(dest.path()), (std::map<std::string, std::string>{{"PACK.zip", ReadFile(Archive())}}));
  EXPECT_EQ(session.run.WrittenSinceReset().files, 8u);
  EXPECT_EQ(session.run.WrittenSinceReset().separators, 3u);
}

TEST_F(ZipPack, TheTimeFieldsHoldTheEntrysTime) {
  const int64_t time_ns = 1'700'000'000'123'456'789;
  const std::string ntfs = zip_pack::NtfsTimes(time_ns);
  ASSERT_EQ(ntfs.size(), zip_pack::kNtfsTimesBytes);
  EXPECT_EQ(ntfs.substr(0, 8), std::string("\0\0\0\0\x01\0\x18\0", 8));
  const uint64_t ticks = 116444736000000000 + 17'000'000'001'234'567;
  for (const size_t at : {8, 16, 24}) {
    EXPECT_EQ(Little(ntfs, at, 4) | uint64_t(Little(ntfs, at + 4, 4)) << 32, ticks);
  }
  EXPECT_EQ(zip_pack::Timestamp(time_ns), std::string("\x01\x00\xF1\x53\x65", 5));  // 1700000000 = 0x6553F100
}

TEST_F(ZipPack, ADestinationEndingInZipNamesAnArchive) {
  setenv("HOME", (start / "home").c_str(), 1);
  fs::create_directories(start / "home");
  struct Case {
    std::string stored;
    bool archive;
    fs::path written;
  };
  const std::vector<Case> cases = {
      {dest / "a.zip", true, dest / "a.zip"},
      {dest / "B.ZIP/", true, dest / "B.ZIP"},
      {dest / "c.Zip//", true, dest / "c.Zip"},
      {"~/d.zip/", true, start / "home/d.zip"},
      {"e.zip", true, start / "e.zip"},  // from the start directory
      {dest / "f.zipped/", false, dest / "f.zipped"},
      {dest / "g.zip.d/", false, dest / "g.zip.d"},
      {dest / "h.zip~/", false, dest / "h.zip~"},
  };
  fs::create_directory(start / "sub");
  fs::current_path(start / "sub");
  Pack({{"LOGO.ANS", 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(config_file::NamesArchive(c.stored), c.archive);
    SetDestination(c.stored);
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), "");
    if (c.archive) {
      session.run.WriteArchive(Marks({2}), [](const packaging_run::Target&, bool) {});
      ASSERT_TRUE(fs::is_regular_file(c.written));
      EXPECT_EQ(ReadBack(c.written).size(), 2u);
      EXPECT_EQ(session.run.DestinationName(), c.written.string());
    } else {
      EXPECT_TRUE(fs::is_directory(c.written));  // made, one level, as every destination directory is
    }
    EXPECT_EQ(Hidden(c.written.parent_path()), std::vector<std::string>{});
  }
  unsetenv("HOME");
}

// The refusals of a run into a directory apply to the archive's folder, which is never made; and what only
// an archive cannot hold.
TEST_F(ZipPack, RefusalsWriteNothing) {
  struct Case {
    const char* message;
    std::function<void()> arrange;
  };
  const std::string d = dest.path().string();
  const std::vector<Case> cases = {
      {"the archive's folder does not exist..", [&] { SetDestination(d + "/missing/PACK.ZIP"); }},
      {"the archive's folder is not a directory..",
       [&] {
         WriteFile(dest / "file", "x");
         SetDestination(d + "/file/PACK.ZIP");
       }},
      {"the destination is the current directory..", [&] { SetDestination("PACK.ZIP"); }},
      {"the destination is the root directory..", [&] { SetDestination("/PACK.ZIP"); }},
      {"the destination archive is a directory..", [&] { fs::create_directory(dest / "PACK.zip"); }},
      {"file names differ only in case: logo.ans..", [&] { Tag("logo.ans", 2); }},
      {"a name holds a backslash: A\\B.ANS..", [&] { Tag("A\\B.ANS", 2); }},
      // Without the flag a name is code page 437, where 8Eh is the "Ä" of the flagged name.
      // Both look alike on the screen too.
      {"same name: \x8ERGER.ANS and \x8ERGER.ANS..",
       [&] {
         // clang-format off
         Tag("\x8E" "RGER.ANS", 2);
         // clang-format on
         Tag("ÄRGER.ANS", 2);
       }},
      {"title of section 2 is not a file name..", [&] { SetTitle(2, "A/B"); }},
  };
  // clang-format off
  Pack({{"LOGO.ANS", 2}, {"logo.ans", 0}, {"A\\B.ANS", 0}, {"\x8E" "RGER.ANS", 0}, {"ÄRGER.ANS", 0}});
  // clang-format on
  const std::map<std::string, std::string> sources = Contents(start.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_LE(std::string_view(c.message).size(), packaging_run::kMessageMax);
    SetDestination(d + "/PACK.zip/");
    SetTitle(2, kTitles[2]);
    Tag("logo.ans", 0);
    Tag("A\\B.ANS", 0);
    // clang-format off
    Tag("\x8E" "RGER.ANS", 0);
    // clang-format on
    Tag("ÄRGER.ANS", 0);
    c.arrange();
    const std::map<std::string, std::string> before = Contents(dest.path());
    EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({2}))), c.message);
    EXPECT_EQ(Contents(dest.path()), before);
    EXPECT_EQ(Contents(start.path()), sources);
    fs::remove_all(dest / "file");
    fs::remove_all(dest / "PACK.zip");
  }
  EXPECT_FALSE(fs::exists(dest / "missing"));
}

// An archive of that name is replaced only after a yes; a no leaves it as it was.
TEST_F(ZipPack, AnArchiveOfThatNameIsReplacedOnlyAfterAYes) {
  WriteFile(start / "FILE_ID.DIZ", "A PACK\r\n");
  Pack({{"LOGO.ANS", 2}, {"FILE_ID.DIZ", 2}});
  WriteFile(Archive(), "an earlier pack");
  EXPECT_EQ(session.run.CountReplaced(Marks({2})), 1u);
  Keys("v \r");
  EXPECT_FALSE(Open());
  EXPECT_EQ(StatusLine(), "the destination archive would be replaced: y/n");

  Install(platform::XmsDriver::kDefaultFreeKb);
  DrawBrowser();
  Keys("v \rn");
  EXPECT_TRUE(Open());
  EXPECT_TRUE(BrowserScreenBack());
  EXPECT_EQ(ReadFile(Archive()), "an earlier pack");

  Install(platform::XmsDriver::kDefaultFreeKb);
  Keys("v \ry");
  EXPECT_FALSE(Open());
  EXPECT_EQ(StatusLine(), "packaging complete..press a key");
  EXPECT_TRUE(Row(22).substr(8).starts_with("2 files and 1 separator into /")) << Row(22);
  EXPECT_TRUE(Row(22).ends_with("/PACK.zip")) << Row(22);
  EXPECT_EQ(ReadBack(Archive()).size(), 3u);
  EXPECT_EQ(Contents(dest.path()).size(), 1u);
}

TEST_F(ZipPack, ADizIsCheckedAgainstTheClassicLimits) {
  struct Case {
    std::string bytes;
    const char* fault;
  };
  const std::string line45(45, 'x');
  std::string ten_lines;
  for (int i = 0; i < 10; ++i) ten_lines += line45 + "\r\n";
  const std::vector<Case> cases = {
      {"", ""},
      {ten_lines, ""},
      {"GROUP PACK\n\xC4\xC4\xC4 high code page 437 bytes\n", ""},
      // clang-format off
      {ten_lines + "\x1A" "SAUCE00 and anything after the end mark", ""},
      // clang-format on
      {line45 + "\r\n" + line45 + "x\r\n", "FILE_ID.DIZ line 2 is over 45 columns: go on? y/n"},
      {ten_lines + "\r\n", "FILE_ID.DIZ line 11 is past 10 lines: go on? y/n"},
      {"one\r\n\x1B[1mtwo\r\n", "FILE_ID.DIZ line 2 is not plain text: go on? y/n"},
      {"tab\there\n", "FILE_ID.DIZ line 1 is not plain text: go on? y/n"},
      {"a lone\rreturn\n", "FILE_ID.DIZ line 1 is not plain text: go on? y/n"},
      {std::string(5000, 'y'), "FILE_ID.DIZ line 1 is over 45 columns: go on? y/n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(packager::DizQuestion("FILE_ID.DIZ", packaging_run::FirstDizFault(c.bytes)), c.fault);
    EXPECT_LE(std::string_view(c.fault).size(), packaging_run::kMessageMax);
  }
  // Found among the marked sections' files whatever its letter case, and named as tagged.
  WriteFile(start / "file_id.diz", "one\n" + std::string(46, 'w') + "\n");
  Pack({{"file_id.diz", 4}, {"LOGO.ANS", 2}});
  EXPECT_FALSE(session.run.CheckDiz(Marks({2})).present);
  const packaging_run::DizCheck diz = session.run.CheckDiz(Marks({2, 4}));
  EXPECT_TRUE(diz.present);
  EXPECT_EQ(packager::DizQuestion(diz.name, diz.fault), "file_id.diz line 2 is over 45 columns: go on? y/n");
}

// A DIZ that breaks the limits is asked about, in a pack into a directory as into an archive: a no writes
// nothing, a yes packs it as it is. A pack without one says so once on the status line, and goes on.
TEST_F(ZipPack, TheStatusLineTellsOfTheDiz) {
  WriteFile(start / "FILE_ID.DIZ", std::string(50, 'w'));
  Pack({{"FILE_ID.DIZ", 1}, {"LOGO.ANS", 2}});
  const fs::path out = dest / "out";
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "into an archive" : "into a directory");
    SetDestination(archive ? Archive().string() : out.string() + "/");
    // What the pack holds, by name.
    const auto packed = [&] {
      std::set<std::string> names;
      if (archive && fs::exists(Archive())) {
        for (const Member& m : ReadBack(Archive())) names.insert(m.name);
      } else if (!archive) {
        for (const auto& [name, bytes] : Contents(out)) names.insert(name);
      }
      return names;
    };
    const auto empty = [&] {
      fs::remove(Archive());
      fs::remove_all(out);
      fs::create_directory(out);
    };
    empty();
    Install(platform::XmsDriver::kDefaultFreeKb);
    Keys(" \r");
    EXPECT_FALSE(Open());
    EXPECT_EQ(StatusLine(), "FILE_ID.DIZ line 1 is over 45 columns: go on? y/n");
    Install(platform::XmsDriver::kDefaultFreeKb);
    DrawBrowser();
    Keys(" \rn");
    EXPECT_TRUE(Open());
    EXPECT_TRUE(BrowserScreenBack());
    EXPECT_EQ(packed(), std::set<std::string>{});

    RecordingDisplay* recording = Recorded();
    Keys(" \ry");
    EXPECT_FALSE(Open());
    EXPECT_EQ(packed(), (std::set<std::string>{"-MORLEX-", "FILE_ID.DIZ"}));
    for (const RecordingDisplay::Look& look : recording->looks) {
      EXPECT_EQ(look.status.find("no FILE_ID.DIZ"), std::string::npos);
    }

    // Section 2 alone has none.
    empty();
    recording = Recorded();
    Keys("v \r");
    EXPECT_FALSE(Open());
    const std::string none = "the pack has no FILE_ID.DIZ..";
    EXPECT_FALSE(recording->looks.empty());
    for (const RecordingDisplay::Look& look : recording->looks) EXPECT_EQ(look.status, none);
    EXPECT_EQ(StatusLine(), "packaging complete..press a key");
    EXPECT_EQ(packed(), (std::set<std::string>{"-PICS-", "LOGO.ANS"}));
  }
}

// A display that, once a run shows it packaging section 2's files, says so through `ready` and waits for
// `go` to close: a run held while it writes.
class HeldRunDisplay : public display::HeadlessDisplay {
 public:
  void PollInput() override {
    if (!hold || held) return;
    std::string line;
    for (int c = 12; c < 66; ++c) line.push_back(static_cast<char>(vga().Visible(c, 17).character));
    if (!line.starts_with("packaging all files for section 2")) return;
    held = true;
    [[maybe_unused]] const ssize_t written = write(ready, "r", 1);
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(go, &byte, 1);
  }

  bool hold = false;
  bool held = false;
  int ready = -1;
  int go = -1;

 private:
  static platform::Vga& vga() { return platform::TheMachine().vga; }
};

// A run into an archive that another run is writing (held half-way in a process of its own) says so and
// writes nothing; the other run's archive is put in place whole. A run killed there leaves nothing that
// keeps the next one out.
TEST_F(ZipPack, ARunIntoAnArchiveAnotherRunIsWritingWritesNothing) {
  Pack({{"LOGO.ANS", 2}, {"ZED.ANS", 2}});
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the other run killed" : "the other run let go on");
    fs::remove(Archive());
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    auto display = std::make_unique<HeldRunDisplay>();
    HeldRunDisplay* held = display.get();
    held->ready = ready[1];
    held->go = go[0];
    Install(std::move(display), platform::XmsDriver::kDefaultFreeKb);
    Keys("v \rk");
    const Ended other = InChild(
        [&] {
          close(ready[0]);
          close(go[1]);
          held->hold = true;
          Open();
        },
        [&](pid_t pid) {
          close(ready[1]);
          close(go[0]);
          char byte = 0;
          ASSERT_EQ(read(ready[0], &byte, 1), 1);
          Install(platform::XmsDriver::kDefaultFreeKb);
          Keys("v \r");
          EXPECT_FALSE(Open());
          EXPECT_EQ(PackagingLine(), "another run is writing the destination archive..");
          EXPECT_EQ(StatusLine(), "nothing was packaged..press a key");
          EXPECT_FALSE(fs::exists(Archive()));
          if (killed) kill(pid, SIGKILL);
          close(go[1]);
          close(ready[0]);
        });
    if (killed) {
      EXPECT_EQ(other.exit_code, 128 + SIGKILL);
      EXPECT_FALSE(fs::exists(Archive()));
      Install(platform::XmsDriver::kDefaultFreeKb);
      Keys("v \r");
      EXPECT_FALSE(Open());
      EXPECT_EQ(StatusLine(), "packaging complete..press a key");
    } else {
      EXPECT_EQ(other.exit_code, 0) << other.text;
    }
    EXPECT_EQ(ReadBack(Archive()).size(), 3u);
    EXPECT_EQ(Hidden(dest.path()), std::vector<std::string>{});
  }
}

// The packaging line and the bar go as they go in a run of the same sections into a directory.
TEST_F(ZipPack, TheLinesAndTheBarGoAsInARunIntoADirectory) {
  Pack({{"LOGO.ANS", 2}, {"ZED.ANS", 2}, {"SEVEN.ANS", 7}, {"FIVE.ANS", 5}, {"SIX.ANS", 6}});
  std::vector<std::vector<std::string>> progress;
  for (const std::string& destination : {dest / "out/", Archive().string()}) {
    SetDestination(destination);
    RecordingDisplay* recording = Recorded();
    Keys("v vvv v v \r");  // 2, 5, 6 (which shares its title with 5) and 7
    EXPECT_FALSE(Open());
    progress.push_back(recording->Progress());
  }
  EXPECT_EQ(progress[1], progress[0]);
  for (const char* look :
       {"creating seperator for section 6 (UNASSIGNED) at 35", "packaging all files for section 6 (UNASSIGNED) at 35",
        "creating seperator for section 7 (SEVEN) at 40", "packaging all files for section 7 (SEVEN) at 40"}) {
    EXPECT_NE(std::find(progress[1].begin(), progress[1].end(), look), progress[1].end()) << look;
  }
  EXPECT_EQ(ReadBack(Archive()).size(), 8u);
}

// A failed run leaves no archive, not a part of one, and no hidden file; an archive from before stays.
TEST_F(ZipPack, AFailedRunLeavesNoArchiveAndNoHiddenFile) {
  WriteFile(start / "A.ANS", Art("A.ANS", 8192));
  // Bytes that deflate will not shrink, so the archive outgrows the limit.
  std::string noise(400 * 1024, '\0');
  uint32_t x = 1998;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  WriteFile(start / "BIG.ANS", noise);
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}, {"C.ANS", 1}});
  const auto run = [&] {
    if (!packager::RefusalText(session.run.CheckRun(Marks({1}))).empty()) return;
    session.run.WriteArchive(Marks({1}), [](const packaging_run::Target&, bool) {});
  };
  struct Case {
    const char* what;
    std::function<void()> in_child;
    int exit_code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a file size limit",
       [&] {
         const rlimit limit{64 * 1024, 64 * 1024};
         setrlimit(RLIMIT_FSIZE, &limit);
         run();
       },
       101,
       "Runtime error 101 at WriteArchive.\n-- disk write error, could not write all of " + Archive().string() +
           ": File too large\n"},
      {"a source gone after the checks",
       [&] {
         if (!packager::RefusalText(session.run.CheckRun(Marks({1}))).empty()) return;
         fs::remove(start / "C.ANS");
         session.run.WriteArchive(Marks({1}), [](const packaging_run::Target&, bool) {});
       },
       2, "Runtime error 2 at WriteArchive.\n-- could not open C.ANS: No such file or directory\n"},
  };
  for (const bool earlier : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? " over an earlier archive" : ""));
      if (earlier) WriteFile(Archive(), "an earlier pack");
      WriteFile(start / "C.ANS", Art("C.ANS"));
      const Ended end = InChild(c.in_child);
      EXPECT_EQ(end.exit_code, c.exit_code);
      EXPECT_EQ(end.text, c.text);
      std::map<std::string, std::string> left;
      if (earlier) left["PACK.zip"] = "an earlier pack";
      EXPECT_EQ(Contents(dest.path()), left);
    }
  }

  const Tmpfs small(dest / "small", "size=128k");
  if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  SetDestination((small.at / "PACK.ZIP").string());
  WriteFile(start / "C.ANS", Art("C.ANS"));
  EXPECT_EQ(packager::RefusalText(session.run.CheckRun(Marks({1}))), "");
  const Ended end = InChild(run);
  EXPECT_EQ(end.exit_code, 101);
  EXPECT_EQ(end.text, "Runtime error 101 at WriteArchive.\n-- disk write error, could not write all of " +
                          (small.at / "PACK.ZIP").string() + ": No space left on device\n");
  EXPECT_TRUE(fs::is_empty(small.at));
}

// A source that grows or shrinks while its entry is written fails the run, as it fails a copy into a
// directory: no archive, no hidden file, an archive from before as it was.
TEST_F(ZipPack, ASourceThatChangesSizeWhileReadFailsTheRun) {
  const std::string big = Art("BIG.ANS", kChangedSourceBytes);
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}, {"C.ANS", 1}});
  for (const SourceChange& c : SourceChanges()) {
    SCOPED_TRACE(c.what);
    WriteFile(Archive(), "an earlier pack");
    WriteFile(start / "BIG.ANS", big);
    ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks({1}))), "");
    HeldReads reads(start / "BIG.ANS");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    const Ended end = InChild([&] { session.run.WriteArchive(Marks({1}), [](const packaging_run::Target&, bool) {}); },
                              [&](pid_t pid) {
                                reads.Serve(pid, [&](int n) {
                                  if (n == 2) c.change(start / "BIG.ANS");
                                });
                              });
    if (c.copy_whole) {
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_EQ(end.text, "");
      const std::vector<Member> members = ReadBack(Archive());
      ASSERT_EQ(members.size(), 4u);
      EXPECT_EQ(members[2].name, "BIG.ANS");
      EXPECT_TRUE(members[2].bytes == big);
    } else {
      EXPECT_EQ(end.exit_code, 100);
      EXPECT_EQ(end.text, "Runtime error 100 at WriteArchive.\n-- the size changed while copying BIG.ANS\n");
      EXPECT_EQ(fs::file_size(Archive()), 15u);  // "an earlier pack"
      EXPECT_EQ(std::distance(fs::directory_iterator(dest.path()), fs::directory_iterator()), 1);
    }
  }
}

// The archive's folder removed while the archive is written: the run ends naming the archive, and makes
// no folder again.
TEST_F(ZipPack, AFolderRemovedMidRunFailsTheRun) {
  WriteFile(start / "BIG.ANS", Art("BIG.ANS", kChangedSourceBytes));
  Pack({{"A.ANS", 1}, {"BIG.ANS", 1}});
  ASSERT_EQ(packager::RefusalText(session.run.CheckRun(Marks({1}))), "");
  HeldReads reads(start / "BIG.ANS");
  if (!reads.holding()) GTEST_SKIP() << reads.why_not();
  const Ended end = InChild([&] { session.run.WriteArchive(Marks({1}), [](const packaging_run::Target&, bool) {}); },
                            [&](pid_t pid) {
                              reads.Serve(pid, [&](int n) {
                                if (n == 2) fs::remove_all(dest.path());
                              });
                            });
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.text, "Runtime error 3 at WriteArchive.\n-- could not create " + Archive().string() +
                          ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dest.path()));
  fs::create_directory(dest.path());
}

// A folder the user may not write into is refused before anything is written, as a directory pack's is.
TEST_F(ZipPack, AReadOnlyFolderIsRefused) {
  fs::permissions(start.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  Pack({{"A.ANS", 1}});
  fs::permissions(dest.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              return packager::RefusalText(session.run.CheckRun(Marks({1}))) == "the archive's folder is not writable.."
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_TRUE(fs::is_empty(dest.path()));
}

}  // namespace
}  // namespace packager_test
