// The BIN loader, through the format table, with a random width and row limit: only whole rows before a
// SAUCE record and its comments, never more than the limit, every cell the file's bytes as they are. The first two bytes pick the width (80 to 999)
// and the third the row limit; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/bin.hpp"
#include "picture/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto columns = static_cast<uint16_t>(bin::kMinColumns + (data[0] << 8 | data[1]) % (bin::kMaxColumns - 79));
  const formats::LoadOptions options{columns, 1 + data[2] % 64};
  const std::span<const uint8_t> file(data + 3, size - 3);
  const formats::Format& format = formats::FormatOf("pic.bin");
  if (format.kind != formats::Kind::kBin) std::abort();
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  if (!p) std::abort();
  const size_t whole_rows = bin::WithoutSauce(file).size() / bin::RowBytes(columns);
  if (whole_rows > file.size() / bin::RowBytes(columns)) std::abort();
  if (p->columns != columns || p->rows != static_cast<int32_t>(std::min<size_t>(whole_rows, options.max_rows))) {
    std::abort();
  }
  const std::span<const uint8_t> cells = picture::CellBytes(*p, p->rows);
  if (cells.size() != size_t(p->rows) * bin::RowBytes(columns) || picture::StoredRows(*p) != p->rows) std::abort();
  if (!cells.empty() && std::memcmp(cells.data(), file.data(), cells.size()) != 0) std::abort();
  return 0;
}
