// The program stopped from outside in each of its screens, through the real binary in a pseudo-terminal: the
// sources, VELDRIX.CFG and VELDRIX.TAG, the destination and the terminal are left as a user may find them.
// Then SIGKILL mid-copy, which no handler sees, and two runs at once over one pack.
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using test_support::ReadFile;
using test_support::WriteFile;

// Long enough to copy that a signal sent once its copy has begun always lands in the middle of it; sparse,
// so it costs the source nothing.
constexpr uintmax_t kBigBytes = uintmax_t(1) << 30;
constexpr const char* kOldTags = "3\tPIC.ANS\n";
constexpr const char* kSeparator = "-MORLEX-";

// Names arriving in a directory and hidden files of a run filling there, from inotify.
class DestinationWatch {
 public:
  explicit DestinationWatch(const fs::path& directory) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, directory.c_str(), IN_MODIFY | IN_MOVED_TO);
  }
  ~DestinationWatch() { close(fd_); }
  DestinationWatch(const DestinationWatch&) = delete;
  DestinationWatch& operator=(const DestinationWatch&) = delete;

  // Until bytes go into a hidden file of a run after `after` has been put in place (at once when empty):
  // the copy that follows it has begun. Reads the session's output meanwhile, so its writes never wait.
  bool WaitForFilling(PtySession& s, const std::string& after = {}) {
    bool placed = after.empty();
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      alignas(inotify_event) char buffer[4096];
      for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(p);
          const std::string name = e->len > 0 ? e->name : "";
          if ((e->mask & IN_MOVED_TO) != 0 && name == after) placed = true;
          if ((e->mask & IN_MODIFY) != 0 && placed && name.starts_with(".veldrix-")) return true;
          p += sizeof(inotify_event) + e->len;
        }
      }
      s.Pump(5ms, 20ms);
    }
    return false;
  }

 private:
  int fd_;
};

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.insert(e.path().filename());
  return names;
}

std::vector<std::string> HiddenParts(const fs::path& directory) {
  std::vector<std::string> parts;
  for (const std::string& name : Names(directory)) {
    if (name.starts_with(".veldrix-")) parts.push_back(name);
  }
  return parts;
}

// A file of only zeros of that size, as BIG.BIN's copy must be; read in blocks.
bool Zeros(const fs::path& path, uintmax_t size) {
  if (!fs::is_regular_file(path) || fs::file_size(path) != size) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      if (block[size_t(i)] != 0) return false;
    }
  }
  return true;
}

// Each member of a ZIP archive as libarchive reads it through to its end: its first 64 bytes, "/" and its
// size. Nothing when it cannot be read whole.
std::optional<std::map<std::string, std::string>> ZipMembers(const fs::path& zip) {
  std::map<std::string, std::string> members;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  bool whole = archive_read_open_filename(a, zip.c_str(), 1 << 16) == ARCHIVE_OK;
  archive_entry* entry = nullptr;
  int next = ARCHIVE_OK;
  while (whole && (next = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    std::string& bytes = members[archive_entry_pathname(entry)];
    char buffer[65536];
    la_ssize_t n = 0;
    uintmax_t size = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) {
      if (bytes.size() < 64) bytes.append(buffer, size_t(std::min<la_ssize_t>(n, 64)));
      size += size_t(n);
    }
    if (n < 0) whole = false;
    bytes = bytes.substr(0, 64) + "/" + std::to_string(size);
  }
  if (next != ARCHIVE_EOF) whole = false;
  archive_read_free(a);
  if (!whole) return std::nullopt;
  return members;
}

class Signals : public e2e::VeldrixTest {
 protected:
  Signals() {
    WriteFile(pack / "A.ANS", "\x1B[1;32mA\r\n");
    std::ofstream(pack / "BIG.BIN").close();
    fs::resize_file(pack / "BIG.BIN", kBigBytes);
    WriteFile(pack / "PIC.ANS", "\x1B[1;31mVIEWED PICTURE\r\n");
    WriteFile(pack / "VELDRIX.TAG", kOldTags);
  }

  fs::path Out() const { return pack.path() / "out"; }

  // Every file of the pack outside the destination, by its path: its size and time, and the bytes of each
  // small one.
  std::map<std::string, std::string> Sources() const {
    std::map<std::string, std::string> sources;
    for (const auto& e : fs::recursive_directory_iterator(pack.path())) {
      const fs::path relative = e.path().lexically_relative(pack.path());
      if (!e.is_regular_file() || *relative.begin() == "out") continue;
      if (relative == "VELDRIX.CFG" || relative == "VELDRIX.TAG") continue;
      std::string& seen = sources[relative];
      seen = std::to_string(e.file_size()) + "@" + std::to_string(e.last_write_time().time_since_epoch().count());
      if (e.file_size() < (1 << 20)) seen += ":" + ReadFile(e.path());
    }
    return sources;
  }

 public:
  using e2e::VeldrixTest::WaitStarted;

  // F10, section 1 marked and Enter.
  static void StartPackaging(PtySession& s) {
    s.SendKey(Key::kF10);
    ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
    s.SendText(" ");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 5).text == "X"; })) << s.Describe();
    s.SendKey(Key::kEnter);
  }

  static void WaitComplete(PtySession& s) {
    ASSERT_TRUE(s.WaitFor(
        [](const PtySession& p) { return p.Row(18).find("packaging complete..press a key") != std::string::npos; },
        60s))
        << s.Describe();
  }

  // F1, section 1's title edited from `was` to `title`, and the marker moved on to "save and quit".
  static void EditFirstTitle(PtySession& s, const std::string& was, const std::string& title) {
    s.SendKey(Key::kF1);
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 5, 33, 65) == was; })) << s.Describe();
    s.SendKey(Key::kEnter);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.CursorVisible() && p.CursorRow() == 5; })) << s.Describe();
    for (size_t k = 0; k < was.size(); ++k) s.SendKey(Key::kBackspace);
    s.SendText(title + "\r");
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return Cells(p, 5, 33, 65) == title && !p.CursorVisible(); }))
        << s.Describe();
    for (int k = 0; k < 10; ++k) s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return p.Cell(11, 16).fg == e2e::Rgb{0xFF, 0xFF, 0xFF};
    })) << s.Describe();
  }
};

// The program's screens, each reached and left busy: what the signal finds there.
struct Screen {
  const char* name;
  bool first_run;  // started without VELDRIX.CFG
  // What VELDRIX.TAG may hold afterwards, and what the destination may: its names and their bytes.
  std::set<std::string> tags;
  std::map<std::string, std::string> destination;
  std::function<void(PtySession&, const fs::path& out)> reach;
};

void Down(PtySession& s, int times) {
  for (int k = 0; k < times; ++k) s.SendKey(Key::kDown);
}

const Screen kScreens[] = {
    {"Browser",
     false,
     {kOldTags, "2\tA.ANS\n3\tPIC.ANS\n"},
     {},
     [](PtySession& s, const fs::path&) {
       Signals::WaitStarted(s);
       Down(s, 3);  // over "..", "out" to A.ANS
       s.SendText("2");
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("2 / -PICS-") != std::string::npos; }))
           << s.Describe();
     }},
    {"Viewer",
     false,
     {kOldTags},
     {},
     [](PtySession& s, const fs::path&) {
       Signals::WaitStarted(s);
       Down(s, 5);
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("3 / -LOGOS-") != std::string::npos; }))
           << s.Describe();
       s.SendKey(Key::kEnter);
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1).starts_with("VIEWED PICTURE"); }))
           << s.Describe();
     }},
    {"ConfigurationEditorTyping",
     false,
     {kOldTags},
     {},
     [](PtySession& s, const fs::path&) {
       Signals::WaitStarted(s);
       s.SendKey(Key::kF1);
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Cells(p, 5, 33, 65) == kSeparator; })) << s.Describe();
       s.SendKey(Key::kEnter);
       s.SendText("XY");
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
         return p.CursorVisible() && Cells(p, 5, 33, 65) == std::string(kSeparator) + "XY";
       })) << s.Describe();
     }},
    // Over a copy of an earlier run, which stays as it was.
    {"PackagerMidCopy",
     false,
     {kOldTags, "1\tBIG.BIN\n3\tPIC.ANS\n"},
     {{kSeparator, "-MORLEX-\r\n"}, {"BIG.BIN", "an earlier copy"}},
     [](PtySession& s, const fs::path& out) {
       WriteFile(out / "BIG.BIN", "an earlier copy");
       Signals::WaitStarted(s);
       Down(s, 4);
       s.SendText("1");
       ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("1 / -MORLEX-") != std::string::npos; }))
           << s.Describe();
       DestinationWatch watch(out);
       Signals::StartPackaging(s);
       ASSERT_TRUE(s.WaitForText("1 files in the destination would be replaced: y/n")) << s.Describe();
       s.SendText("y");
       ASSERT_TRUE(watch.WaitForFilling(s, kSeparator)) << s.Describe();
     }},
    {"FirstRunPrompt",
     true,
     {kOldTags},
     {},
     [](PtySession& s, const fs::path&) {
       ASSERT_TRUE(s.WaitForText(":: ")) << s.Describe();
       s.SendText("/srv");
       ASSERT_TRUE(s.WaitForText(":: /srv")) << s.Describe();
     }},
};

// The ways a run is stopped from outside.
struct Way {
  const char* name;
  std::function<void(PtySession&)> take;
  int exit_code;
  bool hangup = false;  // the terminal is gone: nothing of it is left to read back
};

const Way kWays[] = {
    {"Sigterm", [](PtySession& s) { s.Signal(SIGTERM); }, 128 + SIGTERM},
    {"Sighup", [](PtySession& s) { s.Signal(SIGHUP); }, 128 + SIGHUP},
    {"Sigint", [](PtySession& s) { s.Signal(SIGINT); }, 255},
    {"CtrlC", [](PtySession& s) { s.SendKey(U'c', e2e::kCtrl); }, 255},
    {"TerminalClosed", [](PtySession& s) { s.Hangup(); }, 128 + SIGHUP, true},
};

class SignalInScreen : public Signals, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(SignalInScreen, LeavesSourcesSavedFilesDestinationAndTerminalWhole) {
  const Screen& screen = kScreens[std::get<0>(GetParam())];
  const Way& way = kWays[std::get<1>(GetParam())];
  if (screen.first_run) fs::remove(pack / "VELDRIX.CFG");
  const std::set<std::string> pack_names = Names(pack.path());
  const std::map<std::string, std::string> sources = Sources();
  const std::string config = screen.first_run ? "" : ReadFile(pack / "VELDRIX.CFG");

  PtySession s(Options());
  screen.reach(s, Out());
  if (HasFatalFailure()) return;
  way.take(s);
  EXPECT_EQ(s.WaitExit(), way.exit_code) << s.Describe();
  if (!way.hangup) ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());

  EXPECT_EQ(Sources(), sources);
  EXPECT_EQ(Names(pack.path()), pack_names) << "a file of the run left beside the configuration or the tags";
  if (!screen.first_run) {
    EXPECT_EQ(ReadFile(pack / "VELDRIX.CFG"), config);
  }
  EXPECT_TRUE(screen.tags.contains(ReadFile(pack / "VELDRIX.TAG"))) << ReadFile(pack / "VELDRIX.TAG");
  for (const std::string& name : Names(Out())) {
    const auto allowed = screen.destination.find(name);
    if (allowed == screen.destination.end()) {
      ADD_FAILURE() << name << " left in the destination";
    } else {
      EXPECT_EQ(ReadFile(Out() / name), allowed->second) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScreenEveryWay, SignalInScreen,
                         ::testing::Combine(::testing::Range(size_t{0}, std::size(kScreens)),
                                            ::testing::Range(size_t{0}, std::size(kWays))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& param) {
                           return std::string(kScreens[std::get<0>(param.param)].name) +
                                  kWays[std::get<1>(param.param)].name;
                         });

// SIGKILL while BIG.BIN is copied, for a directory pack and for a ZIP pack: nothing under a name of the pack
// is incomplete, and only the hidden file is left, with the archive's lock file for a ZIP pack. The next run
// into the destination removes both, since no lock is held on them, as it removes an old one whose number a live process has taken since; it keeps one that
// someone holds a lock on and a new one of a live process's number, and packs correctly.
class KilledMidCopy : public Signals, public ::testing::WithParamInterface<bool> {
 protected:
  KilledMidCopy() {
    if (Archive()) {
      config_record::ConfigRecord record = PackConfig();
      record.destination.Assign((Out() / "PACK.ZIP").string());
      WriteFile(pack / "VELDRIX.CFG", e2e::RecordBytes(record));
    }
    WriteFile(pack / "VELDRIX.TAG", "1\tBIG.BIN\n");
  }
  static bool Archive() { return GetParam(); }
};

TEST_P(KilledMidCopy, LeavesOnlyAnUnlockedHiddenFileThatTheNextRunRemoves) {
  int killed = 0;
  {
    PtySession s(Options());
    WaitStarted(s);
    DestinationWatch watch(Out());
    StartPackaging(s);
    ASSERT_TRUE(watch.WaitForFilling(s, Archive() ? "" : kSeparator)) << s.Describe();
    killed = s.Pid();
    s.Signal(SIGKILL);
    ASSERT_EQ(s.WaitExit(), 128 + SIGKILL);
  }
  const std::vector<std::string> left = HiddenParts(Out());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".veldrix-" + std::to_string(killed) + "-")) << left[0];
  const std::string archive_lock = ".PACK.ZIP.veldrix-lock";
  const std::set<std::string> shown =
      Archive() ? std::set<std::string>{left[0], archive_lock} : std::set<std::string>{left[0], kSeparator};
  EXPECT_EQ(Names(Out()), shown);
  if (!Archive()) {
    EXPECT_EQ(ReadFile(Out() / kSeparator), "-MORLEX-\r\n");
  }

  // The same dead run's number on a file another process holds a lock on; a live process's number (this
  // one's) on a file an hour old, as a killed run's number given out again leaves it, and on a new one, as a
  // run leaves it in the moment before it takes its lock.
  const fs::path held = Out() / (".veldrix-" + std::to_string(killed) + "-999");
  const fs::path reused = Out() / (".veldrix-" + std::to_string(getpid()) + "-1");
  const fs::path starting = Out() / (".veldrix-" + std::to_string(getpid()) + "-2");
  for (const fs::path& part : {held, reused, starting}) WriteFile(part, "part");
  fs::last_write_time(reused, fs::file_time_type::clock::now() - 1h);
  const int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  constexpr uintmax_t kSmaller = (3 << 20) + 17;
  fs::resize_file(pack / "BIG.BIN", kSmaller);
  PtySession s(Options());
  WaitStarted(s);
  StartPackaging(s);
  if (!Archive()) {
    ASSERT_TRUE(s.WaitForText("1 files in the destination would be replaced: y/n")) << s.Describe();
    s.SendText("y");
  }
  WaitComplete(s);
  s.SendText("k");
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  close(lock);

  const std::set<std::string> kept = {held.filename(), starting.filename()};
  EXPECT_EQ(HiddenParts(Out()), std::vector<std::string>(kept.begin(), kept.end()));
  if (Archive()) {
    EXPECT_FALSE(fs::exists(Out() / archive_lock));
    const auto members = ZipMembers(Out() / "PACK.ZIP");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(*members, (std::map<std::string, std::string>{
                            {kSeparator, "-MORLEX-\r\n/10"},
                            {"BIG.BIN", std::string(64, '\0') + "/" + std::to_string(kSmaller)}}));
  } else {
    EXPECT_EQ(ReadFile(Out() / kSeparator), "-MORLEX-\r\n");
    EXPECT_TRUE(Zeros(Out() / "BIG.BIN", kSmaller));
  }
}

INSTANTIATE_TEST_SUITE_P(DirectoryAndZip, KilledMidCopy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Zip" : "Directory"; });

// SIGKILL leaves the run's scratch directory, which the next run removes once it has gone a minute unchanged
// (its time set back here), along with what saves killed midway left beside VELDRIX.CFG and VELDRIX.TAG. It
// keeps a live run's scratch directory however old, a young one, one of another user's, one under another
// name, one of the same shape that no run made, a link, and a save's file someone holds a lock on.
TEST_F(Signals, KilledRunsScratchDirectoryAndSaveFilesAreRemovedByTheNextRun) {
  const auto an_hour_ago = [](const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - 1h);
  };
  const auto new_name = [&](const std::set<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& name : Names(scratch.path())) {
      if (!before.contains(name)) added.push_back(name);
    }
    return added.size() == 1 ? added[0] : std::string();
  };
  std::string killed;
  {
    PtySession s(Options());
    WaitStarted(s);
    killed = new_name({});
    s.Signal(SIGKILL);
    ASSERT_EQ(s.WaitExit(), 128 + SIGKILL);
  }
  ASSERT_FALSE(killed.empty());
  ASSERT_FALSE(fs::is_empty(scratch / killed));
  PtySession live(Options());
  WaitStarted(live);
  const std::string live_dir = new_name({killed});
  ASSERT_FALSE(live_dir.empty());
  const std::set<std::string> live_files = Names(scratch / live_dir);

  test_support::TempDir elsewhere;
  WriteFile(elsewhere / "precious", "precious");
  fs::create_directory(scratch / "veldrix-Young1");
  WriteFile(fs::path(scratch / "veldrix-Young1") / "file", "young");
  // "veldrix-backup" is of a run's shape, old and unlocked, but no run made it: the user's own.
  for (const char* name : {"veldrix-Nobody", "veldrix-abcde", "veldrix-abcdefg", "veldrix-backup"}) {
    fs::create_directory(scratch / name);
    WriteFile(fs::path(scratch / name) / "file", "kept");
    an_hour_ago(scratch / name);
  }
  ASSERT_EQ(chown((scratch / "veldrix-Nobody").c_str(), e2e::kNobody, e2e::kNobody), 0);
  fs::create_directory_symlink(elsewhere.path(), scratch / "veldrix-Linked");
  for (const std::string& name : {killed, live_dir}) an_hour_ago(scratch / name);
  an_hour_ago(elsewhere.path());

  const std::vector<fs::path> saves_removed = {pack / ".VELDRIX.CFG.1", pack / ".VELDRIX.TAG.3"};
  const fs::path save_held = pack / ".VELDRIX.TAG.1";
  for (const fs::path& file : {saves_removed[0], saves_removed[1], save_held}) {
    WriteFile(file, "left over");
    an_hour_ago(file);
  }
  const int lock = open(save_held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  const std::set<std::string> kept = {live_dir,          "veldrix-Young1", "veldrix-Nobody", "veldrix-abcde",
                                      "veldrix-abcdefg", "veldrix-backup", "veldrix-Linked"};
  {
    PtySession next(Options());
    WaitStarted(next);
    std::set<std::string> there = kept;
    there.insert(new_name({killed, live_dir, "veldrix-Young1", "veldrix-Nobody", "veldrix-abcde", "veldrix-abcdefg",
                           "veldrix-backup", "veldrix-Linked"}));
    EXPECT_EQ(Names(scratch.path()), there);
    next.SendKey(Key::kEsc);
    EXPECT_EQ(next.WaitExit(), 0) << next.Describe();
  }
  close(lock);
  EXPECT_EQ(Names(scratch.path()), kept);
  EXPECT_EQ(Names(scratch / live_dir), live_files);
  EXPECT_EQ(ReadFile(elsewhere / "precious"), "precious");
  for (const fs::path& file : saves_removed) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(save_held));

  live.SendKey(Key::kEsc);
  EXPECT_EQ(live.WaitExit(), 0) << live.Describe();
  EXPECT_FALSE(fs::exists(scratch / live_dir));
}

// Two runs in one start directory, each tagging and saving the configuration over and over while the other
// does: every VELDRIX.TAG and VELDRIX.CFG read meanwhile is one whole file that one of them wrote, and the
// tags each made last are both in the file at the end.
TEST_F(Signals, TwoRunsSavingTagsAndConfigurationKeepTheFilesWhole) {
  PtySession first(Options());
  PtySession second(Options());
  WaitStarted(first);
  WaitStarted(second);
  Down(first, 3);   // A.ANS
  Down(second, 5);  // PIC.ANS
  // Both runs hold a tag at every moment: an empty file is a half-written one.
  const auto whole_tags = [](const std::string& bytes) {
    if (bytes.empty()) return false;
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find('\n', at);
      if (end == std::string::npos) return false;
      const std::string line = bytes.substr(at, end - at);
      if (line.size() < 3 || line[0] < '1' || line[0] > '9' || line[1] != '\t') return false;
      if (line.substr(2) != "A.ANS" && line.substr(2) != "PIC.ANS") return false;
      at = end + 1;
    }
    return true;
  };
  std::set<std::string> configs = {ReadFile(pack / "VELDRIX.CFG")};
  for (const char* title : {"ONE", "TWO"}) {
    config_record::ConfigRecord record = PackConfig();
    record.section_titles[1].Assign(title);
    configs.insert(e2e::RecordBytes(record));
  }

  std::string burst;
  for (int k = 0; k < 100; ++k) burst += char('1' + k % 9);
  int reads = 0;
  const auto check_files = [&] {
    ++reads;
    if (fs::exists(pack / "VELDRIX.TAG")) {
      const std::string tags = ReadFile(pack / "VELDRIX.TAG");
      EXPECT_TRUE(whole_tags(tags)) << tags;
    }
    EXPECT_TRUE(configs.contains(ReadFile(pack / "VELDRIX.CFG")));
  };
  for (int round = 0; round < 3; ++round) {
    first.Send(burst);
    second.Send(burst);
    for (int k = 0; k < 50; ++k) {
      first.Pump(1ms, 5ms);
      second.Pump(1ms, 5ms);
      check_files();
    }
    // Section 1's title edited by each, then saved by both at once.
    EditFirstTitle(first, round == 0 ? kSeparator : "ONE", "ONE");
    EditFirstTitle(second, round == 0 ? kSeparator : "TWO", "TWO");
    if (HasFatalFailure()) return;
    for (PtySession* s : {&first, &second}) s->SendKey(Key::kEnter);
    for (PtySession* s : {&first, &second}) WaitStarted(*s);
    check_files();
  }
  // A last tag from each: the file keeps both, neither run's save taking the other's away.
  first.SendText("7");
  second.SendText("8");
  for (auto [s, tag] : {std::pair{&first, "7 / SEVEN"}, std::pair{&second, "8 / EIGHT"}}) {
    ASSERT_TRUE(s->WaitFor([&](const PtySession& p) { return p.Row(22).find(tag) != std::string::npos; }))
        << s->Describe();
  }
  for (PtySession* s : {&first, &second}) {
    s->SendKey(Key::kEsc);
    EXPECT_EQ(s->WaitExit(), 0) << s->Describe();
  }
  check_files();
  EXPECT_EQ(ReadFile(pack / "VELDRIX.TAG"), "7\tA.ANS\n8\tPIC.ANS\n");
  EXPECT_EQ(Names(pack.path()),
            (std::set<std::string>{"A.ANS", "BIG.BIN", "PIC.ANS", "VELDRIX.CFG", "VELDRIX.TAG", "out"}));
  std::printf("VELDRIX.TAG and VELDRIX.CFG read %d times while both runs saved them\n", reads);
}

// Two runs packaging into one destination: the first is stopped mid-copy while the second runs from start to
// end. The second leaves the first's hidden file alone; each then finishes, every file of the pack whole.
TEST_F(Signals, TwoRunsPackagingIntoOneDestinationEachFinish) {
  // The first run is stopped once its copy has begun, so the copy need only outlast the signal's delivery;
  // both runs then copy the whole file, which at the full size is most of the test's time.
  constexpr uintmax_t kTwoRunsBytes = uintmax_t(1) << 27;
  fs::resize_file(pack / "BIG.BIN", kTwoRunsBytes);
  WriteFile(pack / "VELDRIX.TAG", "1\tBIG.BIN\n");
  PtySession first(Options());
  PtySession second(Options());
  WaitStarted(first);
  WaitStarted(second);

  DestinationWatch watch(Out());
  StartPackaging(first);
  ASSERT_TRUE(watch.WaitForFilling(first, kSeparator)) << first.Describe();
  first.Signal(SIGSTOP);
  const std::vector<std::string> firsts = HiddenParts(Out());
  ASSERT_EQ(firsts.size(), 1u);
  const uintmax_t copied = fs::file_size(Out() / firsts[0]);

  StartPackaging(second);
  ASSERT_TRUE(second.WaitForText("1 files in the destination would be replaced: y/n")) << second.Describe();
  second.SendText("y");
  WaitComplete(second);
  EXPECT_EQ(HiddenParts(Out()), firsts);
  EXPECT_EQ(fs::file_size(Out() / firsts[0]), copied);
  EXPECT_TRUE(Zeros(Out() / "BIG.BIN", kTwoRunsBytes));

  first.Signal(SIGCONT);
  WaitComplete(first);
  for (PtySession* s : {&first, &second}) {
    s->SendText("k");
    s->SendKey(Key::kEsc);
    EXPECT_EQ(s->WaitExit(), 0) << s->Describe();
  }
  EXPECT_EQ(Names(Out()), (std::set<std::string>{kSeparator, "BIG.BIN"}));
  EXPECT_EQ(ReadFile(Out() / kSeparator), "-MORLEX-\r\n");
  EXPECT_TRUE(Zeros(Out() / "BIG.BIN", kTwoRunsBytes));
}

}  // namespace
