/*
 * Walks archives front to back with libarchive, opening the source afresh for each pass because
 * the stream cannot go back. The three calls share one opening step, which turns libarchive's
 * results into this reader's errors, and then go from header to header. A listing decompresses
 * just the members picked, within one budget for them all. Opening a member may take three passes
 * when it is a hard link; its handle and descriptor then pass to the member object, which reads on
 * from there and releases them.
 */
#include "archive/libarchive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "picture/sauce.hpp"

namespace archive_reader {
namespace {

constexpr size_t kBlockBytes = size_t{16} << 10;

// An archive being read, with the file it reads when it reads one.
struct Opened {
  struct ::archive* handle = nullptr;
  int fd = -1;

  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    // Null and -1 mark what was never opened or was handed on to a member. libarchive does not
    // close a descriptor it was given, so that is done here, after the handle is done with it.
    if (handle != nullptr) archive_read_free(handle);
    if (fd >= 0) ::close(fd);
  }
};

// The formats the scene's packs came in, and the compressors tar went through. Only formats and filters
// libarchive decodes itself: nothing here starts a program on a stranger's bytes.
void SupportFormats(struct ::archive* a) {
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_tar(a);
  // Filters are detected from the bytes and unwrapped before a format is looked for. No raw format
  // is enabled, so a compressed lone picture is no archive.
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_zstd(a);
}

std::string PathOf(const Source& source) {
  const auto* path = std::get_if<std::string>(&source);
  return path != nullptr ? *path : std::string();
}

error::Error Failure(const Source& source, int why, std::string reason = {}) {
  return {
      .operation = std::string(kCannotRead), .path = PathOf(source), .host_errno = why, .reason = std::move(reason)};
}

error::Error Damaged(const Source& source, struct ::archive* a) {
  // Asked first, because a missing password also surfaces as a read error. The answer is negative
  // when libarchive cannot tell, hence the test for more than 0.
  if (archive_read_has_encrypted_entries(a) > 0) return Failure(source, kEncrypted);
  const char* words = archive_error_string(a);
  return Failure(source, kDamaged, words != nullptr ? words : "unreadable");
}

// Whatever was acquired before a failure stays in `opened`, whose destructor releases it.
error::Result<> Open(const Source& source, Opened& opened) {
  opened.handle = archive_read_new();
  if (opened.handle == nullptr) {
    return error::Error{.operation = std::string(kCannotOpen), .path = PathOf(source), .host_errno = ENOMEM};
  }
  SupportFormats(opened.handle);
  int r = ARCHIVE_OK;
  if (const auto* path = std::get_if<std::string>(&source)) {
    opened.fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (opened.fd < 0) return error::Error{.operation = std::string(kCannotOpen), .path = *path, .host_errno = errno};
    r = archive_read_open_fd(opened.handle, opened.fd, kBlockBytes);
  } else {
    const auto bytes = std::get<std::span<const uint8_t>>(source);
    r = archive_read_open_memory(opened.handle, bytes.data(), bytes.size());
  }
  if (r == ARCHIVE_OK) return {};
  // The format code is 0 until some format has claimed the bytes.
  if (archive_format(opened.handle) == 0) return Failure(source, kNotAnArchive);
  return Damaged(source, opened.handle);
}

// One member open for reading: the archive read up to it.
class LibarchiveMember : public MemberReader {
 public:
  // Takes over the handle and descriptor; the handle must stand at the member's header, its data
  // unread. The source is kept for error paths.
  LibarchiveMember(Source source, struct ::archive* handle, int fd, uint64_t limit_bytes)
      : source_(std::move(source)), handle_(handle), fd_(fd), limit_bytes_(limit_bytes) {}
  LibarchiveMember(const LibarchiveMember&) = delete;
  LibarchiveMember& operator=(const LibarchiveMember&) = delete;
  ~LibarchiveMember() override {
    archive_read_free(handle_);
    if (fd_ >= 0) ::close(fd_);
  }

  error::Result<size_t> ReadSome(std::span<uint8_t> buffer) override {
    // A result of 0 means the member's end, so an empty buffer is answered without asking the
    // archive.
    if (buffer.empty()) return size_t{0};
    uint8_t probe = 0;
    // At the limit one byte is probed to tell a member that just fits from a longer one. With a
    // limit of 10 and a buffer of 8, the calls ask for 8, 2 and then 1: no byte is the end, a byte
    // is kTooLarge.
    const bool at_limit = read_bytes_ >= limit_bytes_;
    const la_ssize_t n = at_limit ? archive_read_data(handle_, &probe, 1)
                                  : archive_read_data(handle_, buffer.data(),
                                                      std::min<uint64_t>(buffer.size(), limit_bytes_ - read_bytes_));
    if (n < 0) return Damaged(source_, handle_);
    if (at_limit) {
      if (n == 0) return size_t{0};
      return Failure(source_, kTooLarge);
    }
    read_bytes_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }

 private:
  Source source_;
  struct ::archive* handle_;
  int fd_;  // the file read, when it is one
  uint64_t limit_bytes_;
  // Never above limit_bytes_, since each read is capped to what remains, so the subtraction in
  // ReadSome cannot wrap.
  uint64_t read_bytes_ = 0;
};

std::string StoredName(struct archive_entry* entry) {
  // Null when the name cannot be given in the current locale's character set; the UTF-8 form is
  // tried next.
  if (const char* name = archive_entry_pathname(entry)) return name;
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  return {};
}

// A member's last bytes, whatever the sizes of the blocks they come in.
struct Tail {
  std::array<uint8_t, sauce::kRecordBytes> bytes{};
  size_t used = 0;

  void Take(const uint8_t* data, size_t n) {
    if (n >= bytes.size()) {
      std::memcpy(bytes.data(), data + n - bytes.size(), bytes.size());
      used = bytes.size();
      return;
    }
    // Keeps as many old bytes as fit beside the new. With room for 128, 100 held and 50 arriving,
    // the newest 78 move to the front and the 50 follow them.
    const size_t keep = std::min(used, bytes.size() - n);
    // The ranges may overlap, and the move must come before the new bytes overwrite the old.
    std::memmove(bytes.data(), bytes.data() + used - keep, keep);
    std::memcpy(bytes.data() + keep, data, n);
    used = keep + n;
  }
};

Kind KindOf(mode_t type) {
  switch (type) {
    case AE_IFLNK: return Kind::kSymbolicLink;
    case AE_IFCHR:
    case AE_IFBLK: return Kind::kDevice;
    case AE_IFIFO: return Kind::kFifo;
    case AE_IFSOCK: return Kind::kSocket;
    default: return Kind::kFile;
  }
}

}  // namespace

error::Result<bool> Libarchive::IsArchive(const Source& source) {
  Opened opened;
  if (const error::Result<> s = Open(source, opened); !s.ok()) {
    // A file that will not open gives no answer, so it is an error; damage or encryption still
    // means an archive.
    if (HostRefused(s.error())) return s.error();
    return s.error().host_errno == kDamaged || s.error().host_errno == kEncrypted;
  }
  // To tar, a block of zeros is the end of an archive, and so a blank picture of zeros would be an empty
  // tar: a tar is one only with a member in it.
  struct archive_entry* entry = nullptr;
  // Even a failed header counts as yes, as a format has already claimed the bytes.
  if (archive_read_next_header(opened.handle, &entry) != ARCHIVE_EOF) return true;
  // The mask drops the tar variant, so ustar's 0x30001 compares as 0x30000.
  return (archive_format(opened.handle) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
}

error::Result<std::vector<Member>> Libarchive::List(const Source& source,
                                                    const std::function<bool(std::string_view path)>& look_into,
                                                    uint64_t sauce_budget_bytes) {
  std::vector<Member> members;
  Opened opened;
  if (const error::Result<> s = Open(source, opened); !s.ok()) return s.error();
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    struct archive_entry* entry = nullptr;
    // Also skips whatever was left unread of the previous member's data.
    const int r = archive_read_next_header(opened.handle, &entry);
    if (r == ARCHIVE_EOF) return members;
    // Warnings, such as a name that does not convert, leave the entry usable; what is worse ends
    // the listing.
    if (r < ARCHIVE_WARN) return Damaged(source, opened.handle);
    Member m;
    m.folder = archive_entry_filetype(entry) == AE_IFDIR;
    m.path = MemberPath(StoredName(entry), m.folder);
    const bool declared = archive_entry_size_is_set(entry) != 0;
    // A negative size would become a huge unsigned one, so it is taken as 0.
    m.size = declared ? static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
    m.encrypted = archive_entry_is_encrypted(entry) != 0;
    if (!m.folder && !m.encrypted && sauce_budget_bytes > 0 && look_into(m.path)) {
      Tail tail;
      uint64_t read = 0;
      la_ssize_t n = 0;
      // Each read is capped to the budget left. With 20000 bytes left, a member of 30000 is read
      // as 16384 and 3616, then given up without a record.
      while ((n = archive_read_data(opened.handle, block.data(),
                                    std::min<uint64_t>(block.size(), sauce_budget_bytes))) > 0) {
        tail.Take(block.data(), static_cast<size_t>(n));
        read += static_cast<uint64_t>(n);
        sauce_budget_bytes -= static_cast<uint64_t>(n);
        // Without this the next read would ask for 0 bytes and get 0, which would pass for the
        // member's end.
        if (sauce_budget_bytes == 0) break;
      }
      // A lesser error costs this member its record, and the walk goes on.
      if (n == ARCHIVE_FATAL) return Damaged(source, opened.handle);
      if (n == 0) {
        m.sauce = sauce::ReadSauceRecord(std::span(tail.bytes).first(tail.used));
        if (!declared) m.size = read;
      }
    }
    members.push_back(std::move(m));
  }
}

error::Result<std::unique_ptr<MemberReader>> Libarchive::OpenMember(const Source& source, std::string_view path,
                                                                    uint64_t limit_bytes) {
  // Each pass replaces this, which frees the previous handle and closes its file; `entry` belongs
  // to the handle and goes with it.
  std::optional<Opened> opened;
  struct archive_entry* entry = nullptr;
  // Reads the headers from the start up to the first entry that `stop` takes by its index, left current.
  const auto read_to = [&](const std::function<bool(size_t index)>& stop) -> error::Result<> {
    opened.emplace();
    if (error::Result<> s = Open(source, *opened); !s.ok()) return s;
    for (size_t index = 0;; ++index) {
      const int r = archive_read_next_header(opened->handle, &entry);
      if (r == ARCHIVE_EOF) return Failure(source, kNoMember);
      if (r < ARCHIVE_WARN) return Damaged(source, opened->handle);
      if (stop(index)) return {};
    }
  };
  const auto is_file = [&] { return archive_entry_filetype(entry) != AE_IFDIR; };
  // Gives the link target in the form the entries' own paths are compared in; empty means no hard
  // link.
  const auto link_of = [&] {
    const char* link = archive_entry_hardlink(entry);
    return link != nullptr ? MemberPath(link, false) : std::string();
  };

  size_t found = 0;
  if (error::Result<> s = read_to([&](size_t index) {
        found = index;
        return is_file() && MemberPath(StoredName(entry), false) == path;
      });
      !s.ok()) {
    return s.error();
  }
  if (archive_entry_is_encrypted(entry) != 0) return Failure(source, kEncrypted);
  if (std::string link = link_of(); !link.empty()) {
    // A hard link names the latest entry of that path before it, which may be a link again: the entries
    // before this one are gathered once, and the chain, each step to an earlier entry, followed in them.
    std::unordered_map<std::string, std::vector<size_t>> entries_at;
    // One for every entry before `found`, folders included, so that an entry's index finds its
    // link.
    std::vector<std::string> links;
    if (error::Result<> s = read_to([&](size_t index) {
          if (index == found) return true;
          links.push_back(link_of());
          if (is_file()) entries_at[MemberPath(StoredName(entry), false)].push_back(index);
          return false;
        });
        !s.ok()) {
      return s.error();
    }
    size_t target = found;
    // Each step goes to a lower index, so the chain ends. With 0 "a", 1 "b" linking to "a", 2 "a"
    // and 3 "c" linking to "b", opening "c" goes from 3 to 1 and then to 0, passing over the later
    // "a" at 2.
    do {
      const auto at = entries_at.find(link);
      const auto before = at == entries_at.end() ? std::vector<size_t>::const_iterator()
                                                 : std::lower_bound(at->second.cbegin(), at->second.cend(), target);
      // An unknown path must be tested first, as `at` cannot be dereferenced then. The second test
      // catches a path found only at or after the current entry, a link to itself included.
      if (at == entries_at.end() || before == at->second.cbegin()) {
        return Failure(source, kDamaged, "a hard link to no member before it");
      }
      target = *std::prev(before);
      link = links[target];
    } while (!link.empty());
    // The gathering pass has gone beyond the target, so a third one stops at it.
    if (error::Result<> s = read_to([&](size_t index) { return index == target; }); !s.ok()) return s.error();
    if (archive_entry_is_encrypted(entry) != 0) return Failure(source, kEncrypted);
  }
  // Leaves null and -1 behind, so `opened` does not free what the member now owns. `entry` stays
  // valid below because the handle lives on.
  auto reader = std::make_unique<LibarchiveMember>(source, std::exchange(opened->handle, nullptr),
                                                   std::exchange(opened->fd, -1), limit_bytes);
  // After a hard link this describes the target, whose bytes are the ones read.
  reader->declared_bytes = archive_entry_size_is_set(entry) != 0
                               ? static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                               : 0;
  reader->kind = KindOf(archive_entry_filetype(entry));
  return std::unique_ptr<MemberReader>(std::move(reader));
}

}  // namespace archive_reader
