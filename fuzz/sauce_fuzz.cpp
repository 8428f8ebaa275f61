// The SAUCE reader on any end of a file: it finds a record exactly when the last 128 bytes begin with
// "SAUCE", then holds those bytes as they are, and takes the comment block from where the count says. Every
// field's decoding stays in its range, and a BinaryText record made from the one found reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "picture/sauce.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> tail(data, size);
  const std::optional<sauce::Sauce> found = sauce::ReadSauce(tail);
  const bool expected = size >= sauce::kRecordBytes && std::memcmp(data + size - sauce::kRecordBytes, "SAUCE", 5) == 0;
  if (found.has_value() != expected) std::abort();
  if (!found) return 0;
  if (std::memcmp(&found->record, data + size - sauce::kRecordBytes, sauce::kRecordBytes) != 0) std::abort();
  const uint64_t distance = sauce::CommentBlockDistance(found->record.comments);
  sauce::SauceComments comments{};
  if (found->record.comments != 0 && distance <= size) {
    std::memcpy(comments.data(), data + size - distance, std::min<uint64_t>(distance, comments.size()));
  }
  if (comments != found->comments) std::abort();

  const sauce::SauceRecord& r = found->record;
  const std::vector<std::string> lines = sauce::CommentLines(tail, r);
  if (!lines.empty() && (lines.size() != r.comments || distance > size)) std::abort();
  for (const std::string& line : lines) {
    if (line.size() != sauce::kCommentLineBytes) std::abort();
  }
  for (const std::string& text :
       {sauce::FieldText(r.title), sauce::FieldText(r.author), sauce::FieldText(r.group), sauce::FontName(r)}) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\0')) std::abort();
  }
  if (const auto columns = sauce::TextColumns(r); columns && (*columns < 1 || *columns > 999)) std::abort();
  const auto binary_columns = sauce::BinaryTextColumns(r);
  if (binary_columns && (*binary_columns % 2 != 0 || *binary_columns > sauce::kMaxBinaryTextColumns)) std::abort();
  if (const auto date = sauce::DecodeDate(r.date); date && (date->month > 12 || date->day > 31)) std::abort();
  for (size_t i = 0; i < 4; ++i) sauce::TypeInfoMeaning(r.data_type, r.file_type, i);
  sauce::DataTypeName(r.data_type);
  sauce::FileTypeName(r.data_type, r.file_type);
  sauce::LetterSpacingText(sauce::DecodeFlags(r.flags).letter_spacing);
  sauce::AspectText(sauce::DecodeFlags(r.flags).aspect);
  sauce::ChooseFont(sauce::FontName(r));
  const std::vector<sauce::Line> described = sauce::Describe(r, lines);
  if (described.size() != 15 + lines.size()) std::abort();

  const sauce::SauceRecord made = sauce::BinaryTextRecord(binary_columns.value_or(80), sauce::FileSize(r), r, "");
  const auto back = sauce::ReadSauceRecord({reinterpret_cast<const uint8_t*>(&made), sizeof made});
  if (!back || sauce::BinaryTextColumns(*back) != binary_columns.value_or(80) || back->title != r.title ||
      sauce::FileSize(*back) != sauce::FileSize(r)) {
    std::abort();
  }
  return 0;
}
