#include "browser/preview.hpp"

#include <algorithm>
#include <optional>

#include "picture/formats.hpp"
#include "picture/sauce.hpp"

namespace browser {

std::shared_ptr<const picture::Picture> PreviewOf(std::string_view name, std::span<const uint8_t> bytes,
                                                  bool honour_sauce) {
  const formats::Format& format = formats::FormatOf(name, bytes.first(std::min(bytes.size(), formats::kFirstBytes)));
  const std::optional<sauce::SauceRecord> record =
      sauce::ReadSauceRecord(bytes.last(std::min(bytes.size(), sauce::kRecordBytes)));
  const bool by_signature = !format.signature.empty() && bytes.size() >= format.signature.size() &&
                            std::equal(format.signature.begin(), format.signature.end(), bytes.begin(),
                                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  if (!format.shown || !(by_signature || formats::HasArtExtension(name) || record)) return nullptr;
  formats::LoadOptions options;
  // One row more than is kept: an ANSI cursor held at the last row wanted leaves the rows above it whole.
  options.max_rows = kPreviewRows + 1;
  if (honour_sauce) {
    const formats::Honoured honoured = formats::HonouredBy(format, record);
    if (format.kind == formats::Kind::kBin && honoured.columns) {
      options.bin_columns = *honoured.columns;
    } else {
      options.columns = honoured.columns;
    }
    options.blinking = honoured.blinking;
  }
  std::optional<picture::Picture> p = formats::Load(format, bytes, options);
  if (!p || p->columns == 0) return nullptr;
  // Down to the last row written: a cursor that wrapped past the end leaves no empty row at the bottom.
  const int32_t rows = std::min({picture::StoredRows(*p), p->written_rows.value_or(p->rows), kPreviewRows});
  p->rows = rows;
  p->cells.resize(size_t(rows) * p->columns);
  if (!p->colours.empty()) p->colours.resize(p->cells.size());
  p->blinking = p->blinking || options.blinking;
  return std::make_shared<const picture::Picture>(std::move(*p));
}

}  // namespace browser
