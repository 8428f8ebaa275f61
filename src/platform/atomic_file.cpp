/*
 * Creates a file under a hidden name, lets it be written, and renames it onto its target. An open
 * handle marks a file still to be dealt with: the destructor removes the hidden file while there
 * is one, and putting it in place gives the handle up. The order is create, write, close, rename;
 * a failure at any step leaves the handle to the destructor. The functions at the end sweep up
 * hidden files left by other runs, by the same naming rules.
 */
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

error::Error Failure(int host_errno, const std::string& path) {
  return {.path = path, .host_errno = host_errno, .dos_code = dos::ErrorFor(host_errno, path)};
}

bool Exists(const error::Result<>& s) { return !s.ok() && s.error().host_errno == EEXIST; }

// Without a slash the search gives npos, and adding 1 wraps it to 0, so the whole path is the
// name. "/a/b.txt" with 3 becomes "/a/.b.txt.3".
std::string BesideName(const std::string& path, int n) {
  const size_t name = path.find_last_of('/') + 1;
  return path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(n);
}

}  // namespace

std::string PartName(int pid, uint64_t n) {
  return std::string(kPartPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

AtomicFile::~AtomicFile() { Remove(); }

error::Result<> AtomicFile::Create(const std::string& path, HiddenName naming) {
  directory_ = AT_FDCWD;
  target_ = path;
  if (naming == HiddenName::kPart) return Opened(OpenPart(path.substr(0, path.find_last_of('/') + 1)));
  error::Result<> s;
  // A taken name is tried once more if its leftover could be erased; otherwise the next number is
  // tried. Success or another kind of error ends the search, and with all the names taken the last
  // EEXIST is what the caller gets.
  for (int n = 1; n <= kBesideNames; ++n) {
    hidden_ = BesideName(path, n);
    s = OpenNew();
    if (Exists(s) && dos::EraseLeftover(hidden_, 0)) s = OpenNew();
    if (!Exists(s)) break;
  }
  return Opened(s);
}

error::Result<> AtomicFile::CreateIn(dos::Handle directory, const std::string& name) {
  directory_ = directory;
  target_ = name;
  return Opened(OpenPart({}));
}

error::Result<> AtomicFile::OpenNew() {
  // O_EXCL makes creating the file the claim on its name: of two runs trying the same one, one
  // gets EEXIST and moves on.
  const int fd = ::openat(directory_, hidden_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Failure(errno, directory_ == AT_FDCWD ? hidden_ : std::string());
  handle_ = fd;
  return {};
}

error::Result<> AtomicFile::OpenPart(const std::string& folder) {
  error::Result<> s;
  // Counting starts again with each call, so names still in use are passed over by way of EEXIST.
  uint64_t n = 0;
  do {
    hidden_ = folder + PartName(dos::ProcessId(), ++n);
    s = OpenNew();
  } while (Exists(s));
  return s;
}

error::Result<> AtomicFile::Opened(const error::Result<>& s) {
  if (!s.ok()) {
    hidden_.clear();
    return s;
  }
  // Where the file system has no locks, the name alone keeps other runs off it.
  dos::Lock(handle_);
  // Kept so that Remove can tell this file from another that has since taken its name.
  dos::Identify(handle_, identity_);
  return s;
}

error::Result<> AtomicFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  const error::Result<> s = dos::Write(handle_, bytes.data(), bytes.size(), done);
  // A short write can come back without a failure. If 1000 of 4096 bytes were taken and no error
  // given, it is reported below as ENOSPC.
  if (dos::Failed(s)) return s;
  if (done == bytes.size()) return {};
  return error::Error{
      .path = hidden_, .host_errno = s.ok() ? ENOSPC : s.error().host_errno, .dos_code = dos::code::kWriteFault};
}

error::Result<> AtomicFile::Close() {
  dos::Handle keep = -1;
  // The duplicate comes first: if it fails, the original handle is still open and in place.
  if (const error::Result<> s = dos::Duplicate(handle_, keep); !s.ok()) return s;
  const error::Result<> closed = dos::Close(handle_);
  // Done even when the close reported an error, since the old handle is gone and Remove needs a
  // valid one.
  handle_ = keep;
  return closed;
}

error::Result<> AtomicFile::PutInPlace() {
  // On failure the name and handle are kept, so the destructor still removes the hidden file.
  if (::renameat(directory_, hidden_.c_str(), directory_, target_.c_str()) != 0) {
    return Failure(errno, directory_ == AT_FDCWD ? target_ : std::string());
  }
  hidden_.clear();
  // With the handle at -1, Remove returns at once and the finished file stays.
  dos::Close(std::exchange(handle_, -1));
  return {};
}

error::Result<> AtomicFile::Finish() {
  if (const error::Result<> s = Close(); !s.ok()) return s;
  return PutInPlace();
}

void AtomicFile::Remove() {
  if (handle_ < 0) return;
  // Removed while still locked, and only while the name is still this file.
  if (directory_ == AT_FDCWD) {
    // The directory renamed meanwhile took the hidden file along: it is removed where it went.
    std::string path = hidden_;
    dos::FileIdentity there;
    // If the old path is missing or names another file, the handle is asked for the present path.
    // The identity is compared again before erasing, so a wrong answer removes nothing.
    if (!dos::Identify(path, there).ok() || there != identity_) dos::PathOf(handle_, path);
    if (dos::Identify(path, there).ok() && there == identity_) dos::Erase(path);
  } else {
    // The same test within the open directory: device and inode must match, and a link is not
    // followed.
    struct stat st {};
    if (::fstatat(directory_, hidden_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        dos::FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == identity_) {
      ::unlinkat(directory_, hidden_.c_str(), 0);
    }
  }
  dos::Close(std::exchange(handle_, -1));
}

void EraseLeftoverParts(dos::Handle directory) {
  // fdopendir takes over the handle it is given and closedir closes it, so the caller's own must
  // not be passed.
  dos::Handle copy = -1;
  if (!dos::Duplicate(directory, copy).ok()) return;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return;
  }
  // The copy shares its position in the directory with every other handle on it.
  ::rewinddir(d);
  // Names are collected first and erased after the walk, so that the directory does not change
  // under readdir.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (dos::OwnerInName(e->d_name, kPartPrefix) != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) dos::EraseLeftover(directory, name, dos::OwnerInName(name, kPartPrefix));
}

void EraseLeftoversBeside(const std::string& path) {
  // Every number is tried without stopping at a gap: .NAME.3 may be left over when .NAME.1 is long
  // gone.
  for (int n = 1; n <= kBesideNames; ++n) dos::EraseLeftover(BesideName(path, n), 0);
}

}  // namespace platform
