#include "picture/bin.hpp"

#include <algorithm>
#include <cstring>

namespace bin {

picture::Picture LoadBin(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows) {
  picture::Picture p;
  p.columns = columns;
  if (columns == 0) return p;
  p.rows = static_cast<int32_t>(std::min<uint64_t>(bytes.size() / RowBytes(columns), uint64_t(std::max(max_rows, 0))));
  p.cells.resize(size_t(p.rows) * columns);
  if (!p.cells.empty()) std::memcpy(p.cells.data(), bytes.data(), p.cells.size() * sizeof(picture::Cell));
  return p;
}

}  // namespace bin
