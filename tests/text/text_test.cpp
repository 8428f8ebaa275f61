#include "text/text.hpp"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Text, IntToStrPadRightStrToInt) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(int64_t{3} << 31), "6442450944");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
  EXPECT_EQ(PadRight("", 0), "");
  EXPECT_EQ(StrToInt("7"), 7);
  EXPECT_EQ(StrToInt("-12"), -12);
  EXPECT_EQ(StrToInt("x"), 0);
}

TEST(Text, ShownNameTakesUtf8AsGlyphsAndAnythingElseByteForByte) {
  struct Case {
    const char* name;
    const char* shown;
  };
  for (const Case c : {Case{"A.ANS", "A.ANS"}, Case{"\xC3\xA9t\xC3\xA9.ans", "\x82t\x82.ans"},  // é is 82h
                       Case{"\xE2\x94\x80\xE2\x82\xAC", "\xC4?"},  // ─, then € which has no glyph
                       Case{"\xE9t\xE9", "\xE9t\xE9"},             // not UTF-8: the bytes themselves
                       Case{"ok\xE2\x94", "ok\xE2\x94"}}) {        // cut short at the end
    EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace text
