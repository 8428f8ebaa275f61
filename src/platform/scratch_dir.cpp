#include "platform/scratch_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.hpp"

namespace platform::scratch_dir {
namespace {

constexpr std::string_view kNamePrefix = "veldrix-";
constexpr size_t kUniqueLength = 6;  // the characters mkdtemp puts in place of its X's
// Made first in every run's directory: a directory of the same shape without it (a user's own "veldrix-backup")
// is not a run's, and nothing in it is taken away.
constexpr const char* kMarkerName = ".veldrix-run";

// The directory a crash handler removes: process-wide, as the handler is.
std::atomic<const ScratchDir*> for_signal_handler{nullptr};

std::string Base() {
  // A variable that is unset, empty or names a directory without write and search access falls
  // through to the next choice.
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0' && access(value, W_OK | X_OK) == 0) return value;
  }
  return "/tmp";
}

bool NamedAsMade(std::string_view name) {
  if (!name.starts_with(kNamePrefix) || name.size() != kNamePrefix.size() + kUniqueLength) return false;
  return std::all_of(name.begin() + kNamePrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Takes away what `locked`, a directory LockLeftover has locked, holds when a run made it: files, as the run
// put there. A directory inside, which no run makes, stays, and the directory with it; an empty one, which holds
// nothing to lose, goes whoever made it.
void RemoveFilesIn(int locked) {
  struct stat marker {};
  if (fstatat(locked, kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode)) return;
  DIR* listing = fdopendir(fcntl(locked, F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      unlinkat(locked, entry->d_name, 0);
    }
  }
  closedir(listing);
}

// The scratch directories of this user's runs under `base` that were killed, or lost with the machine,
// before they could remove them. Each is opened without following a link and removed only while its name
// still leads to what was opened.
void RemoveKilledRuns(const std::string& base) {
  std::vector<dos::FoundEntry> entries;
  if (!dos::ListDirectory(base, dos::attribute::kHidden | dos::attribute::kDirectory, entries).ok()) return;
  const int base_fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) return;
  for (const dos::FoundEntry& entry : entries) {
    if ((entry.attributes & dos::attribute::kDirectory) == 0 || !NamedAsMade(entry.name)) continue;
    const int fd = openat(base_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, there{};
    if (fstat(fd, &opened) == 0 && opened.st_uid == geteuid() && dos::LockLeftover(fd, 0) &&
        fstatat(base_fd, entry.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == opened.st_dev &&
        there.st_ino == opened.st_ino) {
      RemoveFilesIn(fd);
      unlinkat(base_fd, entry.name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
  close(base_fd);
}

}  // namespace

int ScratchDir::Create() {
  const std::string base = Base();
  std::string pattern = base;
  if (pattern.back() != '/') pattern += '/';
  pattern += std::string(kNamePrefix) + std::string(kUniqueLength, 'X');
  if (mkdtemp(pattern.data()) == nullptr) return errno;  // mkdtemp makes it 0700
  if (dos::OpenDirectory(pattern, lock_handle_).ok()) dos::Lock(lock_handle_);
  directory_ = pattern;
  directory_path_ = directory_.c_str();
  files_.clear();
  files_.reserve(kMaxFiles);
  file_paths_.fill(nullptr);
  for_signal_handler = this;
  const int marker = open(PathOf(kMarkerName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (marker >= 0) close(marker);
  RemoveKilledRuns(base);
  return 0;
}

std::string ScratchDir::PathOf(std::string_view name) {
  std::string path = directory_ + "/" + std::string(name);
  bool known = false;
  for (const auto& f : files_) known = known || f == path;
  if (!known && files_.size() < kMaxFiles) {
    files_.push_back(path);
    for (size_t i = 0; i < files_.size(); ++i) file_paths_[i] = files_[i].c_str();
  }
  return path;
}

void ScratchDir::Remove() {
  if (directory_.empty()) return;
  const ScratchDir* self = this;
  for_signal_handler.compare_exchange_strong(self, nullptr);
  Unlink();
  if (lock_handle_ >= 0) dos::Close(std::exchange(lock_handle_, -1));
  directory_.clear();
  directory_path_ = nullptr;
  files_.clear();
  file_paths_.fill(nullptr);
}

void ScratchDir::Unlink() const {
  if (directory_path_ == nullptr) return;
  for (const char* p : file_paths_) {
    if (p != nullptr) unlink(p);
  }
  rmdir(directory_path_);
}

void RemoveFromSignalHandler() {
  if (const ScratchDir* made = for_signal_handler.load()) made->Unlink();
}

}  // namespace platform::scratch_dir
