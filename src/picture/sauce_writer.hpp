#pragma once
// A file's SAUCE record written or taken away, over the file's bytes: the data, one 1Ah, the comment block when
// there are comment lines, then the record (sauce_record.hpp lays both out). A record and comment block the file
// already ends in are replaced, never kept beside the new one, and no byte of the data changes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/formats.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_record.hpp"

namespace sauce {

inline constexpr size_t kMostCommentLines = 255;

// Where a file's data ends: the bytes before its record and comment block, and before the 1Ah that marks
// their start when it has one. A text format's last 1Ah is that mark, record or not. A format of cells may
// hold 1Ah as a cell's byte: there the last 1Ah is the mark only when the cells are whole without it (BIN
// and ADF by the length of a cell, XBin by its header's count) or when the record's file size says so, the
// one proof in formats whose cells are not counted from the front (Tundra, iCE Draw).
struct Parts {
  size_t data_bytes = 0;
  bool end_mark = false;  // a 1Ah follows the data
  bool record = false;    // the file ends in a record
};
Parts PartsOf(std::span<const uint8_t> file, formats::Kind kind);

// The file with `record` at its end and `comments` before it (each cut or blank-padded to 64 bytes, at most
// kMostCommentLines): its identifier, version, file size and comment count are set here.
std::vector<uint8_t> WithRecord(std::span<const uint8_t> file, formats::Kind kind, SauceRecord record,
                                const std::vector<std::string>& comments);
// The file's data alone, without its end mark, comment block and record.
std::vector<uint8_t> WithoutRecord(std::span<const uint8_t> file, formats::Kind kind);

// A record for a file that has none: its type from its format (with the width and height it gives where the
// type keeps them, iCE colours where the type has the flag, since a file without a record is shown so), blank
// text fields and `date` (CCYYMMDD). `name` tells plain text (".ASC", ".NFO", ".DIZ", ".TXT") from ANSi.
SauceRecord NewRecord(std::span<const uint8_t> file, const formats::Format& format, std::string_view name,
                      std::string_view date);

// What a record's type keeps beside its text fields: a width (TInfo1 of ASCII, ANSi and ANSiMation, the file
// type of BinaryText), and the type flags with the font name.
struct Settable {
  bool columns = false;
  bool flags = false;
};
Settable SettableOf(const SauceRecord& record);
// The width in the place the type keeps it; false, and nothing changed, when it keeps none or cannot hold
// `columns` (1 to 999; BinaryText an even number to 510).
bool SetColumns(SauceRecord& record, uint16_t columns);
std::optional<uint16_t> Columns(const SauceRecord& record);
void SetFlags(SauceRecord& record, const Flags& flags);
// TInfoS: the name, zero-padded.
void SetFontName(SauceRecord& record, std::string_view name);

// A text field set from `text` (code page 437): cut to the field, blank-padded.
void SetField(std::span<uint8_t> field, std::string_view text);
void SetTypeInfo(SauceRecord& record, size_t index, uint16_t value);
// Whether `date` is eight digits of a calendar date, as DecodeDate reads one.
bool IsDate(std::string_view date);

}  // namespace sauce
