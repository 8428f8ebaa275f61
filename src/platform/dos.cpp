/*
 * Gives the program DOS-style file calls on top of Linux ones: descriptors serve as handles, and
 * failures carry a DOS error code along with the errno behind it, as ErrorFor translates it.
 * OpenRegular is the usual way in for files and turns away whatever is not a regular file. A
 * search gathers and sorts its matches up front, and FindNext steps through that list. Temporary
 * probes carry their owner's process number in their name and are held under a lock, so a later
 * run can tell a killed run's leftovers from those in use; the lock must be taken before one is
 * erased.
 */
#include "platform/dos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <string_view>
#include <utility>

namespace platform::dos {
namespace {

// For failures whose DOS code is chosen on the spot rather than derived from errno.
error::Error Refused(uint16_t dos_code, int host_errno, const std::string& path = {}) {
  return {.path = path, .host_errno = host_errno, .dos_code = dos_code};
}

// Takes errno by value: ErrorFor may call stat and overwrite the global one, and the result still
// has to report the first failure.
error::Error Fail(int host_errno, const std::string& path = {}) {
  return Refused(ErrorFor(host_errno, path), host_errno, path);
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens and makes sure the result is a regular file; O_NONBLOCK keeps a FIFO from blocking the open.
error::Result<> OpenRegular(const std::string& path, int flags, Handle& handle, uint64_t* size = nullptr,
                            int directory = AT_FDCWD) {
  const int fd = ::openat(directory, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  // With a directory handle the path is left out of the error: ErrorFor would look for its parent
  // from the current directory, which is the wrong place for a name relative to `directory`.
  if (fd < 0) return Fail(errno, directory == AT_FDCWD ? path : std::string());
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused(code::kAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EACCES, path);
  }
  // F_SETFL takes only the status flags of `flags` (O_APPEND and the like), so this clears O_NONBLOCK alone.
  fcntl(fd, F_SETFL, flags);
  // Set on success alone; on the failures above the caller's handle keeps its old value.
  handle = fd;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return {};
}

// The file system has no DOS attributes, so they are derived: a leading dot means hidden (".x",
// but not "." or ".."), no write access means read-only, and whatever is not a directory gets the
// archive bit.
uint8_t AttributesOf(const struct stat& st, const std::string& name, bool writable) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= attribute::kDirectory;
  } else {
    a |= attribute::kArchive;
  }
  if (!writable) a |= attribute::kReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= attribute::kHidden;
  return a;
}

bool Listable(const struct stat& st) { return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode); }

bool DiskFull(int host_errno) { return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG; }

// With an empty name this gives the directory with a slash at its end, which LiesInside and
// LongestName rely on.
std::string InDirectory(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

// Device and inode together name a file whatever path leads to it; an inode number alone repeats
// across file systems.
FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool WildcardMatch(const char* n, const char* p) {
  // Iterative '*' and '?' matching with one backtrack point.
  const char* star = nullptr;
  // Where in the name the last '*' stopped matching. On a mismatch the star takes one more
  // character: "abcb" against "*b" fails at 'a', matches the first 'b', fails at 'c', and succeeds
  // with the last 'b'.
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '?' || (*p != '*' && *p == *n)) {
      ++n;
      ++p;
    } else if (*p == '*') {
      star = p++;
      resume = n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// The matches of a search, in its order. With `look`, every entry is looked at for its size and whether
// this user may write it; without, the directory's own word on an entry's kind is taken where it gives one.
// "." and ".." first, then ascending byte order of name. A directory of art holds thousands of names, so
// they are sorted by their first eight bytes as one number, the whole names compared only where those tie.
void SortListing(std::vector<FoundEntry>& found) {
  struct Key {
    uint64_t rank_and_prefix[2];
    uint32_t index;
  };
  std::vector<Key> keys(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string& n = found[i].name;
    uint64_t prefix = 0;
    // The first byte ends up highest, so comparing numbers compares bytes from the left: "ab"
    // becomes 0x6162000000000000 and sorts before "abc". The cast to unsigned keeps bytes above
    // 127 after ASCII, as the string comparison in the tie-break has them.
    for (size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < n.size() ? static_cast<uint8_t>(n[b]) : 0);
    keys[i] = {{static_cast<uint64_t>(n == "." ? 0 : n == ".." ? 1 : 2), prefix}, static_cast<uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&found](const Key& a, const Key& b) {
    if (a.rank_and_prefix[0] != b.rank_and_prefix[0]) return a.rank_and_prefix[0] < b.rank_and_prefix[0];
    if (a.rank_and_prefix[1] != b.rank_and_prefix[1]) return a.rank_and_prefix[1] < b.rank_and_prefix[1];
    return found[a.index].name < found[b.index].name;
  });
  std::vector<FoundEntry> sorted;
  sorted.reserve(found.size());
  // The names can be moved out only now, because the comparison above reads them in place.
  for (const Key& k : keys) sorted.push_back(std::move(found[k.index]));
  found = std::move(sorted);
}

error::Result<> Gather(const std::string& dir, const std::string& name_pattern, uint8_t attribute_mask, bool look,
                       std::vector<FoundEntry>& found) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Fail(errno, dir);
  const int dir_fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!MatchesPattern(name, name_pattern)) continue;
    struct stat st {};
    // The directory entry already says enough, which saves a stat for each name; size and write
    // permission stay unknown.
    if (!look && (e->d_type == DT_DIR || e->d_type == DT_REG)) {
      st.st_mode = e->d_type == DT_DIR ? S_IFDIR : S_IFREG;
    } else if (!look && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
      continue;  // a FIFO, socket or device
    } else if (::fstatat(dir_fd, e->d_name, &st, 0) != 0 || !Listable(st)) {
      continue;
    }
    const bool writable = !look || ::faccessat(dir_fd, e->d_name, W_OK, 0) == 0;
    FoundEntry f{std::move(name), look && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0, 0};
    f.attributes = AttributesOf(st, f.name, writable);
    const uint8_t special = f.attributes & (attribute::kHidden | attribute::kSystem | attribute::kDirectory);
    // The mask adds kinds to a search: hidden entries and directories turn up only when their bit
    // is given, and a hidden directory needs both. The archive and read-only bits exclude nothing.
    if ((special & ~attribute_mask) != 0) continue;
    found.push_back(std::move(f));
  }
  ::closedir(d);

  SortListing(found);
  return {};
}

}  // namespace

uint16_t ErrorFor(int host_errno, const std::string& path) {
  switch (host_errno) {
    case 0: return code::kNone;
    case ENOENT: {
      // Without a path there is no parent to look at, so the file itself is taken to be what is
      // missing.
      if (path.empty()) return code::kFileNotFound;
      struct stat st {};
      const std::string parent = ParentOf(path);
      // DOS tells a missing file from a missing directory, Linux does not: for "a/b" the answer is
      // "file not found" when "a" is a directory, else "path not found".
      return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? code::kFileNotFound : code::kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return code::kPathNotFound;
    case EMFILE:
    case ENFILE: return code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return code::kAccessDenied;
    case EBADF: return code::kInvalidHandle;
    case EXDEV: return code::kNotSameDevice;
    case EIO: return code::kReadFault;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return code::kWriteFault;
    default: return code::kGeneralFailure;
  }
}

error::Result<> Open(const std::string& path, Access access, Handle& handle) {
  const int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
  return OpenRegular(path, flags, handle);
}

// The size comes from the same fstat that checked the file, so it belongs to the file opened even
// if the name changes hands.
error::Result<> Open(const std::string& path, Access access, Handle& handle, uint64_t& size) {
  const int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
  return OpenRegular(path, flags, handle, &size);
}

error::Result<> Create(const std::string& path, Handle& handle) {
  const error::Result<> s = OpenRegular(path, O_RDWR | O_CREAT, handle);
  // Emptied only once OpenRegular has accepted the file, instead of by O_TRUNC at the open. The
  // errno is kept before close can replace it.
  if (s.ok() && ftruncate(handle, 0) != 0) {
    const int e = errno;
    ::close(handle);
    return Fail(e, path);
  }
  return s;
}

error::Result<> CreateNew(const std::string& path, Handle& handle) {
  // O_EXCL fails with EEXIST when the name exists in any form, a dangling link included, so
  // nothing already there is touched.
  return OpenRegular(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
}

error::Result<> CreateOver(const std::string& path, Handle& handle) {
  const error::Result<> s = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, handle);
  // ELOOP here means that the name is a link, which is removed instead of written through. The
  // second open uses O_EXCL, so it fails if something else has taken the name in between. An
  // ordinary file is emptied in place by the first open.
  if (error::HostErrno(s) != ELOOP) return s;
  if (::unlink(path.c_str()) != 0) return Fail(errno, path);
  return OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
}

error::Result<> OpenNoFollow(const std::string& path, Handle& handle) {
  // O_NOFOLLOW concerns the last part of the path; links among the directories before it are still
  // followed.
  return OpenRegular(path, O_RDONLY | O_NOFOLLOW, handle);
}

error::Result<> OpenInside(Handle directory, const std::string& relative, Handle& handle, uint64_t& size) {
  // The kernel's own word where it gives one. It refuses absolute links, which may lead inside all the same,
  // and older kernels lack the call: then the file opened is judged by where it lies.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how);
  if (fd < 0) {
    // Any failure of the call comes here, a plain missing file too, so the error reported is the
    // one from this second open.
    if (const error::Result<> s = OpenRegular(relative, O_RDONLY, handle, &size, directory); !s.ok()) return s;
    if (LiesInside(handle, directory)) return {};
    ::close(std::exchange(handle, -1));
    // EXDEV is also what openat2 reports for a path that leads outside. The handle is -1 by now,
    // not a closed number.
    return Refused(code::kAccessDenied, EXDEV);
  }
  const auto opened = static_cast<Handle>(fd);
  struct stat st {};
  // This way in bypasses OpenRegular, so its check is repeated here.
  if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(opened);
    return Refused(code::kAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  }
  fcntl(opened, F_SETFL, O_RDONLY);
  handle = opened;
  size = static_cast<uint64_t>(st.st_size);
  return {};
}

bool LiesInside(Handle file, Handle directory) {
  std::string file_path, directory_path;
  // The slash at the end of the directory keeps "/a/bc/x" from counting as inside "/a/b". If
  // either path cannot be found, the answer is no.
  return PathOf(file, file_path).ok() && PathOf(directory, directory_path).ok() &&
         file_path.starts_with(InDirectory(directory_path, ""));
}

bool LiesInside(Handle file, const std::string& directory) {
  Handle opened = -1;
  // Opening the directory first resolves links in its name, so two real paths are compared.
  if (!OpenDirectory(directory, opened).ok()) return false;
  const bool inside = LiesInside(file, opened);
  ::close(opened);
  return inside;
}

// Takes one step down from an open directory and refuses a link in that place. Like the next two,
// it reports errors without a path, since the name means nothing from the current directory.
error::Result<> OpenFolder(Handle directory, const std::string& name, Handle& handle) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  handle = fd;
  return {};
}

error::Result<> MakeFolder(Handle directory, const std::string& name) {
  if (::mkdirat(directory, name.c_str(), 0777) != 0) return Fail(errno);
  return {};
}

error::Result<> EraseIn(Handle directory, const std::string& name) {
  if (::unlinkat(directory, name.c_str(), 0) != 0) return Fail(errno);
  return {};
}

// The copy shares the file position and any lock with the original: a seek through one moves both,
// and the lock lasts until both are closed.
error::Result<> Duplicate(Handle handle, Handle& copy) {
  const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  copy = fd;
  return {};
}

// Never waits: a lock held elsewhere gives EWOULDBLOCK, which WaitLock looks for. It goes with the
// last descriptor of this open file, so closing is enough to release it, and it binds only those
// who ask for it too.
error::Result<> Lock(Handle handle) {
  while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Refused(code::kAccessDenied, EWOULDBLOCK);
    return Fail(errno);
  }
  return {};
}

error::Result<> OpenDirectory(const std::string& path, Handle& handle) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, path);
  handle = fd;
  return {};
}

error::Result<> WaitLock(Handle handle, int timeout_ms) {
  // Tried again and again rather than waited for in the kernel, so that neither a holder that never lets go
  // nor a signal keeps the program here.
  constexpr timespec kRetry{0, 1'000'000};
  // Counts sleeps of 1 ms rather than reading a clock: a time-out of 0 tries once, 50 tries up to
  // 51 times and takes at least about 50 ms unless signals cut the sleeps short.
  for (int waited_ms = 0;; ++waited_ms) {
    const error::Result<> s = Lock(handle);
    if (error::HostErrno(s) != EWOULDBLOCK || waited_ms >= timeout_ms) return s;
    ::nanosleep(&kRetry, nullptr);
  }
}

namespace {

// Reads until `length` bytes or the end of the file; each `read_some` is one system call.
template <typename ReadSome>
error::Result<> ReadFully(void* buffer, size_t length, size_t& done, ReadSome read_some) {
  // `done` counts what has arrived even when a later read fails. Success with fewer than `length`
  // bytes means that the file ended.
  done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < length) {
    const ssize_t n = read_some(p + done, length - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

error::Result<> Read(Handle handle, void* buffer, size_t length, size_t& done) {
  // Reads from the handle's own position and moves it, so the count so far is not needed.
  return ReadFully(buffer, length, done, [handle](char* to, size_t n, size_t) { return ::read(handle, to, n); });
}

error::Result<> Write(Handle handle, const void* buffer, size_t length, size_t& done) {
  done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < length) {
    const ssize_t n = ::write(handle, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk, quota or size limit comes back with its errno and without the DOS code Fail
      // would add; `done` says how much was written before it.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return error::Error{.host_errno = errno};
      return Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

error::Result<> ReadAt(Handle handle, int64_t position, void* buffer, size_t length, size_t& done) {
  return ReadFully(buffer, length, done, [handle, position](char* to, size_t n, size_t so_far) {
    // pread leaves the handle's position alone, so the offset is worked out here: from position
    // 100, with 30 bytes in, the next call reads at 130.
    return ::pread(handle, to, n, static_cast<off_t>(position) + static_cast<off_t>(so_far));
  });
}

error::Result<> ReadTail(const std::string& path, void* buffer, size_t length, size_t& done, uint64_t& size) {
  done = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(errno, path);
  error::Result<> s;
  // Fails when the file is shorter than `length`, as the position would be negative. For a tail of
  // 128 from 1000 bytes it lands at 872, and 872 + 128 gives the size back; a file of 50 bytes
  // takes the next branch and is read whole.
  if (const off_t at = ::lseek(fd, -static_cast<off_t>(length), SEEK_END); at >= 0) {
    size = static_cast<uint64_t>(at) + length;
    s = Read(fd, buffer, length, done);
  } else if (const off_t end = ::lseek(fd, 0, SEEK_END); end >= 0) {
    // Shorter than the tail asked for: all of it.
    size = static_cast<uint64_t>(end);
    s = ReadAt(fd, 0, buffer, length, done);
  } else {
    s = Fail(errno, path);  // nothing that can seek
  }
  ::close(fd);
  return s;
}

error::Result<> Seek(Handle handle, int64_t offset, Origin origin, int64_t& position) {
  const int whence = origin == Origin::kStart ? SEEK_SET : origin == Origin::kCurrent ? SEEK_CUR : SEEK_END;
  const off_t p = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (p < 0) return Fail(errno);
  position = p;
  return {};
}

// Copies one piece of at most `length` bytes, so callers repeat it; success with `done` at 0 is
// the end of the source.
error::Result<> CopyRange(Handle from, Handle to, size_t length, size_t& done) {
  done = 0;
  int failure = 0;
  for (;;) {
    // The null offsets make the call use and move both handles' positions, so the fallback below,
    // or the next call, carries on where this one stopped.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, length, 0);
    if (n > 0) {
      done = static_cast<size_t>(n);
      return {};
    }
    failure = n < 0 ? errno : 0;
    if (failure != EINTR) break;
  }
  // Writing through the buffer would run into the same limit, so it is not tried.
  if (DiskFull(failure)) return error::Error{.host_errno = failure};
  // Another file system, a kernel without the call, or a 0 from a file system that cannot say where its
  // file ends: the buffer, which reports its own failures.
  std::array<char, 128 * 1024> buffer;
  size_t got = 0;
  // The fallback moves no more than 131,072 bytes a call, however large `length` is.
  if (const error::Result<> s = Read(from, buffer.data(), std::min(length, buffer.size()), got); !s.ok()) return s;
  if (got == 0) return {};
  return Write(to, buffer.data(), got, done);
}

error::Result<> SetModifiedTime(Handle handle, int64_t unix_ns) {
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  // The first entry is the access time, left as it is; the second is split, so 1,500,000,000 ns
  // becomes 1 s and 500,000,000 ns.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(unix_ns / kNsPerSecond), static_cast<long>(unix_ns % kNsPerSecond)}};
  if (::futimens(handle, times) != 0) return Fail(errno);
  return {};
}

error::Result<> ModifiedTime(Handle handle, int64_t& unix_ns) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return Fail(errno);
  unix_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return {};
}

error::Result<> Truncate(Handle handle, int64_t length) {
  if (::ftruncate(handle, static_cast<off_t>(length)) != 0) return Fail(errno);
  return {};
}

error::Result<> Close(Handle handle) {
  // Linux has released the descriptor even when close reports EINTR. Trying again could close a
  // file another thread has just been given under that number.
  if (::close(handle) != 0 && errno != EINTR) return Fail(errno);
  return {};
}

error::Result<> Erase(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a directory is refused as well, although unlink would remove
  // it.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Refused(code::kAccessDenied, EISDIR, path);
  if (::unlink(path.c_str()) != 0) return Fail(errno, path);
  return {};
}

error::Result<> GetAttributes(const std::string& path, uint8_t& attributes) {
  uint64_t size = 0;
  return GetAttributes(path, attributes, size);
}

error::Result<> GetAttributes(const std::string& path, uint8_t& attributes, uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno, path);
  // Devices, sockets and FIFOs are reported as missing, in line with the searches, which skip
  // them.
  if (!Listable(st)) return Refused(code::kFileNotFound, ENOENT, path);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  attributes = AttributesOf(st, name, ::access(path.c_str(), W_OK) == 0);
  size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return {};
}

error::Result<> GetCurrentDirectory(std::string& path) {
  // Given no buffer, getcwd allocates one of the right size with malloc, so free has to release
  // it.
  std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
  if (!cwd) return Fail(errno);
  path = cwd.get();
  return {};
}

error::Result<> Identify(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno, path);
  identity = IdentityOf(st);
  return {};
}

error::Result<> Identify(Handle handle, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return Fail(errno);
  identity = IdentityOf(st);
  return {};
}

error::Result<> Stamp(Handle handle, FileStamp& stamp) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return Fail(errno);
  stamp.identity = IdentityOf(st);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // The change time moves on each write and each change of mode, even when the modified time is
  // set back afterwards, so comparing it catches edits that the other fields hide.
  stamp.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  // The permission bits with set-user, set-group and sticky, without the file type: the form
  // SetMode takes.
  stamp.mode = static_cast<uint32_t>(st.st_mode & 07777);
  return {};
}

error::Result<> SetMode(Handle handle, uint32_t mode) {
  if (::fchmod(handle, static_cast<mode_t>(mode)) != 0) return Fail(errno);
  return {};
}

error::Result<> PathOf(Handle handle, std::string& path) {
  constexpr std::string_view kUnlinked = " (deleted)";
  std::array<char, PATH_MAX> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) return Fail(errno);
  const std::string_view named(target.data(), static_cast<size_t>(n));
  // What is not a file's path does not start with a slash (a pipe reads "pipe:[123]"), and a
  // removed file has the suffix. Either counts as not found, as does a file whose real name ends
  // that way.
  if (named.empty() || named.front() != '/' || named.ends_with(kUnlinked)) return Refused(code::kFileNotFound, ENOENT);
  path = named;
  return {};
}

namespace {

// Needs lower-case letters, as FoldsCase compares it with its upper-case spelling, and OwnerInName
// expects the process number right after it.
constexpr std::string_view kCaseProbePrefix = ".veldrix-case-";

std::string UpperCase(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Probes of runs killed before they could remove them, in either spelling.
void RemoveCaseProbeLeftovers(const std::string& directory) {
  static const std::string kUpperPrefix = UpperCase(std::string(kCaseProbePrefix));
  std::vector<FoundEntry> entries;
  if (!ListDirectory(directory, attribute::kHidden, entries).ok()) return;
  for (const FoundEntry& entry : entries) {
    // OwnerInName gives 0 for a name that does not fit, so the larger value is that of whichever
    // spelling matched.
    const int owner = std::max(OwnerInName(entry.name, kCaseProbePrefix), OwnerInName(entry.name, kUpperPrefix));
    if (owner != 0) EraseLeftover(InDirectory(directory, entry.name), owner);
  }
}

constexpr std::string_view kNameProbePrefix = ".veldrix-names-";

// A directory of name probes a killed run left, with the probe it may have left inside.
void RemoveNameProbeLeftovers(const std::string& directory) {
  std::vector<FoundEntry> entries;
  // The directories looked for start with a dot, so both bits are needed for them to be listed.
  if (!ListDirectory(directory, attribute::kHidden | attribute::kDirectory, entries).ok()) return;
  for (const FoundEntry& entry : entries) {
    const int owner = OwnerInName(entry.name, kNameProbePrefix);
    if (owner == 0 || (entry.attributes & attribute::kDirectory) == 0) continue;
    const std::string path = InDirectory(directory, entry.name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    std::vector<FoundEntry> inside;
    // Holding the lock shows that no running owner is still using the directory.
    if (LockLeftover(fd, owner) && ListDirectory(path, attribute::kHidden | attribute::kDirectory, inside).ok()) {
      // A run leaves one empty probe at most: a directory holding anything else is someone's own.
      std::erase_if(inside, [](const FoundEntry& e) { return e.name == "." || e.name == ".."; });
      struct stat st {};
      const bool probes_only =
          inside.size() <= 1 && std::all_of(inside.begin(), inside.end(), [&](const FoundEntry& e) {
            return ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                   st.st_size == 0;
          });
      if (probes_only) {
        for (const FoundEntry& probe : inside) ::unlinkat(fd, probe.name.c_str(), 0);
        ::rmdir(path.c_str());
      }
    }
    ::close(fd);
  }
}

}  // namespace

error::Result<> FirstRefusedName(const std::string& directory, const std::vector<std::string>& names, size_t& refused,
                                 int& why) {
  // The count of names stands for "none refused". If the third of five cannot be made, `refused`
  // becomes 2 and `why` its errno.
  refused = names.size();
  why = 0;
  RemoveNameProbeLeftovers(directory);
  std::string path;
  for (int n = 0;; ++n) {
    // The names are tried in a fresh directory below the target: the same file system judges them,
    // and none can collide with a file already there.
    path = InDirectory(directory, std::string(kNameProbePrefix) + std::to_string(::getpid()) + "-" + std::to_string(n));
    if (::mkdir(path.c_str(), 0700) == 0) break;
    if (errno != EEXIST) return Fail(errno, path);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    ::rmdir(path.c_str());
    return Fail(e, path);
  }
  // Held until the directory is gone, so that another run's RemoveNameProbeLeftovers leaves it
  // alone.
  Lock(fd);
  for (size_t i = 0; i < names.size(); ++i) {
    const int probe = ::openat(fd, names[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (probe >= 0) {
      ::close(probe);
      ::unlinkat(fd, names[i].c_str(), 0);
      continue;
    }
    const int e = errno;
    // These errors say something about the machine, not about the name, so they end the test
    // without a verdict. EEXIST, as "." would give, is no refusal either, and the loop goes on.
    if (e != EEXIST && !DiskFull(e) && e != EMFILE && e != ENFILE && e != ENOMEM && e != EIO) {
      refused = i;
      why = e;
    }
    if (e != EEXIST) break;
  }
  ::rmdir(path.c_str());
  ::close(fd);
  return {};
}

size_t LongestName(const std::string& directory) {
  const std::string path = InDirectory(directory, "");
  const long name_max = ::pathconf(path.c_str(), _PC_NAME_MAX);
  // No answer, or no limit of its own: the host's.
  const size_t longest = name_max > 0 ? static_cast<size_t>(name_max) : size_t{NAME_MAX};
  constexpr size_t kPathMax = PATH_MAX;
  // PATH_MAX is 4096 and counts the terminating zero: a directory path of 4000 characters with its
  // slash leaves 95 for a name, whatever the file system allows. With no room left the answer is
  // 0.
  return path.size() + 1 >= kPathMax ? 0 : std::min(longest, kPathMax - 1 - path.size());
}

// Finds out by trying: a probe is made, then its upper-case spelling. If the second fails because
// the name exists, both spellings mean one file and the directory folds case; if both can be made,
// it does not.
error::Result<> FoldsCase(const std::string& directory, bool& folds) {
  folds = false;
  RemoveCaseProbeLeftovers(directory);
  constexpr int kAttempts = 100;
  error::Result<> s;
  for (int n = 0; n < kAttempts; ++n) {
    const std::string probe = std::string(kCaseProbePrefix) + std::to_string(::getpid()) + "-" + std::to_string(n);
    const std::string path = InDirectory(directory, probe);
    const std::string upper_path = InDirectory(directory, UpperCase(probe));
    // An upper-case spelling that is there before the probe is someone else's file: another name.
    struct stat st {};
    if (::lstat(upper_path.c_str(), &st) == 0) continue;
    Handle handle = -1;
    s = CreateNew(path, handle);
    if (error::HostErrno(s) == EEXIST) continue;
    if (!s.ok()) return s;
    // Both spellings stay locked until they are removed, so that no other run takes them for leftovers.
    Lock(handle);
    Handle other = -1;
    const error::Result<> second = CreateNew(upper_path, other);
    if (second.ok()) {
      Lock(other);
      ::unlink(upper_path.c_str());
      ::close(other);
    }
    // The errno is kept before close can change it: a probe that cannot be removed is reported
    // instead of an answer.
    const int unlinked = ::unlink(path.c_str()) == 0 ? 0 : errno;
    ::close(handle);
    if (unlinked != 0) return Fail(unlinked, path);
    // Another failure, such as a full disk, says nothing about case and is passed on.
    if (!second.ok() && error::HostErrno(second) != EEXIST) return second;
    folds = error::HostErrno(second) == EEXIST;
    return {};
  }
  return s;
}

int ProcessId() { return ::getpid(); }

// Signal 0 sends nothing and merely checks. EPERM means that the process is there but belongs to
// another user. Zero and negative numbers would address groups of processes, so they are turned
// away first.
bool ProcessExists(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

namespace {

// Far longer than a run takes from making a file or directory to locking it, even on a machine under load.
constexpr int64_t kStartingGrace_ns = int64_t{60} * 1'000'000'000;

// The wall clock, because the result is compared with file times.
int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

bool LockLeftover(Handle handle, int owner) {
  // A live process's number on one older than that is a killed run's, given out again since.
  int64_t modified_ns = 0;
  // Too early to judge if another live or unknown owner's file is under 60 seconds old, or its age
  // cannot be read: the owner may not have locked it yet. With owner 0, a file 10 seconds old is
  // left alone, while one of 90 seconds goes on to the lock.
  const bool starting = owner != ProcessId() && (owner == 0 || ProcessExists(owner)) &&
                        (!ModifiedTime(handle, modified_ns).ok() || NowNs() - modified_ns < kStartingGrace_ns);
  // On success the lock stays on the handle until the caller closes it, so the removal can happen
  // under it.
  return !starting && Lock(handle).ok();
}

bool EraseLeftover(Handle directory, const std::string& name, int owner) {
  Handle handle = -1;
  if (!OpenRegular(name, O_RDONLY | O_NOFOLLOW, handle, nullptr, directory).ok()) return false;
  // Under the lock the name still being this file means no other run has removed it and made another there.
  FileIdentity opened;
  struct stat there {};
  const bool erased = LockLeftover(handle, owner) && Identify(handle, opened).ok() &&
                      ::fstatat(directory, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      opened == IdentityOf(there) && EraseIn(directory, name).ok();
  ::close(handle);
  return erased;
}

bool EraseLeftover(const std::string& path, int owner) {
  Handle directory = -1;
  if (!OpenDirectory(ParentOf(path), directory).ok()) return false;
  // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  const bool erased = EraseLeftover(directory, path.substr(path.find_last_of('/') + 1), owner);
  ::close(directory);
  return erased;
}

// After the prefix, "123-4" gives 123; "123-", "-4" and "12a-4" give 0, which stands for no owner.
int OwnerInName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) return 0;
  int pid = 0;
  // A number too large for an int leaves pid at 0, so such a name counts as not fitting.
  std::from_chars(name.data(), name.data() + dash, pid);
  return pid;
}

error::Result<> ChangeDirectory(const std::string& path) {
  // DOS has no "file not found" for a directory: whatever is missing is the path.
  if (::chdir(path.c_str()) != 0)
    return errno == ENOENT ? Refused(code::kPathNotFound, ENOENT, path) : Fail(errno, path);
  return {};
}

error::Result<> MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return Fail(errno, path);
  return {};
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // As in DOS, "*.*" takes names without a dot too, which the plain wildcard match would not.
  if (pattern == "*.*" || pattern == "*") return true;
  if (name == "." || name == "..") return pattern == "*." || WildcardMatch(name.c_str(), pattern.c_str());
  // "*." asks for names without an extension: "readme" matches, "a.txt" does not. "." and ".." are
  // let through above, since their own dots would rule them out.
  if (pattern == "*.") return name.find('.') == std::string::npos;
  return WildcardMatch(name.c_str(), pattern.c_str());
}

error::Result<> FindFirst(const std::string& pattern, uint8_t attribute_mask, Search& search, FoundEntry& entry) {
  search = {};
  const size_t slash = pattern.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (const error::Result<> s = Gather(dir, name_pattern, attribute_mask, true, search.matches); !s.ok()) return s;
  // The matches are fixed by now, so files made or erased between calls do not disturb the search.
  // With no match this reports "no more files" at once.
  return FindNext(search, entry);
}

error::Result<> ListDirectory(const std::string& directory, uint8_t attribute_mask, std::vector<FoundEntry>& entries) {
  entries.clear();
  // Lists without looking at each file: sizes come back as 0 and nothing is marked read-only. "."
  // and ".." are included when the mask asks for directories.
  return Gather(directory, "*.*", attribute_mask, false, entries);
}

error::Result<> FindNext(Search& search, FoundEntry& entry) {
  // Once the list is used up, further calls keep giving this answer.
  if (search.next >= search.matches.size()) return Refused(code::kNoMoreFiles, ENOENT);
  entry = search.matches[search.next++];
  return {};
}

}  // namespace platform::dos
