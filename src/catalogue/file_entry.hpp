#pragma once
// One catalogue entry, the same 321 bytes in memory and in the catalogue file, where entry n (from 1)
// lies at byte (n - 1) * 321:
//
//   offset  size  field
//   0       256   name: a length byte (0..255), then the name's bytes as the host lists them
//   256     35    description: a file's SAUCE title, zero bytes where it has none; for a directory
//                 "<disk directory>" and zero bytes
//   291     20    author: a file's SAUCE author, or zero bytes
//   311     8     size in bytes, 64-bit signed little-endian; 0 for a directory
//   319     1     section 0..9 the file is tagged into; always 0 for a directory
//   320     1     1 for a file, 0 for a directory
//
// No header. Host names are at most 255 bytes, so every name fits whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue {

inline constexpr size_t kNameMax = 255;
inline constexpr size_t kDescriptionBytes = 35;
inline constexpr size_t kAuthorBytes = 20;
inline constexpr size_t kEntryBytes = 321;
inline constexpr std::string_view kDirectoryDescription = "<disk directory>";

struct EntryName {
  uint8_t length = 0;
  std::array<uint8_t, kNameMax> bytes{};

  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), length); }
  void Assign(std::string_view text) {
    const size_t n = std::min(text.size(), kNameMax);
    std::copy_n(text.begin(), n, bytes.begin());
    length = static_cast<uint8_t>(n);
  }
};

struct FileEntry {
  EntryName name;
  std::array<uint8_t, kDescriptionBytes> description{};
  std::array<uint8_t, kAuthorBytes> author{};
  std::array<uint8_t, 8> size{};
  uint8_t section = 0;
  uint8_t is_file = 0;

  int64_t Size() const {
    uint64_t v = 0;
    for (size_t i = size.size(); i-- > 0;) v = (v << 8) | size[i];
    return static_cast<int64_t>(v);
  }
  void SetSize(int64_t bytes) {
    auto v = static_cast<uint64_t>(bytes);
    for (uint8_t& b : size) {
      b = static_cast<uint8_t>(v);
      v >>= 8;
    }
  }
};

static_assert(offsetof(FileEntry, description) == 256);
static_assert(offsetof(FileEntry, author) == 291);
static_assert(offsetof(FileEntry, size) == 311);
static_assert(offsetof(FileEntry, section) == 319);
static_assert(offsetof(FileEntry, is_file) == 320);
static_assert(sizeof(FileEntry) == kEntryBytes);

}  // namespace catalogue
