#include "picture/bin.hpp"

#include <algorithm>
#include <cstring>

namespace bin {

namespace {

int32_t WholeRows(uint64_t bytes, uint16_t columns, int32_t max_rows) {
  return static_cast<int32_t>(std::min<uint64_t>(bytes / RowBytes(columns), uint64_t(std::max(max_rows, 0))));
}

}  // namespace

picture::Picture LoadBin(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows) {
  picture::Picture p;
  p.columns = columns;
  if (columns == 0) return p;
  p.rows = WholeRows(bytes.size(), columns, max_rows);
  p.cells.resize(size_t(p.rows) * columns);
  if (!p.cells.empty()) std::memcpy(p.cells.data(), bytes.data(), p.cells.size() * sizeof(picture::Cell));
  return p;
}

picture::Picture AdoptBin(std::vector<picture::Cell> cells, uint64_t bytes, uint16_t columns, int32_t max_rows) {
  picture::Picture p;
  p.columns = columns;
  if (columns == 0) return p;
  p.rows = WholeRows(std::min<uint64_t>(bytes, uint64_t{cells.size()} * sizeof(picture::Cell)), columns, max_rows);
  cells.resize(size_t(p.rows) * columns);
  p.cells = std::move(cells);
  return p;
}

}  // namespace bin
