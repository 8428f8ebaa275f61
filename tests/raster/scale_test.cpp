#include "raster/scale.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Scale, WidenRowRepeatsEachPixel) {
  const std::vector<uint8_t> in = {1, 2, 3};
  const struct {
    uint32_t factor;
    std::vector<uint8_t> out;
  } cases[] = {
      {1, {1, 2, 3}},
      {2, {1, 1, 2, 2, 3, 3}},
      {3, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(in.size() * c.factor, 0xEE);
    scale::WidenRow(in, c.factor, out);
    EXPECT_EQ(out, c.out) << c.factor;
  }
}

// Each factor has its own path up to 8, the most --scale takes; 9 and over share one.
TEST(Scale, WidenRowForEveryFactorFills) {
  std::vector<uint8_t> in(37);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t factor = 1; factor <= 10; ++factor) {
    std::vector<uint8_t> expected;
    for (uint8_t pixel : in) expected.insert(expected.end(), factor, pixel);
    expected.push_back(0xEE);
    std::vector<uint8_t> out(in.size() * factor + 1, 0xEE);  // the byte after the row stays as it was
    scale::WidenRow(in, factor, std::span(out).first(in.size() * factor));
    EXPECT_EQ(out, expected) << factor;
  }
}

TEST(Scale, WholeFactorRepeatsEachRow) {
  for (uint32_t factor : {2u, 3u}) {
    scale::RowStretch stretch = scale::ByFactor(factor);
    ASSERT_EQ(scale::OutputRows(5, stretch), 5 * factor);
    for (uint32_t y = 0; y < 5 * factor; ++y) EXPECT_EQ(scale::SourceRow(y, 5, stretch), y / factor) << y;
  }
}

// Every source row shows, in order, the stretch's whole part of times or once more; `more` of them once more.
void ExpectEvenStretch(uint32_t source_rows, scale::RowStretch stretch, uint32_t out_rows, uint32_t more) {
  ASSERT_EQ(scale::OutputRows(source_rows, stretch), out_rows);
  std::vector<uint32_t> shown(source_rows);
  uint32_t previous = 0;
  for (uint32_t y = 0; y < out_rows; ++y) {
    uint32_t row = scale::SourceRow(y, source_rows, stretch);
    ASSERT_LT(row, source_rows);
    ASSERT_GE(row, previous);
    previous = row;
    ++shown[row];
  }
  const uint64_t least = stretch.num / stretch.den;
  uint32_t above = 0;
  for (uint32_t count : shown) {
    ASSERT_TRUE(count == least || count == least + 1) << count;
    above += count == least + 1;
  }
  EXPECT_EQ(above, more);
}

TEST(Scale, AspectStretchesTheScreenAsACrtDid) {
  ExpectEvenStretch(400, scale::Aspect(9), 540, 140);
  ExpectEvenStretch(400, scale::Aspect(8), 480, 80);
  // The doubled rows are spread out, not bunched: 1.35 doubles 7 rows in each 20, 1.2 one in each 5.
  EXPECT_EQ(scale::SourceRow(0, 400, scale::Aspect(9)), 0u);
  EXPECT_EQ(scale::SourceRow(1, 400, scale::Aspect(9)), 1u);
  EXPECT_EQ(scale::SourceRow(2, 400, scale::Aspect(9)), 1u);
  EXPECT_EQ(scale::SourceRow(26, 400, scale::Aspect(9)), 19u);
  EXPECT_EQ(scale::SourceRow(27, 400, scale::Aspect(9)), 20u);
  EXPECT_EQ(scale::SourceRow(539, 400, scale::Aspect(9)), 399u);
  EXPECT_EQ(scale::SourceRow(479, 400, scale::Aspect(8)), 399u);
}

TEST(Scale, OutputHeightRoundsToTheNearestRow) {
  const struct {
    uint32_t source_rows;
    int dots;
    uint32_t out_rows;
  } cases[] = {
      {1, 9, 1},    // 1.35
      {2, 9, 3},    // 2.7
      {10, 9, 14},  // 13.5: a half rounds up
      {25, 9, 34},  // 33.75
      {3, 8, 4},    // 3.6
      {12, 8, 14},  // 14.4
      {2000, 9, 2700},
  };
  for (const auto& c : cases) {
    scale::RowStretch stretch = scale::Aspect(c.dots);
    EXPECT_EQ(scale::OutputRows(c.source_rows, stretch), c.out_rows) << c.source_rows << " rows, " << c.dots;
    // The last output row still lands on the picture.
    EXPECT_EQ(scale::SourceRow(c.out_rows - 1, c.source_rows, stretch), c.source_rows - 1);
  }
  EXPECT_EQ(scale::OutputRows(0, scale::Aspect(9)), 0u);
}

TEST(Scale, FactorAndAspectTogether) {
  scale::RowStretch both = scale::Combine(scale::ByFactor(2), scale::Aspect(9));
  ExpectEvenStretch(400, both, 1080, 280);
  EXPECT_EQ(scale::SourceRow(0, 400, both), 0u);
  EXPECT_EQ(scale::SourceRow(1079, 400, both), 399u);
}

}  // namespace
