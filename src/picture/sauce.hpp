#pragma once
// The SAUCE reader over the last bytes of a file: the trailer, when the file has one, and its comment block;
// what its fields mean, and the record a BinaryText file is written with.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/sauce_record.hpp"

namespace sauce {

struct Sauce {
  SauceRecord record{};
  SauceComments comments{};  // the block from its start, zero where nothing of it was read
};

// `tail` is the end of a file: its last tail.size() bytes, or all of it. A record is there when the last 128
// bytes begin with "SAUCE" (in that case, version not examined). The comment block is taken when `tail` reaches
// back to its start; pass the last kLongestTail bytes (or the whole file) to have it for any count. A block
// that would start before the file does is not read, and the record still counts.
std::optional<Sauce> ReadSauce(std::span<const uint8_t> tail);
// The record alone, for readers that take nothing from the comments.
std::optional<SauceRecord> ReadSauceRecord(std::span<const uint8_t> tail);

// The comment lines ahead of the record in `tail`, each of 64 bytes as it came; none when the block would
// start before `tail` does or does not begin with "COMNT".
std::vector<std::string> CommentLines(std::span<const uint8_t> tail, const SauceRecord& record);

// The fields decoded. Text stays in code page 437, as the file has it.

// A text field without its padding: trailing blanks and zeros go, a zero inside shows as a blank.
std::string FieldText(std::span<const uint8_t> field);
uint16_t TypeInfo(const SauceRecord& record, size_t index);  // TInfo1 to TInfo4 as 0 to 3
uint32_t FileSize(const SauceRecord& record);

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};
// CCYYMMDD as a calendar date: eight digits, month 1 to 12, day 1 to 31; nothing for anything else.
std::optional<Date> DecodeDate(std::span<const uint8_t, kDateBytes> date);
// "CCYY-MM-DD" for a calendar date, else the field's text.
std::string DateText(const SauceRecord& record);

// "Character", "BinaryText", ...; empty for a number no type has.
std::string_view DataTypeName(uint8_t data_type);
// "ANSi", "GIF", ...; empty for a number the data type does not name (BinaryText's is a width, XBin's 0).
std::string_view FileTypeName(uint8_t data_type, uint8_t file_type);
// What TInfo1 to TInfo4 (index 0 to 3) hold for the type: "width", "lines", ...; empty when unused.
std::string_view TypeInfoMeaning(uint8_t data_type, uint8_t file_type, size_t index);
// Whether the type flags and the font name (TInfoS) mean anything for the type.
bool HasFlags(uint8_t data_type, uint8_t file_type);

enum class LetterSpacing : uint8_t { kNone, kEight, kNine, kInvalid };
enum class Aspect : uint8_t { kNone, kStretched, kSquare, kInvalid };
struct Flags {
  bool ice_colours = false;
  LetterSpacing letter_spacing = LetterSpacing::kNone;
  Aspect aspect = Aspect::kNone;
};
Flags DecodeFlags(uint8_t flags);
std::string_view LetterSpacingText(LetterSpacing spacing);
std::string_view AspectText(Aspect aspect);

// TInfoS up to its first zero, trailing blanks cut; empty when the type has no font name.
std::string FontName(const SauceRecord& record);

// A font of the IBM adapters' ROMs: its scan lines and its code page.
struct RomFont {
  uint8_t height = 16;
  uint16_t code_page = 437;
  bool operator==(const RomFont&) const = default;
};
inline constexpr RomFont kDefaultFont{};  // the VGA's code page 437 8x16

// A font name a record may give, and the ROM font it stands for.
struct NamedFont {
  std::string_view name;
  RomFont font;
};
// Every name a text-mode reader knows, the code page 437 ones first.
std::span<const NamedFont> NamedFonts();
// The ROM font a record's name stands for, the default when it names none; nothing for a name not known.
std::optional<RomFont> ChooseFont(std::string_view font_name);
// The width an ASCII, ANSi or ANSiMation record gives, TInfo1 from 1 to 999.
std::optional<uint16_t> TextColumns(const SauceRecord& record);
// The width a BinaryText record gives, twice its file type.
std::optional<uint16_t> BinaryTextColumns(const SauceRecord& record);
// The type flags where the type has them; nothing elsewhere.
std::optional<Flags> HonouredFlags(const SauceRecord& record);

// Every field as a key and its value in words, then one "comment" line for each comment line, as --info and
// the browser's panel show them; values are in code page 437.
struct Line {
  std::string key;
  std::string value;
};
std::vector<Line> Describe(const SauceRecord& record, const std::vector<std::string>& comment_lines);

// A BinaryText record for a picture `columns` wide (even, 2 to 510) of `file_size` bytes: iCE colours on,
// title, author, group and date from `source` when there is one, else `date` (CCYYMMDD).
SauceRecord BinaryTextRecord(uint16_t columns, uint32_t file_size, const std::optional<SauceRecord>& source,
                             std::string_view date);
inline constexpr uint16_t kMaxBinaryTextColumns = 510;
inline constexpr uint16_t kMaxTextColumns = 999;  // the most an ASCII or ANSi record's width is taken at

}  // namespace sauce
