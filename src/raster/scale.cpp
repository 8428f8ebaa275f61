/*
 * Widens pixel rows by whole factors and maps stretched output rows back to source rows in integer
 * arithmetic. OutputRows gives the row count and SourceRow the row to show for each, so both need
 * the same stretch and source height.
 */
#include "raster/scale.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace scale {

namespace {

// A run of a few bytes filled one at a time becomes a call to memset for each pixel; a fixed factor is one
// store of a word.
template <uint32_t kFactor>
void WidenBy(std::span<const uint8_t> in, uint8_t* to) {
  static_assert(kFactor <= sizeof(uint64_t));
  for (uint8_t pixel : in) {
    const uint64_t word = pixel * uint64_t{0x0101010101010101};
    // The word's eight bytes are equal, so its first kFactor bytes are right in either byte order.
    std::memcpy(to, &word, kFactor);
    to += kFactor;
  }
}

}  // namespace

void WidenRow(std::span<const uint8_t> in, uint32_t factor, std::span<uint8_t> out) {
  switch (factor) {
    case 1: std::copy(in.begin(), in.end(), out.begin()); return;
    case 2: return WidenBy<2>(in, out.data());
    case 3: return WidenBy<3>(in, out.data());
    case 4: return WidenBy<4>(in, out.data());
    case 5: return WidenBy<5>(in, out.data());
    case 6: return WidenBy<6>(in, out.data());
    case 7: return WidenBy<7>(in, out.data());
    case 8: return WidenBy<8>(in, out.data());
    default: break;
  }
  auto to = out.begin();
  for (uint8_t pixel : in) to = std::fill_n(to, factor, pixel);
}

RowStretch ByFactor(uint32_t factor) { return {factor, 1}; }

RowStretch Aspect(int char_width_dots) { return char_width_dots == 9 ? RowStretch{27, 20} : RowStretch{6, 5}; }

RowStretch Combine(RowStretch a, RowStretch b) {
  RowStretch both{a.num * b.num, a.den * b.den};
  // Keeps the terms small: factor 4 with 27/20 gives 108/20, stored as 27/5.
  uint64_t common = std::gcd(both.num, both.den);
  return {both.num / common, both.den / common};
}

uint32_t OutputRows(uint32_t source_rows, RowStretch stretch) {
  if (source_rows == 0) return 0;
  // Doubling both sides adds the half in integers: 400 rows at 27/20 give 21620 / 40 = 540.
  uint64_t rows = (2 * uint64_t{source_rows} * stretch.num + stretch.den) / (2 * stretch.den);
  return static_cast<uint32_t>(std::max<uint64_t>(rows, 1));
}

uint32_t SourceRow(uint32_t out_row, uint32_t source_rows, RowStretch stretch) {
  // Output row 539 at 27/20 gives 21580 / 54 = 399. source_rows must not be 0, or the limit wraps
  // round.
  uint64_t row = (2 * uint64_t{out_row} + 1) * stretch.den / (2 * stretch.num);
  return static_cast<uint32_t>(std::min<uint64_t>(row, source_rows - 1));
}

}  // namespace scale
