#pragma once
// VELDRIX.CFG and its record in memory, the same 175 bytes:
//
//   offset  size  field
//   13*k    13    section title k (k = 0..9): a length byte (0..12), then up to 12 characters
//   130     45    destination directory: a length byte (0..44), then up to 44 characters
//
// No header, version or checksum. Characters are code page 437 bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace config_record {

// A length byte and up to N characters. An assignment stores the length and the characters and leaves
// the bytes after them as they were, so a shortened title keeps its older characters behind it.
template <size_t N>
struct ShortString {
  uint8_t length = 0;
  std::array<uint8_t, N> chars{};

  static constexpr size_t kMaxLength = N;
  // A stored length above the field's maximum reads as the maximum.
  size_t Length() const { return std::min<size_t>(length, N); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(chars.data()), Length()); }
  void Assign(std::string_view text) {
    const size_t n = std::min(text.size(), N);
    std::copy_n(text.begin(), n, chars.begin());
    length = static_cast<uint8_t>(n);
  }
};

inline constexpr int kSectionCount = 10;
inline constexpr size_t kTitleMax = 12;
inline constexpr size_t kDestinationMax = 44;

struct ConfigRecord {
  std::array<ShortString<kTitleMax>, kSectionCount> section_titles;
  ShortString<kDestinationMax> destination;
};

inline constexpr size_t kRecordBytes = 175;
static_assert(sizeof(ShortString<kTitleMax>) == 13);
static_assert(offsetof(ConfigRecord, destination) == 130);
static_assert(sizeof(ConfigRecord) == kRecordBytes);

}  // namespace config_record
