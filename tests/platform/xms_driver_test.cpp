/*
 * Checks that blocks are handed out in kilobytes from a fixed total, and that a move either copies
 * its whole length or leaves the target untouched. Handle 0 means failure when Allocate returns
 * it, and a plain memory address when a move names it.
 */
#include "platform/xms_driver.hpp"

#include <gtest/gtest.h>

#include <array>

namespace platform {
namespace {

TEST(XmsDriver, AllocatesWithinItsFreeMemory) {
  XmsDriver driver(5000);
  const uint16_t a = driver.Allocate(4048);
  EXPECT_NE(a, 0);
  EXPECT_EQ(driver.Allocate(4048), 0);  // 952 KB left
  EXPECT_TRUE(driver.Free(a));
  EXPECT_FALSE(driver.Free(a));
  EXPECT_FALSE(driver.Free(0));
  // Succeeds only if Free gave the 4048 KB back.
  EXPECT_NE(driver.Allocate(4048), 0);
}

TEST(XmsDriver, MovesAreCheckedAndCopyNothingWhenRefused) {
  XmsDriver driver;
  const uint16_t h = driver.Allocate(4048);
  std::array<uint8_t, 5000> bytes{};
  bytes.fill(0xAB);
  const auto from = reinterpret_cast<uintptr_t>(bytes.data());
  // 4,848 bytes past the end of the block.
  EXPECT_FALSE(driver.MoveBlock({5000, 0, from, h, 4145000}));
  // The block has 4048 * 1024 = 4,145,152 bytes, so the first 152 would have fitted; not even
  // those are written.
  EXPECT_EQ((*driver.Block(h))[4145000], 0);
  EXPECT_FALSE(driver.MoveBlock({3, 0, from, h, 0}));   // odd length
  EXPECT_FALSE(driver.MoveBlock({2, 0, from, 99, 0}));  // no such handle
  // Odd offsets are fine.
  EXPECT_TRUE(driver.MoveBlock({2, 0, from, h, 1}));
  EXPECT_EQ((*driver.Block(h))[0], 0);
  EXPECT_EQ((*driver.Block(h))[1], 0xAB);
  EXPECT_EQ((*driver.Block(h))[2], 0xAB);
  EXPECT_EQ((*driver.Block(h))[3], 0);
  std::array<uint8_t, 4> back{};
  EXPECT_TRUE(driver.MoveBlock({4, h, 0, 0, reinterpret_cast<uintptr_t>(back.data())}));
  EXPECT_EQ(back, (std::array<uint8_t, 4>{0, 0xAB, 0xAB, 0}));
}

}  // namespace
}  // namespace platform
