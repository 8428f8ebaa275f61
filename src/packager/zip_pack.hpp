#pragma once
// One ZIP archive, written by libzip (zip_write.hpp) into a file the caller holds open: the entries in the order given, each
// deflated, each with its own time and its name's bytes as they are. libzip lays out the archive; the two
// extra fields of time this program adds to every entry are laid out here:
//
//   NTFS times (id 0x000A), 32 bytes, in the local and the central header
//     offset  size  field
//     0       4     reserved, 0
//     4       2     tag 0x0001
//     6       2     size of the tag's data, 24
//     8       8     modification time  } each in 100 ns since 1601-01-01 UTC, little-endian;
//     16      8     access time        } all three the entry's time
//     24      8     creation time      }
//
//   extended timestamp (id 0x5455), 5 bytes, in the local and the central header
//     0       1     flags, 0x01: a modification time follows
//     1       4     modification time in seconds since 1970 UTC, little-endian
//
// The DOS time of the headers keeps two seconds; these keep the order of entries made within them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "platform/dos.hpp"

namespace zip_pack {

inline constexpr uint16_t kNtfsTimesId = 0x000A;
inline constexpr size_t kNtfsTimesBytes = 32;
inline constexpr size_t kNtfsTagOffset = 4;
inline constexpr uint16_t kNtfsTimesTag = 0x0001;
inline constexpr size_t kNtfsTagSizeOffset = 6;
inline constexpr uint16_t kNtfsTimesTagBytes = 24;
inline constexpr size_t kNtfsModifiedOffset = 8;
inline constexpr size_t kNtfsAccessedOffset = 16;
inline constexpr size_t kNtfsCreatedOffset = 24;
// 100 ns steps from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kNtfsEpochOffset = 116444736000000000;

inline constexpr uint16_t kTimestampId = 0x5455;
inline constexpr size_t kTimestampBytes = 5;
inline constexpr size_t kTimestampFlagsOffset = 0;
inline constexpr uint8_t kTimestampModified = 0x01;
inline constexpr size_t kTimestampModifiedOffset = 1;

// The longest entry name the headers' 16-bit length field holds.
inline constexpr size_t kNameMaxBytes = 0xFFFF;

// The level the art is deflated at: zlib's own default, the usual balance of size and time.
inline constexpr int kDeflateLevel = 6;

// How a run that finds a tagged file's source outside the start directory once it is opened ends, after the
// file's name.
inline constexpr std::string_view kLinksOut = " links outside the start directory";

// An entry: its name in the archive, and its data, a file's (`source`, a host path, named `source_name` in
// messages, which must lie inside the directory `inside` once opened, when that is given), a member's of the
// archive file `source` (`member`, its path there, read no further than `member_limit_bytes`), or `bytes`.
struct Entry {
  std::string name;
  std::string source;
  std::string source_name;
  std::string inside;
  std::optional<std::string> member;
  uint64_t member_limit_bytes = 0;
  std::string bytes;
  int64_t time_ns = 0;  // since 1970
};

// What the writer tells while it goes: the entry whose data begins, the one just written, and between
// blocks of data a chance to see signals and let the display in. An exception a hook throws stops the
// writing and comes out of Write once libzip has let everything go.
struct Hooks {
  std::function<void(size_t)> entry_begins;
  std::function<void(size_t)> entry_done;
  std::function<void()> between_blocks;
};

// Whether a name is stored with the UTF-8 flag: it is valid UTF-8 and not plain ASCII. Any other name is
// stored as its bytes.
bool FlagsUtf8(std::string_view name);

// The two extra fields for an entry's time.
std::string NtfsTimes(int64_t time_ns);
std::string Timestamp(int64_t time_ns);

// Whole seconds of a time.
int64_t Seconds(int64_t time_ns);

// The writer of archives: libzip's (zip_write.hpp), which the program loads as a module of its own when a run
// first writes an archive, so that no other run loads libzip.
class Writer {
 public:
  virtual ~Writer() = default;
  // Whether the writer can be had; why not (the module's reason), when not.
  virtual error::Result<> Ready() = 0;
  // Writes the archive into `out`, an empty file open for reading and writing, the members of archives read
  // through `members`. A failure ends the program with the runtime error end at `where`, naming what failed: a
  // source that cannot be opened or read, or the archive (`archive_path`) that cannot be written all of (a
  // full disk is the runtime error 101).
  virtual void Write(platform::dos::Handle out, const std::string& archive_path, const std::vector<Entry>& entries,
                     const Hooks& hooks, std::string_view where, archive_reader::Reader& members) = 0;
};

// The module's file name, and the one symbol the program looks up in it: a new writer, the caller's to delete.
namespace module {
inline constexpr const char* kFileName = "veldrix-zip.so";
inline constexpr const char* kEntryPoint = "veldrix_zip_writer";
using EntryPoint = Writer* (*)();
}  // namespace module

}  // namespace zip_pack
