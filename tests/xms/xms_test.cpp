/*
 * Checks the extended memory calls on a headless machine: a block's bounds, its path into text
 * memory, its release, and an allocation that cannot fit.
 */
#include "xms/xms.hpp"

#include <array>

#include "console/text_console.hpp"
#include "support/headless_machine.hpp"

namespace xms {
namespace {

class Xms : public test_support::HeadlessMachine {};

TEST_F(Xms, TheViewBufferTakesItsRangeAndNothingOutside) {
  const uint16_t h = XmsAlloc(kViewBufferKb);
  ASSERT_NE(h, 0);
  std::array<uint8_t, 5000> bytes{};
  bytes.fill(0x5A);
  EXPECT_FALSE(XmsStore(h, 4145000, 5000, bytes.data()));  // 4,848 bytes past the end
  EXPECT_TRUE(XmsStore(h, kViewBufferBytes - 5000, 5000, bytes.data()));
  // Offset 1, length 2 fills bytes 1 and 2 only, so the zeros at 0 and 3 show that neither edge
  // spilled.
  EXPECT_TRUE(XmsStore(h, 1, 2, bytes.data()));
  const std::vector<uint8_t>& block = *machine().xms.Block(h);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0x5A);
  EXPECT_EQ(block[3], 0);
  // A load straight into text memory, as the viewer does.
  EXPECT_TRUE(XmsLoad(h, 0, 4, text_console::Screen().data()));
  // The four bytes 0, 5A, 5A, 0 make two character and attribute pairs, so the characters are 0
  // and 'Z'. The explicit length 2 keeps the leading zero from ending the string.
  EXPECT_EQ(Row(1).substr(0, 2), std::string("\0Z", 2));
  EXPECT_TRUE(XmsFree(h));
  EXPECT_FALSE(XmsFree(h));
}

TEST_F(Xms, NotEnoughFreeMemory) {
  // One KB short: the buffer's 4,145,152 bytes are 4048 KB.
  Install(4047);
  EXPECT_EQ(XmsAlloc(kViewBufferKb), 0);
}

}  // namespace
}  // namespace xms
