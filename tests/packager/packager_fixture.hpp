#pragma once
// A pack directory with its catalogue, the run's configuration and an empty destination, on a fresh
// headless machine; keys scripted for the packager screen; files and listings read back; a child process for
// runs that end the program, its reads of a source held while the source changes, and a small file system
// of its own.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "packager/packager_screen.hpp"
#include "packager/packaging_run.hpp"
#include "platform/halt.hpp"
#include "platform/keyboard.hpp"
#include "platform/scratch_dir.hpp"
#include "shell/session.hpp"
#include "support/archive_libraries.hpp"
#include "support/headless_machine.hpp"
#include "support/held_reads.hpp"

namespace packager_test {

namespace fs = std::filesystem;

inline const char* const kTitles[] = {"UNTAGGED",   "-MORLEX-",   "-PICS-", "-LOGOS-", "-DIZ-",
                                      "UNASSIGNED", "UNASSIGNED", "SEVEN",  "EIGHT",   "NINE"};

// Bytes that differ from file to file and hold what a careless copy would spoil: zeros, an end-of-file
// mark, line ends.
inline std::string Art(std::string_view name, size_t size = 0) {
  std::string bytes = "\x1B[1;31m" + std::string(name) + std::string("\0\x1A\r\n\n", 5);
  if (size == 0) return bytes;
  std::string sized;
  sized.reserve(size);
  for (size_t i = 0; sized.size() < size; ++i) sized.push_back(static_cast<char>(bytes[i % bytes.size()] + i / 251));
  return sized;
}

// Names arriving in a directory (created, or renamed into place) and leaving it (removed, or renamed away),
// in the order it happened.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(const fs::path& directory) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
  }
  ~DirectoryWatch() { close(fd_); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // The names that arrived so far and are still there, in the order of their first arrival: a file put in
  // place of one of the same name keeps that name's place.
  std::vector<std::string> Created() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len > 0 ? e->name : "";
        const auto at = std::find(created_.begin(), created_.end(), name);
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && at == created_.end()) created_.push_back(name);
        if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && at != created_.end()) created_.erase(at);
        p += sizeof(inotify_event) + e->len;
      }
    }
    return created_;
  }

 private:
  int fd_;
  std::vector<std::string> created_;
};

struct Ended {
  int exit_code = 0;
  std::string text;
};

// Runs `work` in a child process and `meanwhile` here; what the child's end printed comes back.
inline Ended InChild(const std::function<void()>& work, const std::function<void(pid_t)>& meanwhile = {}) {
  int pipe_fds[2];
  EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    int code = 0;
    std::string text;
    try {
      work();
    } catch (const platform::ProgramEnd& end) {
      code = end.exit_code;
      text = end.Text();
    }
    [[maybe_unused]] const ssize_t written = write(pipe_fds[1], text.data(), text.size());
    _exit(code);
  }
  close(pipe_fds[1]);
  if (meanwhile) meanwhile(pid);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

using test_support::HeldReads;

// What may happen to a source of 3 MiB between two reads of one copy of it: a copy is whole only when it
// holds one version of the file from end to end.
struct SourceChange {
  const char* what;
  std::function<void(const fs::path&)> change;
  bool copy_whole;
};
inline constexpr size_t kChangedSourceBytes = size_t{3} << 20;
inline std::vector<SourceChange> SourceChanges() {
  return {
      {"cut behind the copy", [](const fs::path& file) { fs::resize_file(file, 4096); }, false},
      {"cut ahead of the copy", [](const fs::path& file) { fs::resize_file(file, kChangedSourceBytes - 10); }, false},
      {"grown", [](const fs::path& file) { fs::resize_file(file, kChangedSourceBytes + 1); }, false},
      {"replaced by another file",
       [](const fs::path& file) {
         test_support::WriteFile(file.string() + ".new", "another");
         fs::rename(file.string() + ".new", file);
       },
       true},
  };
}

// A small file system of its own at `at` for as long as it lives, when this machine lets one be mounted.
struct Tmpfs {
  Tmpfs(const fs::path& directory, const char* size) : at(directory) {
    fs::create_directory(at);
    mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
  }
  ~Tmpfs() {
    if (mounted) umount2(at.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  fs::path at;
  bool mounted = false;
};

class PackagerFixture : public test_support::HeadlessMachine {
 protected:
  PackagerFixture() {
    session.scratch.Create();
    session.catalogue.AcquireCatalogue(session.scratch.PathOf(catalogue::kFileName),
                                       {config_file::kFileName, catalogue::kFileName, screen_services::kStashFileName});
    session.config.ClearConfig();
    for (size_t k = 0; k < 10; ++k) session.config.Config().section_titles[k].Assign(kTitles[k]);
    SetDestination(dest.path().string() + "/");
    session.config.SetConfigPath(start / config_file::kFileName);
    fs::current_path(start.path());
  }
  ~PackagerFixture() override { session.catalogue.ReleaseCatalogue(); }

  void SetDestination(std::string_view text) { session.config.Config().destination.Assign(text); }
  void SetTitle(int section, std::string_view title) {
    session.config.Config().section_titles[size_t(section)].Assign(title);
  }

  // Writes the files that are not there yet into the current directory, lists it, and tags each file
  // into its section.
  void Pack(const std::vector<std::pair<std::string, int>>& files) {
    for (const auto& [name, section] : files) {
      if (!fs::exists(fs::symlink_status(name))) test_support::WriteFile(name, Art(name));
    }
    session.catalogue.ScanDirectory();
    for (const auto& [name, section] : files) Tag(name, section);
  }
  void Tag(const std::string& name, int section) {
    for (catalogue::EntryNumber n = 1; n <= session.catalogue.EntryCount(); ++n) {
      catalogue::FileEntry entry = session.catalogue.ReadEntry(n);
      if (entry.name.Text() != name) continue;
      entry.section = static_cast<uint8_t>(section);
      session.catalogue.WriteEntry(n, entry);
      return;
    }
    ADD_FAILURE() << name << " is not in the catalogue";
  }
  // Every entry's name and section, to see that a run keeps the tags.
  std::map<std::string, int> Tags() {
    std::map<std::string, int> tags;
    for (catalogue::EntryNumber n = 1; n <= session.catalogue.EntryCount(); ++n) {
      const catalogue::FileEntry entry = session.catalogue.ReadEntry(n);
      tags[entry.name.Text()] = entry.section;
    }
    return tags;
  }

  // Every file of a directory with its bytes.
  static std::map<std::string, std::string> Contents(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(directory)) {
      files[e.path().filename().string()] = e.is_regular_file() ? test_support::ReadFile(e.path()) : "<dir>";
    }
    return files;
  }

  // Keys for the packager screen: " " Space, "v" Down, "^" Up, "\r" Enter, "\x1b" Esc, "k" any other key.
  void Keys(std::string_view keys) {
    for (const char k : keys) {
      switch (k) {
        case 'v': display().PressScan(platform::scan::kDown); break;
        case '^': display().PressScan(platform::scan::kUp); break;
        case '\r': display().Press({13, platform::scan::kEnter}); break;
        case '\x1b': display().Press({27, platform::scan::kEsc}); break;
        case ' ': display().Press({' ', platform::scan::kSpace}); break;
        default: display().PressChar(static_cast<uint8_t>(k)); break;
      }
    }
  }

  // Something for the packager to stash and give back.
  void DrawBrowser() {
    text_console::SetCurrentAttribute(0x1E);
    text_console::SetCursor(1, 1);
    text_console::WriteText("the browser's screen");
    std::copy_n(text_console::Screen().begin(), browser_screen.size(), browser_screen.begin());
  }
  bool BrowserScreenBack() {
    return std::equal(browser_screen.begin(), browser_screen.end(), text_console::Screen().begin());
  }
  bool StashLeft() { return fs::exists(session.scratch.PathOf(screen_services::kStashFileName)); }

  // True when the packager returned; false when it waits for a key the script does not have.
  bool Open() {
    try {
      session.packager.RunPackager();
      return true;
    } catch (const display::HeadlessScriptEnded&) {
      return false;
    }
  }

  // A line of the packager screen between its brackets, trailing blanks removed.
  std::string StatusLine() { return Field(16); }
  std::string PackagingLine() { return Field(18); }
  std::string Field(int row) {
    std::string text = Row(row).substr(12, 54);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  test_support::TempDir start;
  test_support::TempDir dest;
  test_support::CwdGuard cwd;
  std::array<uint8_t, platform::kScreenBytes> browser_screen{};
  test_support::ArchiveLibraries libraries;
  session::Session session{libraries.archives, libraries.zip};
};

}  // namespace packager_test
