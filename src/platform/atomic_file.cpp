#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform {
namespace {

dos::Status Failure(int host_errno, const std::string& path) { return {dos::ErrorFor(host_errno, path), host_errno}; }

std::string BesideName(const std::string& path, int n) {
  const size_t name = path.find_last_of('/') + 1;
  return path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(n);
}

}  // namespace

std::string PartName(int pid, uint64_t n) {
  return std::string(kPartPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

AtomicFile::~AtomicFile() { Remove(); }

dos::Status AtomicFile::Create(const std::string& path, HiddenName naming) {
  directory_ = AT_FDCWD;
  target_ = path;
  if (naming == HiddenName::kPart) return Opened(OpenPart(path.substr(0, path.find_last_of('/') + 1)));
  dos::Status s;
  for (int n = 1; n <= kBesideNames; ++n) {
    hidden_ = BesideName(path, n);
    s = OpenNew();
    if (s.host_errno == EEXIST && dos::EraseLeftover(hidden_, 0)) s = OpenNew();
    if (s.host_errno != EEXIST) break;
  }
  return Opened(s);
}

dos::Status AtomicFile::CreateIn(dos::Handle directory, const std::string& name) {
  directory_ = directory;
  target_ = name;
  return Opened(OpenPart({}));
}

dos::Status AtomicFile::OpenNew() {
  const int fd = ::openat(directory_, hidden_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Failure(errno, directory_ == AT_FDCWD ? hidden_ : std::string());
  handle_ = fd;
  return {};
}

dos::Status AtomicFile::OpenPart(const std::string& folder) {
  dos::Status s;
  uint64_t n = 0;
  do {
    hidden_ = folder + PartName(dos::ProcessId(), ++n);
    s = OpenNew();
  } while (s.host_errno == EEXIST);
  return s;
}

dos::Status AtomicFile::Opened(const dos::Status& s) {
  if (!s.ok()) {
    hidden_.clear();
    return s;
  }
  // Where the file system has no locks, the name alone keeps other runs off it.
  dos::Lock(handle_);
  dos::Identify(handle_, identity_);
  return s;
}

dos::Status AtomicFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  const dos::Status s = dos::Write(handle_, bytes.data(), bytes.size(), done);
  if (s.ok() && done < bytes.size()) return {dos::error::kWriteFault, s.host_errno != 0 ? s.host_errno : ENOSPC};
  return s;
}

dos::Status AtomicFile::Close() {
  dos::Handle keep = -1;
  if (const dos::Status s = dos::Duplicate(handle_, keep); !s.ok()) return s;
  const dos::Status closed = dos::Close(handle_);
  handle_ = keep;
  return closed;
}

dos::Status AtomicFile::PutInPlace() {
  if (::renameat(directory_, hidden_.c_str(), directory_, target_.c_str()) != 0) {
    return Failure(errno, directory_ == AT_FDCWD ? target_ : std::string());
  }
  hidden_.clear();
  dos::Close(std::exchange(handle_, -1));
  return {};
}

dos::Status AtomicFile::Finish() {
  if (const dos::Status s = Close(); !s.ok()) return s;
  return PutInPlace();
}

void AtomicFile::Remove() {
  if (handle_ < 0) return;
  // Removed while still locked, and only while the name is still this file.
  if (directory_ == AT_FDCWD) {
    // The directory renamed meanwhile took the hidden file along: it is removed where it went.
    std::string path = hidden_;
    dos::FileIdentity there;
    if (!dos::Identify(path, there).ok() || there != identity_) dos::PathOf(handle_, path);
    if (dos::Identify(path, there).ok() && there == identity_) dos::Erase(path);
  } else {
    struct stat st {};
    if (::fstatat(directory_, hidden_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        dos::FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == identity_) {
      ::unlinkat(directory_, hidden_.c_str(), 0);
    }
  }
  dos::Close(std::exchange(handle_, -1));
}

void EraseLeftoverParts(dos::Handle directory) {
  dos::Handle copy = -1;
  if (!dos::Duplicate(directory, copy).ok()) return;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return;
  }
  // The copy shares its position in the directory with every other handle on it.
  ::rewinddir(d);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (dos::OwnerInName(e->d_name, kPartPrefix) != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) dos::EraseLeftover(directory, name, dos::OwnerInName(name, kPartPrefix));
}

void EraseLeftoversBeside(const std::string& path) {
  for (int n = 1; n <= kBesideNames; ++n) dos::EraseLeftover(BesideName(path, n), 0);
}

}  // namespace platform
