/*
 * Turns headerless cell data into a picture: the SAUCE tail is taken off, what remains is counted
 * in whole rows, and the cells are copied out or, when the caller already holds them in a vector,
 * kept in that vector. Both ways share one count, so they agree on the height.
 */
#include "picture/bin.hpp"

#include <algorithm>
#include <cstring>

#include "picture/sauce.hpp"

namespace bin {

namespace {

int32_t WholeRows(uint64_t bytes, uint16_t columns, int32_t max_rows) {
  // Compared in 64 bits before narrowing, so a huge length cannot overflow; at 80 columns, 500
  // bytes give 3 rows.
  return static_cast<int32_t>(std::min<uint64_t>(bytes / RowBytes(columns), uint64_t(std::max(max_rows, 0))));
}

}  // namespace

std::span<const uint8_t> WithoutSauce(std::span<const uint8_t> file) {
  const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(file);
  if (!record) return file;
  const uint64_t block = sauce::CommentBlockDistance(record->comments);
  // A comment count that reaches past the file's start, or finds no id there, costs only the
  // record.
  if (record->comments != 0 && block <= file.size()) {
    const std::span<const uint8_t> start =
        file.subspan(file.size() - static_cast<size_t>(block), sauce::kCommentIdBytes);
    if (std::memcmp(start.data(), sauce::kCommentId.data(), sauce::kCommentIdBytes) == 0) {
      return file.first(file.size() - static_cast<size_t>(block));
    }
  }
  return file.first(file.size() - sauce::kRecordBytes);
}

picture::Picture LoadBin(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows) {
  picture::Picture p;
  p.columns = columns;
  if (columns == 0) return p;
  p.rows = WholeRows(WithoutSauce(bytes).size(), columns, max_rows);
  p.cells.resize(size_t(p.rows) * columns);
  if (!p.cells.empty()) std::memcpy(p.cells.data(), bytes.data(), p.cells.size() * sizeof(picture::Cell));
  return p;
}

picture::Picture AdoptBin(std::vector<picture::Cell> cells, uint64_t bytes, uint16_t columns, int32_t max_rows) {
  picture::Picture p;
  p.columns = columns;
  if (columns == 0) return p;
  const auto held = static_cast<size_t>(std::min<uint64_t>(bytes, uint64_t{cells.size()} * sizeof(picture::Cell)));
  const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(cells.data()), held);
  p.rows = WholeRows(WithoutSauce(file).size(), columns, max_rows);
  cells.resize(size_t(p.rows) * columns);
  p.cells = std::move(cells);
  return p;
}

}  // namespace bin
