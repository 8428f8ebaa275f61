/*
 * Splits a file into its picture data, the 1Ah end mark and the SAUCE record, and puts a file
 * together again with another record or with none. PartsOf decides where the data ends, and
 * WithRecord, WithoutRecord and NewRecord all rely on it, so they agree on the length. The setters
 * change a record in place and leave the file alone. WithRecord comes last: it fills in the ID,
 * version, file size and comment count itself, over whatever the record held.
 */
#include "picture/sauce_writer.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "picture/adf.hpp"
#include "picture/sauce.hpp"
#include "picture/xbin.hpp"

namespace sauce {
namespace {

constexpr uint16_t kTextColumns = 80;
constexpr uint16_t kBinColumns = 80;  // the viewer's width for a BIN that no record gives one
// The tallest picture a 16-bit line count holds.
constexpr int32_t kMostLines = 0xFFFF;

// Whether the bytes `from` to `data_end` (the 1Ah at its end included) hold whole cells only without that 1Ah.
bool WholeCellsWithoutLast(size_t from, size_t data_end) { return data_end > from && (data_end - from) % 2 == 1; }

}  // namespace

// Works backwards from the end of the file: first the trailer, then the comment block, then a
// possible 1Ah. Each step moves or tests `end`, so their order matters.
Parts PartsOf(std::span<const uint8_t> file, formats::Kind kind) {
  Parts parts;
  const std::optional<SauceRecord> record = ReadSauceRecord(file);
  parts.record = record.has_value();
  size_t end = file.size();
  if (record) {
    end -= kRecordBytes;
    const uint64_t block = CommentBlockDistance(record->comments);
    // The block is cut off only if "COMNT" is where the count says. Otherwise those bytes are kept
    // as picture data and only the trailer goes.
    if (record->comments != 0 && block <= file.size() &&
        std::memcmp(file.data() + (file.size() - block), kCommentId.data(), kCommentIdBytes) == 0) {
      end = file.size() - static_cast<size_t>(block);
    }
  }
  // A last byte of 1Ah is not proof enough, as it can be a cell's attribute. It needs one of the
  // two confirmations below.
  const bool candidate = end > 0 && file[end - 1] == kEndOfFile;
  // The record's own size says the data stops just ahead of that byte.
  const bool sized = record && FileSize(*record) == end - 1;
  bool whole = false;
  switch (kind) {
    case formats::Kind::kAnsi:
    // In these text formats a final 1Ah is taken as the mark without further proof.
    case formats::Kind::kPcboard: whole = true; break;
    // Cells are two bytes. Of 4001 bytes the last is one too many, so it is the mark; of 4000 it
    // belongs to a cell, unless the record's size says otherwise.
    case formats::Kind::kBin: whole = WholeCellsWithoutLast(0, end); break;
    case formats::Kind::kAdf: whole = WholeCellsWithoutLast(adf::kPictureOffset, end); break;
    case formats::Kind::kXbin: {
      const std::optional<uint64_t> cells_end = xbin::DataBytes(file.first(end));
      // The cells end before `end`, so there are surplus bytes and the 1Ah is not one of the
      // cells. Without a known end only the record's size can decide.
      whole = cells_end && *cells_end < end;
      break;
    }
    case formats::Kind::kTundra:
    // Nothing is worked out from the data here, so a mark is recognised only through the record's
    // size.
    case formats::Kind::kIdf: break;
  }
  const bool mark = candidate && (whole || sized);
  parts.end_mark = mark;
  parts.data_bytes = mark ? end - 1 : end;
  return parts;
}

std::vector<uint8_t> WithRecord(std::span<const uint8_t> file, formats::Kind kind, SauceRecord record,
                                const std::vector<std::string>& comments) {
  // Leaves out the old record, block and mark, so repeated calls do not pile them up.
  const Parts parts = PartsOf(file, kind);
  // Comments beyond the limit are dropped; the count has to fit the record's single byte.
  const size_t lines = std::min(comments.size(), kMostCommentLines);
  std::memcpy(record.id.data(), kId.data(), kId.size());
  std::memcpy(record.version.data(), kVersion.data(), kVersion.size());
  const auto size = static_cast<uint32_t>(parts.data_bytes);
  for (size_t i = 0; i < record.file_size.size(); ++i) record.file_size[i] = static_cast<uint8_t>(size >> (8 * i));
  record.comments = static_cast<uint8_t>(lines);

  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(parts.data_bytes));
  out.reserve(parts.data_bytes + 1 + (lines == 0 ? 0 : CommentBlockDistance(static_cast<uint8_t>(lines))));
  // Written whether or not the file had a mark. It is not part of the size stored above.
  out.push_back(kEndOfFile);
  if (lines != 0) {
    out.insert(out.end(), kCommentId.begin(), kCommentId.end());
    for (size_t i = 0; i < lines; ++i) {
      // The position is noted before growing and the span is made after it, because resize may
      // move the buffer. SetField then pads the line with blanks or cuts it at 64 bytes.
      const size_t at = out.size();
      out.resize(at + kCommentLineBytes);
      SetField(std::span(out).subspan(at, kCommentLineBytes), comments[i]);
    }
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  // Must be the last thing added: ReadSauceRecord looks only at the final 128 bytes.
  out.insert(out.end(), bytes, bytes + kRecordBytes);
  return out;
}

std::vector<uint8_t> WithoutRecord(std::span<const uint8_t> file, formats::Kind kind) {
  const Parts parts = PartsOf(file, kind);
  // The end mark goes with the record. A file with neither comes back unchanged.
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(parts.data_bytes)};
}

SauceRecord NewRecord(std::span<const uint8_t> file, const formats::Format& format, std::string_view name,
                      std::string_view date) {
  SauceRecord r{};
  SetField(r.title, "");
  SetField(r.author, "");
  SetField(r.group, "");
  SetField(r.date, date);
  // The loader below sees the data alone, so an old record cannot affect the line count.
  const std::span<const uint8_t> data = file.first(PartsOf(file, format.kind).data_bytes);
  // Loads the whole picture to count its lines, so it is called only for the kinds that store a
  // count.
  auto lines = [&format, data] {
    formats::LoadOptions options;
    options.max_rows = kMostLines;
    const std::optional<picture::Picture> p = format.load(data, options);
    // The written rows are preferred, as the cursor may end below the text. The clamp keeps the
    // count within 16 bits, and a picture that does not load counts as 0 lines.
    return p ? static_cast<uint16_t>(std::clamp(p->written_rows.value_or(p->rows), 0, kMostLines)) : uint16_t{0};
  };
  switch (format.kind) {
    case formats::Kind::kAnsi:
    case formats::Kind::kPcboard:
    case formats::Kind::kTundra: {
      r.data_type = data_type::kCharacter;
      const bool plain = formats::EndsWithInAnyCase(name, ".ASC") || formats::EndsWithInAnyCase(name, ".NFO") ||
                         formats::EndsWithInAnyCase(name, ".DIZ") || formats::EndsWithInAnyCase(name, ".TXT");
      // The name matters only for the ANSI kind: "README.NFO" becomes ASCII and "README.ANS"
      // becomes ANSi.
      r.file_type = format.kind == formats::Kind::kPcboard  ? character_type::kPcBoard
                    : format.kind == formats::Kind::kTundra ? character_type::kTundraDraw
                    : plain                                 ? character_type::kAscii
                                                            : character_type::kAnsi;
      SetTypeInfo(r, 0, kTextColumns);
      SetTypeInfo(r, 1, lines());
      // False for PCBoard and TundraDraw, whose flags stay 0.
      if (HasFlags(r.data_type, r.file_type)) r.flags = flag::kIceColours;
      break;
    }
    case formats::Kind::kBin:
      r.data_type = data_type::kBinaryText;
      r.file_type = kBinColumns / 2;
      r.flags = flag::kIceColours;
      break;
    case formats::Kind::kXbin:
      r.data_type = data_type::kXBin;
      SetTypeInfo(r, 0, xbin::Width(data).value_or(0));
      SetTypeInfo(r, 1, lines());
      break;
    case formats::Kind::kAdf:
    // The record keeps data type 0, with no width, lines or flags.
    case formats::Kind::kIdf: break;
  }
  return r;
}

// The first value says whether SetColumns can store a width, the second whether the flags and the
// font name mean anything.
Settable SettableOf(const SauceRecord& record) {
  const bool text = record.data_type == data_type::kCharacter &&
                    (record.file_type == character_type::kAscii || record.file_type == character_type::kAnsi ||
                     record.file_type == character_type::kAnsiMation);
  return {text || record.data_type == data_type::kBinaryText, HasFlags(record.data_type, record.file_type)};
}

// A refused width returns false and leaves the record untouched.
bool SetColumns(SauceRecord& record, uint16_t columns) {
  if (!SettableOf(record).columns || columns == 0) return false;
  if (record.data_type == data_type::kBinaryText) {
    // Only half the width is stored, in one byte: 160 becomes 80 and 510 becomes 255, while 81 has
    // no exact half.
    if (columns % 2 != 0 || columns > kMaxBinaryTextColumns) return false;
    record.file_type = static_cast<uint8_t>(columns / 2);
    return true;
  }
  if (columns > kMaxTextColumns) return false;
  SetTypeInfo(record, 0, columns);
  return true;
}

// Reads a width from the place SetColumns puts it; a type without one gives nothing.
std::optional<uint16_t> Columns(const SauceRecord& record) {
  return record.data_type == data_type::kBinaryText ? BinaryTextColumns(record) : TextColumns(record);
}

void SetFlags(SauceRecord& record, const Flags& flags) {
  // The inverse of DecodeFlags, with the bits above the aspect cleared. iCE colours, nine pixels
  // and square give 1 + 4 + 16 = 21.
  record.flags = static_cast<uint8_t>((flags.ice_colours ? flag::kIceColours : 0) |
                                      static_cast<uint8_t>(flags.letter_spacing) << flag::kLetterSpacingShift |
                                      static_cast<uint8_t>(flags.aspect) << flag::kAspectShift);
}

void SetFontName(SauceRecord& record, std::string_view name) {
  // Padded with zeros, not blanks, since FontName stops at the first zero. This also wipes the
  // tail of a longer old name; a new one is cut at 22 bytes.
  record.type_info_text.fill(0);
  if (!name.empty()) std::memcpy(record.type_info_text.data(), name.data(), std::min(name.size(), kTypeInfoTextBytes));
}

void SetField(std::span<uint8_t> field, std::string_view text) {
  std::fill(field.begin(), field.end(), uint8_t{' '});
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
}

void SetTypeInfo(SauceRecord& record, size_t index, uint16_t value) {
  // Low byte first, as TypeInfo reads it: 300 is 012Ch, stored as 2Ch, 01h. The index must be 0 to
  // 3.
  record.type_info[2 * index] = static_cast<uint8_t>(value);
  record.type_info[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

bool IsDate(std::string_view date) {
  // Ensures the copy fills the field exactly. "2024-1-1" also has eight characters but fails in
  // DecodeDate at the dash.
  if (date.size() != kDateBytes) return false;
  std::array<uint8_t, kDateBytes> field{};
  std::memcpy(field.data(), date.data(), date.size());
  return DecodeDate(field).has_value();
}

}  // namespace sauce
