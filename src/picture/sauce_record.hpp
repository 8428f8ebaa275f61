#pragma once
// The SAUCE trailer as it lies in the last 128 bytes of a file:
//
//   offset  size  field
//   0       5     ID: "SAUCE"
//   5       2     version
//   7       35    title, blank- or zero-padded, no length byte
//   42      20    author
//   62      20    group
//   82      8     date, CCYYMMDD
//   90      4     original file size, 32-bit little-endian
//   94      1     data type
//   95      1     file type
//   96      8     type information 1 to 4, four 16-bit little-endian numbers
//   104     1     number of 64-byte comment lines ahead of the trailer
//   105     1     type flags
//   106     22    type information text
//
// A comment block, when there is one, comes before it: "COMNT", then the lines. The record is kept as it
// came; sauce.hpp says what its fields mean.
//
// The comment block starts CommentBlockDistance(lines) bytes before the end of the file; at most
// kCommentBytes of it, from its start, are kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sauce {

inline constexpr std::string_view kId = "SAUCE";
inline constexpr size_t kRecordBytes = 128;
inline constexpr size_t kTitleBytes = 35;
inline constexpr size_t kAuthorBytes = 20;
inline constexpr size_t kGroupBytes = 20;
inline constexpr size_t kDateBytes = 8;
inline constexpr size_t kTypeInfoTextBytes = 22;
inline constexpr std::string_view kVersion = "00";
inline constexpr std::string_view kCommentId = "COMNT";
inline constexpr uint8_t kEndOfFile = 0x1A;  // written before the comment block or the record
inline constexpr size_t kCommentIdBytes = kCommentId.size();
inline constexpr size_t kCommentLineBytes = 64;
inline constexpr size_t kCommentLinesKept = 10;
inline constexpr size_t kCommentBytes = kCommentIdBytes + kCommentLinesKept * kCommentLineBytes;  // 645

struct SauceRecord {
  std::array<uint8_t, 5> id;
  std::array<uint8_t, 2> version;
  std::array<uint8_t, kTitleBytes> title;
  std::array<uint8_t, kAuthorBytes> author;
  std::array<uint8_t, kGroupBytes> group;
  std::array<uint8_t, kDateBytes> date;
  std::array<uint8_t, 4> file_size;
  uint8_t data_type;
  uint8_t file_type;
  std::array<uint8_t, 8> type_info;
  uint8_t comments;
  uint8_t flags;
  std::array<uint8_t, kTypeInfoTextBytes> type_info_text;
};

using SauceComments = std::array<uint8_t, kCommentBytes>;

// Data types, and the file types of the character type that a text-mode reader takes its width from, and of
// the formats a record is made for.
namespace data_type {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kCharacter = 1;
inline constexpr uint8_t kBinaryText = 5;  // the file type is half the width
inline constexpr uint8_t kXBin = 6;
}  // namespace data_type
namespace character_type {
inline constexpr uint8_t kAscii = 0;
inline constexpr uint8_t kAnsi = 1;
inline constexpr uint8_t kAnsiMation = 2;
inline constexpr uint8_t kPcBoard = 4;
inline constexpr uint8_t kTundraDraw = 8;
}  // namespace character_type

// Type flags, for the character file types above and for BinaryText.
namespace flag {
inline constexpr uint8_t kIceColours = 0x01;       // attribute bit 7 is a bright background, not blinking
inline constexpr uint8_t kLetterSpacingShift = 1;  // 2 bits: 0 none given, 1 eight pixels, 2 nine, 3 invalid
inline constexpr uint8_t kAspectShift = 3;         // 2 bits: 0 none given, 1 stretched, 2 square, 3 invalid
}  // namespace flag

// From the end of the file back to the comment block's start: the trailer, "COMNT" and the lines.
constexpr uint64_t CommentBlockDistance(uint8_t lines) {
  return uint64_t{lines} * kCommentLineBytes + kCommentIdBytes + kRecordBytes;
}
// The most of a file's end any record needs: a block of 255 lines ahead of the trailer.
inline constexpr size_t kLongestTail = CommentBlockDistance(255);

static_assert(offsetof(SauceRecord, title) == 7);
static_assert(offsetof(SauceRecord, author) == 42);
static_assert(offsetof(SauceRecord, group) == 62);
static_assert(offsetof(SauceRecord, date) == 82);
static_assert(offsetof(SauceRecord, file_size) == 90);
static_assert(offsetof(SauceRecord, data_type) == 94);
static_assert(offsetof(SauceRecord, file_type) == 95);
static_assert(offsetof(SauceRecord, type_info) == 96);
static_assert(offsetof(SauceRecord, flags) == 105);
static_assert(offsetof(SauceRecord, comments) == 104);
static_assert(offsetof(SauceRecord, type_info_text) == 106);
static_assert(sizeof(SauceRecord) == kRecordBytes);

}  // namespace sauce
