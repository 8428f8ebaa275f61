#include "archive/archive.hpp"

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

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDroppedFolder(std::string_view component) { return component.empty() || component == "." || component == ".."; }

// An archive being read, with the file it reads when it reads one.
struct Opened {
  struct ::archive* handle = nullptr;
  int fd = -1;

  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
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
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_zstd(a);
}

Status Damaged(struct ::archive* a) {
  const char* words = archive_error_string(a);
  Status s{Fault::kDamaged, words != nullptr ? words : "unreadable", 0};
  if (archive_read_has_encrypted_entries(a) > 0) s.fault = Fault::kEncrypted;
  return s;
}

Status Open(const Source& source, Opened& opened) {
  opened.handle = archive_read_new();
  if (opened.handle == nullptr) return {Fault::kCannotOpen, {}, ENOMEM};
  SupportFormats(opened.handle);
  int r = ARCHIVE_OK;
  if (const auto* path = std::get_if<std::string>(&source)) {
    opened.fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (opened.fd < 0) return {Fault::kCannotOpen, {}, errno};
    r = archive_read_open_fd(opened.handle, opened.fd, kBlockBytes);
  } else {
    const auto bytes = std::get<std::span<const uint8_t>>(source);
    r = archive_read_open_memory(opened.handle, bytes.data(), bytes.size());
  }
  if (r == ARCHIVE_OK) return {};
  if (archive_format(opened.handle) == 0) return {Fault::kNotAnArchive, {}, 0};
  return Damaged(opened.handle);
}

std::string StoredName(struct archive_entry* entry) {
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
    const size_t keep = std::min(used, bytes.size() - n);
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

std::string MemberPath(std::string_view stored, bool folder) {
  std::vector<std::string_view> components;
  size_t from = 0;
  for (size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && !IsSeparator(stored[i])) continue;
    components.push_back(stored.substr(from, i - from));
    from = i + 1;
  }
  std::string_view name;
  if (!folder) {
    name = components.back();
    components.pop_back();
  }
  std::string path;
  for (const std::string_view component : components) {
    if (IsDroppedFolder(component)) continue;
    path += component;
    path += '/';
  }
  path += name;
  return path;
}

std::string_view MemberName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsArchive(const Source& source) {
  Opened opened;
  const Status s = Open(source, opened);
  if (!s.ok()) return s.fault == Fault::kDamaged || s.fault == Fault::kEncrypted;
  // To tar, a block of zeros is the end of an archive, and so a blank picture of zeros would be an empty
  // tar: a tar is one only with a member in it.
  struct archive_entry* entry = nullptr;
  if (archive_read_next_header(opened.handle, &entry) != ARCHIVE_EOF) return true;
  return (archive_format(opened.handle) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
}

Status List(const Source& source, const std::function<bool(std::string_view path)>& look_into,
            std::vector<Member>& members, uint64_t sauce_budget_bytes) {
  members.clear();
  Opened opened;
  if (Status s = Open(source, opened); !s.ok()) return s;
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(opened.handle, &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) {
      members.clear();
      return Damaged(opened.handle);
    }
    Member m;
    m.folder = archive_entry_filetype(entry) == AE_IFDIR;
    m.path = MemberPath(StoredName(entry), m.folder);
    const bool declared = archive_entry_size_is_set(entry) != 0;
    m.size = declared ? static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
    m.encrypted = archive_entry_is_encrypted(entry) != 0;
    if (!m.folder && !m.encrypted && sauce_budget_bytes > 0 && look_into(m.path)) {
      Tail tail;
      uint64_t read = 0;
      la_ssize_t n = 0;
      while ((n = archive_read_data(opened.handle, block.data(),
                                    std::min<uint64_t>(block.size(), sauce_budget_bytes))) > 0) {
        tail.Take(block.data(), static_cast<size_t>(n));
        read += static_cast<uint64_t>(n);
        sauce_budget_bytes -= static_cast<uint64_t>(n);
        if (sauce_budget_bytes == 0) break;
      }
      if (n == ARCHIVE_FATAL) {
        members.clear();
        return Damaged(opened.handle);
      }
      if (n == 0) {
        m.sauce = sauce::ReadSauceRecord(std::span(tail.bytes).first(tail.used));
        if (!declared) m.size = read;
      }
    }
    members.push_back(std::move(m));
  }
}

MemberReader::~MemberReader() {
  if (handle != nullptr) archive_read_free(handle);
  if (fd >= 0) ::close(fd);
}

Status OpenMember(const Source& source, std::string_view path, uint64_t limit_bytes, MemberReader& reader) {
  std::optional<Opened> opened;
  struct archive_entry* entry = nullptr;
  // Reads the headers from the start up to the first entry that `stop` takes by its index, left current.
  const auto read_to = [&](const std::function<bool(size_t index)>& stop) -> Status {
    opened.emplace();
    if (Status s = Open(source, *opened); !s.ok()) return s;
    for (size_t index = 0;; ++index) {
      const int r = archive_read_next_header(opened->handle, &entry);
      if (r == ARCHIVE_EOF) return {Fault::kNoMember, {}, 0};
      if (r < ARCHIVE_WARN) return Damaged(opened->handle);
      if (stop(index)) return {};
    }
  };
  const auto is_file = [&] { return archive_entry_filetype(entry) != AE_IFDIR; };
  const auto link_of = [&] {
    const char* link = archive_entry_hardlink(entry);
    return link != nullptr ? MemberPath(link, false) : std::string();
  };

  size_t found = 0;
  if (Status s = read_to([&](size_t index) {
        found = index;
        return is_file() && MemberPath(StoredName(entry), false) == path;
      });
      !s.ok()) {
    return s;
  }
  if (archive_entry_is_encrypted(entry) != 0) return {Fault::kEncrypted, {}, 0};
  if (std::string link = link_of(); !link.empty()) {
    // A hard link names the latest entry of that path before it, which may be a link again: the entries
    // before this one are gathered once, and the chain, each step to an earlier entry, followed in them.
    std::unordered_map<std::string, std::vector<size_t>> entries_at;
    std::vector<std::string> links;
    if (Status s = read_to([&](size_t index) {
          if (index == found) return true;
          links.push_back(link_of());
          if (is_file()) entries_at[MemberPath(StoredName(entry), false)].push_back(index);
          return false;
        });
        !s.ok()) {
      return s;
    }
    size_t target = found;
    do {
      const auto at = entries_at.find(link);
      const auto before = at == entries_at.end() ? std::vector<size_t>::const_iterator()
                                                 : std::lower_bound(at->second.cbegin(), at->second.cend(), target);
      if (at == entries_at.end() || before == at->second.cbegin()) {
        return {Fault::kDamaged, "a hard link to no member before it", 0};
      }
      target = *std::prev(before);
      link = links[target];
    } while (!link.empty());
    if (Status s = read_to([&](size_t index) { return index == target; }); !s.ok()) return s;
    if (archive_entry_is_encrypted(entry) != 0) return {Fault::kEncrypted, {}, 0};
  }
  reader.handle = std::exchange(opened->handle, nullptr);
  reader.fd = std::exchange(opened->fd, -1);
  reader.limit_bytes = limit_bytes;
  reader.read_bytes = 0;
  reader.declared_bytes = archive_entry_size_is_set(entry) != 0
                              ? static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                              : 0;
  reader.kind = KindOf(archive_entry_filetype(entry));
  return {};
}

Status ReadSome(MemberReader& reader, std::span<uint8_t> buffer, size_t& done) {
  done = 0;
  if (buffer.empty()) return {};
  uint8_t probe = 0;
  const bool at_limit = reader.read_bytes >= reader.limit_bytes;
  const la_ssize_t n =
      at_limit ? archive_read_data(reader.handle, &probe, 1)
               : archive_read_data(reader.handle, buffer.data(),
                                   std::min<uint64_t>(buffer.size(), reader.limit_bytes - reader.read_bytes));
  if (n < 0) return Damaged(reader.handle);
  if (at_limit) return n == 0 ? Status{} : Status{Fault::kTooLarge, {}, 0};
  done = static_cast<size_t>(n);
  reader.read_bytes += done;
  return {};
}

Status ReadFirst(const Source& source, std::string_view path, uint64_t limit_bytes, std::vector<uint8_t>& bytes,
                 bool& cut) {
  bytes.clear();
  cut = false;
  MemberReader reader;
  if (Status s = OpenMember(source, path, limit_bytes, reader); !s.ok()) return s;
  const uint64_t first = reader.declared_bytes > 0 ? reader.declared_bytes : kBlockBytes;
  bytes.resize(static_cast<size_t>(std::min(limit_bytes, first)));
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= limit_bytes) {
        // Whether anything lies past the limit: one byte more is all that is asked for.
        uint8_t one = 0;
        size_t done = 0;
        const Status s = ReadSome(reader, std::span(&one, 1), done);
        if (s.fault == Fault::kTooLarge) {
          cut = true;
        } else if (!s.ok()) {
          bytes.clear();
          return s;
        }
        break;
      }
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(limit_bytes, std::max<uint64_t>(kBlockBytes, used * 2))));
    }
    size_t done = 0;
    if (const Status s = ReadSome(reader, std::span(bytes).subspan(used), done); !s.ok()) {
      bytes.clear();
      return s;
    }
    if (done == 0) break;
    used += done;
  }
  bytes.resize(used);
  return {};
}

}  // namespace archive_reader
