/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * made from it, with chosen pairs and loops over the byte range.
 */
#include "text/cp437.hpp"

#include <gtest/gtest.h>

namespace cp437 {
namespace {

TEST(Cp437, ControlBytesHaveGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  for (const Case c : {Case{0x01, U'☺'}, Case{0x07, U'•'}, Case{0x0A, U'◙'}, Case{0x0D, U'♪'}, Case{0x1B, U'←'},
                       Case{0x7F, U'⌂'}, Case{0xB0, U'░'}, Case{0xC4, U'─'}, Case{0xDB, U'█'}, Case{0xFF, 0x00A0}}) {
    EXPECT_EQ(ToUnicode(c.byte), c.glyph) << int(c.byte);
  }
  for (int b = 0; b < 256; ++b) {
    const char32_t g = ToUnicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || g == 0x7F || (g >= 0x80 && g < 0xA0)) << "byte " << b << " maps to a control";
  }
}

TEST(Cp437, EveryGlyphButTheBlankMapsBack) {
  // Byte 0 stays out of the round trip; a space has to come back as 20h.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(FromUnicode(ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(FromUnicode(U' '), 0x20);
  EXPECT_EQ(FromUnicode(U'€'), std::nullopt);
}

TEST(Cp437, Utf8) {
  std::string s;
  AppendUtf8(s, 'A');
  // One byte in, three out: U+2554 is E2 95 94 in UTF-8.
  AppendUtf8(s, 0xC9);  // ╔
  AppendUtf8(s, 0x01);  // ☺
  EXPECT_EQ(s, "A\u2554\u263A");
}

}  // namespace
}  // namespace cp437
