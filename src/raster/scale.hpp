#pragma once
// Pixel-row transforms for picture output, nearest neighbour only so that cells stay sharp: a row widened by
// a whole factor, and which source row each output row shows when rows are stretched.
#include <cstdint>
#include <span>

namespace scale {

// Output rows per source row, as a fraction: num / den.
struct RowStretch {
  uint64_t num = 1;
  uint64_t den = 1;
};

// `out` holds in.size() * factor pixels: each input pixel `factor` times.
void WidenRow(std::span<const uint8_t> in, uint32_t factor, std::span<uint8_t> out);

// Each row `factor` times.
RowStretch ByFactor(uint32_t factor);
// The 4:3 CRT's stretch of a 400-line screen: 1.35 for 9-dot characters (720 wide), 1.2 for 8-dot (640 wide).
RowStretch Aspect(int char_width_dots);
// Both at once, as --scale N --aspect: the factor applies to the stretched rows.
RowStretch Combine(RowStretch a, RowStretch b);

// source_rows * num / den, rounded to the nearest row (a half rounds up), and at least 1 for a non-empty source.
uint32_t OutputRows(uint32_t source_rows, RowStretch stretch);
// The source row whose span holds the centre of output row `out_row`: floor((out_row + 0.5) * den / num),
// kept below source_rows.
uint32_t SourceRow(uint32_t out_row, uint32_t source_rows, RowStretch stretch);

}  // namespace scale
