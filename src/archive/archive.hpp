#pragma once
// Archives read where they lie: the members of a ZIP, 7z, RAR, LHA or tar (plain or compressed), and their
// bytes, streamed into memory and never onto the disk. Packs come from anywhere, so every read is bounded and
// every stored name is only ever data: MemberPath makes it a path of this reader's own, which names nothing on
// the host. The reading itself is a Reader's: libarchive's, which the program loads as a module only when an
// archive is first looked at.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "picture/sauce_record.hpp"
#include "text/error.hpp"

namespace archive_reader {

// An archive to read: a file on the host by its path, or bytes in memory (an archive inside another, a
// fuzzer's input), which must outlive every read of them.
using Source = std::variant<std::string, std::span<const uint8_t>>;

// What went wrong, as the errno of the error a read gives. A file the host would not open is "cannot open"
// with the host's own errno; every other failure is "cannot read" with one of these.
inline constexpr std::string_view kCannotOpen = "cannot open";
inline constexpr std::string_view kCannotRead = "cannot read";
inline constexpr int kNotAnArchive = EMEDIUMTYPE;  // no format this reader knows
inline constexpr int kEncrypted = ENOKEY;          // a password would be needed
inline constexpr int kDamaged = EBADMSG;           // corrupt, cut short, or packed in a way the reader has not got; the
                                                   // error's `reason` says which
inline constexpr int kNoMember = ENOENT;           // no member has that path
inline constexpr int kTooLarge = EFBIG;            // more bytes than the limit the read was given
// The reader's module could not be loaded (`reason` says why); no archive can be read in this run.
inline constexpr int kNoReader = ELIBACC;

// Whether the host refused to open the archive's file, the only failure whose errno is the host's.
inline bool HostRefused(const error::Error& error) { return error.operation == kCannotOpen; }
// The errno of a failure the host gave, 0 for the reader's own.
inline int HostErrno(const error::Error& error) { return HostRefused(error) ? error.host_errno : 0; }

struct Member {
  std::string path;  // MemberPath of the stored name
  bool folder = false;
  uint64_t size = 0;  // as declared, or as read when nothing is declared
  bool encrypted = false;
  std::optional<sauce::SauceRecord> sauce;  // for the members the listing looked into
};

// A stored name as this reader's path: "/" and "\" both separate (DOS archivers wrote "..\..\x"); empty, "."
// and ".." folder components are dropped, so no path starts at a root or climbs; the last component stays as
// it is, whatever it holds. A folder's path ends in "/".
std::string MemberPath(std::string_view stored, bool folder);
// The last component of a member path; empty for a folder's.
std::string_view MemberName(std::string_view path);

// How many bytes a listing decompresses in all to find its members' SAUCE records; members past it show none.
inline constexpr uint64_t kSauceBudgetBytes = uint64_t{256} << 20;

// What a member is besides a file's bytes: a symbolic link to a path, or a device, FIFO or socket of the
// machine the archive was made on. Such a member holds no bytes of a file of its own.
enum class Kind : uint8_t { kFile, kSymbolicLink, kDevice, kFifo, kSocket };

// One member open for reading, front to back.
class MemberReader {
 public:
  virtual ~MemberReader() = default;
  // Up to buffer.size() bytes into `buffer`, 0 at the member's end. A member that turns out longer than its
  // limit is kTooLarge once the limit is reached: nothing past it is decompressed.
  virtual error::Result<size_t> ReadSome(std::span<uint8_t> buffer) = 0;

  uint64_t declared_bytes = 0;  // 0 where the archive declares no size
  Kind kind = Kind::kFile;
};

// At most `limit_bytes` of a member's first bytes; `cut` says there were more.
struct FirstBytes {
  std::vector<uint8_t> bytes;
  bool cut = false;
};

class Reader {
 public:
  virtual ~Reader() = default;

  // Whether the source is an archive of a format this reader knows, judged by its bytes, not by its name. A
  // damaged archive still is one.
  virtual error::Result<bool> IsArchive(const Source& source) = 0;

  // Every member in the archive's order. The files that `look_into` picks (by path) are decompressed as they
  // stream by, keeping only their last 128 bytes, for their SAUCE record. A member that cannot be read shows
  // no record; an archive that cannot be listed to its end gives its failure and no members.
  virtual error::Result<std::vector<Member>> List(const Source& source,
                                                  const std::function<bool(std::string_view path)>& look_into,
                                                  uint64_t sauce_budget_bytes) = 0;
  error::Result<std::vector<Member>> List(const Source& source,
                                          const std::function<bool(std::string_view path)>& look_into) {
    return List(source, look_into, kSauceBudgetBytes);
  }

  // The first member of that path (MemberPath's form), not a folder; an encrypted one is kEncrypted. Its
  // declared size and its kind are the caller's to judge. A hard link is read as the member it links to,
  // which must come before it in the archive (as tar has it); one that links to nothing there is kDamaged.
  virtual error::Result<std::unique_ptr<MemberReader>> OpenMember(const Source& source, std::string_view path,
                                                                  uint64_t limit_bytes) = 0;

  error::Result<FirstBytes> ReadFirst(const Source& source, std::string_view path, uint64_t limit_bytes);
};

}  // namespace archive_reader
