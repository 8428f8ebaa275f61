// The SAUCE reader on any end of a file: it finds a record exactly when the last 128 bytes begin with
// "SAUCE", then holds those bytes as they are, and takes the comment block from where the count says. Every
// field's decoding stays in its range, and a BinaryText record made from the one found reads back. The writer,
// over the same bytes taken as a file of each format: the data kept byte for byte, one 1Ah, the record after it
// with the data's size, read back; written twice it is the same file, and taking the record away leaves the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "picture/formats.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_writer.hpp"

namespace {

void CheckWriter(std::span<const uint8_t> file, const std::optional<sauce::Sauce>& found,
                 const std::vector<std::string>& lines) {
  const sauce::SauceRecord record = found ? found->record : sauce::SauceRecord{};
  for (const formats::Format& format : formats::Formats()) {
    const sauce::Parts parts = sauce::PartsOf(file, format.kind);
    if (parts.data_bytes > file.size()) std::abort();
    const std::vector<uint8_t> written = sauce::WithRecord(file, format.kind, record, lines);
    const size_t block = lines.empty() ? 0 : sauce::kCommentIdBytes + lines.size() * sauce::kCommentLineBytes;
    if (written.size() != parts.data_bytes + 1 + block + sauce::kRecordBytes) std::abort();
    if (!std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(parts.data_bytes), written.begin())) {
      std::abort();
    }
    if (written[parts.data_bytes] != sauce::kEndOfFile) std::abort();
    const std::optional<sauce::SauceRecord> back = sauce::ReadSauceRecord(written);
    if (!back || sauce::FileSize(*back) != parts.data_bytes || back->comments != lines.size() ||
        back->title != record.title) {
      std::abort();
    }
    if (sauce::CommentLines(written, *back) != lines) std::abort();
    if (sauce::WithRecord(written, format.kind, record, lines) != written) std::abort();
    const std::vector<uint8_t> data = sauce::WithoutRecord(written, format.kind);
    if (data.size() != parts.data_bytes || !std::equal(data.begin(), data.end(), file.begin())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> tail(data, size);
  const std::optional<sauce::Sauce> found = sauce::ReadSauce(tail);
  const bool expected = size >= sauce::kRecordBytes && std::memcmp(data + size - sauce::kRecordBytes, "SAUCE", 5) == 0;
  if (found.has_value() != expected) std::abort();
  if (!found) {
    CheckWriter(tail, found, {});
    return 0;
  }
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

  CheckWriter(tail, found, lines);

  const sauce::SauceRecord made = sauce::BinaryTextRecord(binary_columns.value_or(80), sauce::FileSize(r), r, "");
  const auto back = sauce::ReadSauceRecord({reinterpret_cast<const uint8_t*>(&made), sizeof made});
  if (!back || sauce::BinaryTextColumns(*back) != binary_columns.value_or(80) || back->title != r.title ||
      sauce::FileSize(*back) != sauce::FileSize(r)) {
    std::abort();
  }
  return 0;
}
