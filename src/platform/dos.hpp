#pragma once
// The disk operating system's file services over the host file system. A failure is an error value with its
// DOS error number, and the host's errno beside it so that it can be explained in plain words; the step
// is named by the caller that tells it.
//
// Host conventions: "/" is the separator; names are byte strings of any length, case kept; a name beginning
// with "." (other than "." and "..") is hidden; only regular files are files (FIFOs, sockets and devices are
// never listed or opened); symbolic links are followed; "read-only" means not writable by this user.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.hpp"

namespace platform::dos {

namespace code {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteFault = 29;
inline constexpr uint16_t kReadFault = 30;
inline constexpr uint16_t kGeneralFailure = 31;
}  // namespace code

namespace attribute {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attribute

// The DOS number for a host errno. `path` lets a missing file be told from a missing directory on its way.
uint16_t ErrorFor(int host_errno, const std::string& path = {});

using Handle = int;
enum class Access { kRead, kWrite, kReadWrite };
enum class Origin { kStart, kCurrent, kEnd };

error::Result<> Open(const std::string& path, Access access, Handle& handle);
// The same, with the file's size from the same look at it.
error::Result<> Open(const std::string& path, Access access, Handle& handle, uint64_t& size);
// Create or truncate, for reading and writing.
error::Result<> Create(const std::string& path, Handle& handle);
// Create a file that does not exist yet; never follows a link at that name.
error::Result<> CreateNew(const std::string& path, Handle& handle);
// Create or truncate, for writing; a link at that name is replaced by the new file, never followed.
error::Result<> CreateOver(const std::string& path, Handle& handle);
// Opens an existing regular file for reading; a link at that name is not followed but refused.
error::Result<> OpenNoFollow(const std::string& path, Handle& handle);
// Opens the regular file at `relative` under the open `directory` for reading. Links on the way are followed,
// but the file opened must lie inside the directory, whatever the names on the way have become since anyone
// looked at them: one outside is refused with kAccessDenied and EXDEV.
error::Result<> OpenInside(Handle directory, const std::string& relative, Handle& handle, uint64_t& size);
// Whether the open `file` lies inside the open `directory`, or the directory at `path`, now, every link resolved.
bool LiesInside(Handle file, Handle directory);
bool LiesInside(Handle file, const std::string& directory);
// The directory `name` in the open `directory`, opened without following a link at that name (ELOOP or
// ENOTDIR for a link or anything else that is no directory).
error::Result<> OpenFolder(Handle directory, const std::string& name, Handle& handle);
error::Result<> MakeFolder(Handle directory, const std::string& name);
error::Result<> EraseIn(Handle directory, const std::string& name);
// A second handle on the same open file: it shares the file position and any lock taken through either.
error::Result<> Duplicate(Handle handle, Handle& copy);
// An exclusive lock on the open file, without waiting: kAccessDenied with EWOULDBLOCK while another open of
// the file holds one. It lasts until the last handle on this open is closed, or the process ends.
error::Result<> Lock(Handle handle);
// A directory opened only to be locked: WaitLock on it keeps other runs of the program from the files inside
// that they change under the same lock.
error::Result<> OpenDirectory(const std::string& path, Handle& handle);
// Lock, waiting up to about `timeout_ms` while another open of the file or directory holds one.
error::Result<> WaitLock(Handle handle, int timeout_ms);
// Reads up to `length` bytes; fewer only at the end of the file.
error::Result<> Read(Handle handle, void* buffer, size_t length, size_t& done);
// Writes `length` bytes; fewer when the disk is full, which DOS reports as success with a short count: that
// comes back as an error with no DOS number (see Failed) and the host's reason, and `done` bytes written.
error::Result<> Write(Handle handle, const void* buffer, size_t length, size_t& done);
// Reads up to `length` bytes from `position` on, without moving the file pointer; fewer only at the end.
error::Result<> ReadAt(Handle handle, int64_t position, void* buffer, size_t length, size_t& done);
// The last `length` bytes of the file at `path` (all of it when it is shorter) and its size, in the fewest
// system calls: an open, one seek from the end that also tells the size, a read, a close. For a file that a
// listing has just shown to be a regular one: the open does not wait on a FIFO put in its place, but what
// else has taken the name is not looked at.
error::Result<> ReadTail(const std::string& path, void* buffer, size_t length, size_t& done, uint64_t& size);
error::Result<> Seek(Handle handle, int64_t offset, Origin origin, int64_t& position);
// Copies up to `length` bytes from `from`'s file position to `to`'s, inside the kernel where it can and
// through a buffer otherwise (another file system). `done` is 0 only at the end of `from`. A full disk is
// reported as Write does: fewer bytes, and the host's reason without a DOS number.
error::Result<> CopyRange(Handle from, Handle to, size_t length, size_t& done);
// Whether a write or copy failed as DOS sees it, beyond the short count of a full disk.
inline bool Failed(const error::Result<>& written) { return !written.ok() && written.error().dos_code != code::kNone; }
// The file's modification time, in nanoseconds since 1970.
error::Result<> SetModifiedTime(Handle handle, int64_t unix_ns);
error::Result<> ModifiedTime(Handle handle, int64_t& unix_ns);
// Cuts the file, or lengthens it with zero bytes, to `length`.
error::Result<> Truncate(Handle handle, int64_t length);
error::Result<> Close(Handle handle);

error::Result<> Erase(const std::string& path);
error::Result<> GetAttributes(const std::string& path, uint8_t& attributes);
// The same, with the size of a file (0 for a directory).
error::Result<> GetAttributes(const std::string& path, uint8_t& attributes, uint64_t& size);
error::Result<> GetCurrentDirectory(std::string& path);

// Which file a path (links followed) or an open file is: equal identities are one file, however spelled.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
error::Result<> Identify(const std::string& path, FileIdentity& identity);
error::Result<> Identify(Handle handle, FileIdentity& identity);
// What one look at an open file tells of it: a file whose stamp is unchanged has not been written, renamed
// over or had its mode changed since (the change time moves with each of them).
struct FileStamp {
  FileIdentity identity;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  uint32_t mode = 0;  // the permission bits
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
error::Result<> Stamp(Handle handle, FileStamp& stamp);
// Sets the open file's permission bits.
error::Result<> SetMode(Handle handle, uint32_t mode);
// Where an open file is now, its directory renamed meanwhile or not, as the host names it; file not found
// once it has no name left.
error::Result<> PathOf(Handle handle, std::string& path);

// The most bytes a name of a file in `directory` may have: as many as its file system takes, and no more
// than keep the path made by appending the name to `directory` within the host's longest path.
size_t LongestName(const std::string& directory);

// The first of `names` that `directory` cannot give a file, found out by making each, one after another, in
// a hidden directory of probes made there for it and removed after (as FoldsCase's probes are, a killed
// run's too): `refused` is its index, `why` the host's errno, or names.size() and 0 when every name is held.
// A failure that tells nothing of a name (a full disk, no more handles) ends the probes with no name refused.
error::Result<> FirstRefusedName(const std::string& directory, const std::vector<std::string>& names, size_t& refused,
                                 int& why);

// Whether `directory` takes names that differ only in letter case for one name (FAT, exFAT, folding
// directories), found out by making a probe file there and then making it again under its upper-case
// name: the directory folds when the second spelling already exists. Nothing is told from inode numbers,
// which a file system in user space may give out per spelling. Only what the probe made is removed, and the
// probes that killed runs left there, by EraseLeftover. A directory this user cannot write fails as making
// the probe fails.
error::Result<> FoldsCase(const std::string& directory, bool& folds);

// This program's process number, and whether a process of that number exists (another user's included).
int ProcessId();
bool ProcessExists(int pid);

// A run keeps a lock on each file (or directory) it makes for a while, for as long as the file is there, so
// that what a killed run left behind can be told from what a live one is using. Whether the open file or
// directory is such a leftover: no one holds a lock on it, and it is not one that a live process `owner` made
// within the last minute, which may not have taken its lock yet (an `owner` of 0, not known, is taken to be
// live). When it is, it stays locked here until the handle is closed.
bool LockLeftover(Handle handle, int owner);
// Erases the regular file at `path` (never a link) when LockLeftover finds it a leftover; whether it did.
bool EraseLeftover(const std::string& path, int owner);
// The same for the file `name` in the open `directory`.
bool EraseLeftover(Handle directory, const std::string& name, int owner);
// The process number in a name that is `prefix`, the number, "-" and another number, as a run names the
// files it makes beside others' files; 0 for any other name.
int OwnerInName(std::string_view name, std::string_view prefix);

error::Result<> ChangeDirectory(const std::string& path);
error::Result<> MakeDirectory(const std::string& path);

struct FoundEntry {
  std::string name;
  uint64_t size = 0;
  uint8_t attributes = 0;
};

// A directory search. "." and ".." come first, then the other entries in ascending byte order of name, so
// listings are the same on every machine. Hidden, system and directory entries are returned only when the
// mask holds their bits, as DOS does; ordinary files always. Patterns keep their DOS meaning for long
// names: "*.*" matches every name, "*." the names without a dot; "?" and "*" work as wildcards otherwise.
struct Search {
  std::vector<FoundEntry> matches;
  size_t next = 0;
};
error::Result<> FindFirst(const std::string& pattern, uint8_t attribute_mask, Search& search, FoundEntry& entry);
error::Result<> FindNext(Search& search, FoundEntry& entry);

// What a search for "*.*" in `directory` with `attribute_mask` returns, all at once and in the same order,
// told from the directory alone: every name with its directory, hidden and archive bits. Entries are not
// looked at one by one, so sizes are 0 and no read-only bit is set; links are followed to tell a directory
// from a file. For scans that open each file anyway and learn its size there.
error::Result<> ListDirectory(const std::string& directory, uint8_t attribute_mask, std::vector<FoundEntry>& entries);

bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace platform::dos
