/*
 * Checks the stored browser screen: its six header bytes, and the digits 0 to 9 on row 3, whose
 * attributes must match the section colours.
 */
#include "screens/browser_screen.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "browser/browser.hpp"

namespace screens {
namespace {

uint8_t CharAt(int column, int row) {
  // Two bytes a cell, columns and rows counted from 1: column 43, row 3 is cell 202, its character
  // at byte 404.
  return BrowserScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2];
}
uint8_t AttributeAt(int column, int row) {
  return BrowserScreen().Cells()[static_cast<size_t>((row - 1) * 80 + column - 1) * 2 + 1];
}

TEST(BrowserScreen, HeaderSaysEightyByTwentyFive) {
  const auto& b = BrowserScreen().bytes;
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{80, 0, 25, 0, 0xA0, 0x0F}));
}

TEST(BrowserScreen, LegendDigitsShowTheSectionColours) {
  for (int k = 0; k <= 9; ++k) {
    EXPECT_EQ(CharAt(43 + 2 * k, 3), '0' + k);
    EXPECT_EQ(AttributeAt(43 + 2 * k, 3), browser::SectionColours()[static_cast<size_t>(k)]) << k;
  }
}

}  // namespace
}  // namespace screens
