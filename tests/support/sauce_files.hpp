#pragma once
// Art files with SAUCE records, built byte by byte for the tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// A 128-byte trailer: `title` and `author` padded to 35 and 20 with `pad`, `comments` lines announced.
inline std::string SauceRecordBytes(std::string_view title, std::string_view author, uint8_t comments = 0,
                                    char pad = ' ', std::string_view id = "SAUCE") {
  std::string r(128, '\0');
  r.replace(0, id.size(), id);
  r.replace(5, 2, "00");
  std::string t(title);
  t.resize(35, pad);
  std::string a(author);
  a.resize(20, pad);
  r.replace(7, 35, t);
  r.replace(42, 20, a);
  r.replace(82, 8, "19980815");
  r[94] = 1;
  r[95] = 1;
  r[104] = static_cast<char>(comments);
  return r;
}

// `record` (from SauceRecordBytes) with its data type, file type, TInfo1, flags and font name set.
inline std::string TypedRecord(std::string record, uint8_t data_type, uint8_t file_type, uint16_t tinfo1 = 0,
                               uint8_t flags = 0, std::string_view font = "") {
  record[94] = static_cast<char>(data_type);
  record[95] = static_cast<char>(file_type);
  record[96] = static_cast<char>(tinfo1 & 0xFF);
  record[97] = static_cast<char>(tinfo1 >> 8);
  record[105] = static_cast<char>(flags);
  record.replace(106, font.size(), font);
  return record;
}

// The art, the end-of-file mark, then the trailer.
inline std::string WithSauce(std::string_view art, std::string_view title, std::string_view author) {
  return std::string(art) + '\x1A' + SauceRecordBytes(title, author);
}

}  // namespace test_support
