/*
 * Checks that a press fills the type-ahead unless a hook is installed, which then gets the press
 * and release codes instead, while the data port shows the latest code either way.
 */
#include "platform/keyboard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

TEST(Keyboard, MakesFillTheTypeAheadAndTheDataPort) {
  Keyboard k;
  k.Make(scan::kUp, 0);
  k.Make(0x1E, 'a');
  EXPECT_EQ(k.DataPort(), 0x1E);
  k.Break(0x1E);
  // A release code is the press code with bit 7 set: 0x1E | 0x80 = 0x9E.
  EXPECT_EQ(k.DataPort(), 0x9E);
  EXPECT_EQ(k.TakeKey(), (KeyPair{0, scan::kUp}));
  EXPECT_EQ(k.TakeKey(), (KeyPair{'a', 0x1E}));
  EXPECT_FALSE(k.TakeKey());
}

TEST(Keyboard, HookTakesEveryCodeAndTheBufferNone) {
  Keyboard k;
  std::vector<uint8_t> codes;
  k.InstallHook([&](uint8_t code) { codes.push_back(code); });
  k.Make(scan::kEnter, 13);
  k.Break(scan::kEnter);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1C, 0x9C}));
  EXPECT_FALSE(k.KeyWaiting());
  EXPECT_EQ(k.DataPort(), 0x9C);
  k.RemoveHook();
  k.Make(scan::kEsc, 27);
  EXPECT_TRUE(k.KeyWaiting());
}

TEST(Keyboard, BreakIsTakenOnce) {
  Keyboard k;
  k.SignalBreak();
  EXPECT_TRUE(k.TakeBreak());
  EXPECT_FALSE(k.TakeBreak());
}

}  // namespace
}  // namespace platform
