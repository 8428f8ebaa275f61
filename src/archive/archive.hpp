#pragma once
// Archives read where they lie: the members of a ZIP, 7z, RAR, LHA or tar (plain or compressed), and their
// bytes, streamed through libarchive into memory and never onto the disk. Packs come from anywhere, so every
// read is bounded and every stored name is only ever data: MemberPath makes it a path of this reader's own,
// which names nothing on the host.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "picture/sauce_record.hpp"

struct archive;

namespace archive_reader {

// An archive to read: a file on the host by its path, or bytes in memory (an archive inside another, a
// fuzzer's input), which must outlive every read of them.
using Source = std::variant<std::string, std::span<const uint8_t>>;

enum class Fault : uint8_t {
  kNone,
  kNotAnArchive,  // no format this reader knows
  kCannotOpen,    // the host would not open the file; `host_errno` says why
  kEncrypted,     // a password would be needed
  kDamaged,       // corrupt, cut short, or packed in a way this reader has not got; `reason` says which
  kNoMember,      // no member has that path
  kTooLarge,      // more bytes than the limit the read was given
};

struct Status {
  Fault fault = Fault::kNone;
  std::string reason;  // libarchive's own words, for kDamaged
  int host_errno = 0;

  bool ok() const { return fault == Fault::kNone; }
};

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

// Whether the source is an archive of a format this reader knows, judged by its bytes, not by its name. A
// damaged archive still is one.
bool IsArchive(const Source& source);

// How many bytes a listing decompresses in all to find its members' SAUCE records; members past it show none.
inline constexpr uint64_t kSauceBudgetBytes = uint64_t{256} << 20;

// Every member in the archive's order. The files that `look_into` picks (by path) are decompressed as they
// stream by, keeping only their last 128 bytes, for their SAUCE record. A member that cannot be read shows no
// record; an archive that cannot be listed to its end gives its fault and no members.
Status List(const Source& source, const std::function<bool(std::string_view path)>& look_into,
            std::vector<Member>& members, uint64_t sauce_budget_bytes = kSauceBudgetBytes);

// What a member is besides a file's bytes: a symbolic link to a path, or a device, FIFO or socket of the
// machine the archive was made on. Such a member holds no bytes of a file of its own.
enum class Kind : uint8_t { kFile, kSymbolicLink, kDevice, kFifo, kSocket };

// One member open for reading, front to back. Closed with it.
struct MemberReader {
  MemberReader() = default;
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;
  ~MemberReader();

  struct ::archive* handle = nullptr;
  int fd = -1;  // the file read, when it is one
  uint64_t limit_bytes = 0;
  uint64_t read_bytes = 0;
  uint64_t declared_bytes = 0;  // 0 where the archive declares no size
  Kind kind = Kind::kFile;
};

// The first member of that path (MemberPath's form), not a folder; an encrypted one is kEncrypted. Its
// declared size and its kind are the caller's to judge. A hard link is read as the member it links to,
// which must come before it in the archive (as tar has it); one that links to nothing there is kDamaged.
Status OpenMember(const Source& source, std::string_view path, uint64_t limit_bytes, MemberReader& reader);
// Up to buffer.size() bytes into `buffer`, `done` 0 at the member's end. A member that turns out longer than
// its limit is kTooLarge once the limit is reached: nothing past it is decompressed.
Status ReadSome(MemberReader& reader, std::span<uint8_t> buffer, size_t& done);

// At most `limit_bytes` of a member's first bytes; `cut` says there were more.
Status ReadFirst(const Source& source, std::string_view path, uint64_t limit_bytes, std::vector<uint8_t>& bytes,
                 bool& cut);

}  // namespace archive_reader
