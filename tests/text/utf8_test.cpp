#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace utf8 {
namespace {

TEST(Utf8, DecodesOneSequenceStrictlyAndNeverPastTheEnd) {
  struct Case {
    std::string_view bytes;
    size_t at;
    size_t length;  // 0: not a sequence
    char32_t code_point;
  };
  const Case cases[] = {
      {"\xC3\xA9", 0, 2, 0xE9},
      {"x\xE2\x94\x80y", 1, 3, 0x2500},
      {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
      {"\xE2\x94", 0, 0, 0},  // cut short by the end of the text
      {"\xF0\x9F\x98", 0, 0, 0},
      {"a\xC3", 1, 0, 0},
      {"", 0, 0, 0},
      {"\xE2\x94\x80", 3, 0, 0},  // at the end
      {"\xE2(\x80", 0, 0, 0},     // not a continuation byte
      {"\xC0\xAF", 0, 0, 0},      // overlong
      {"\xE0\x80\xAF", 0, 0, 0},
      {"\xF0\x80\x80\xAF", 0, 0, 0},
      {"\xED\xA0\x80", 0, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0, 0},  // beyond U+10FFFF
      {"\x80", 0, 0, 0},              // a lone continuation byte
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(Decode(c.bytes, c.at, cp), c.length) << testing::PrintToString(std::string(c.bytes)) << " at " << c.at;
    EXPECT_EQ(cp, c.code_point) << testing::PrintToString(std::string(c.bytes));
  }
  // A view that ends inside a longer buffer: the bytes beyond it are not read.
  const char buffer[] = "\xE2\x94\x80";
  char32_t cp = 0;
  EXPECT_EQ(Decode(std::string_view(buffer, 2), 0, cp), 0U);
}

TEST(Utf8, ValidityAndEncoding) {
  EXPECT_TRUE(IsValid(""));
  EXPECT_TRUE(IsValid("caf\xC3\xA9 \xE2\x94\x80"));
  EXPECT_FALSE(IsValid("caf\xE9"));
  EXPECT_FALSE(IsValid("ok\xE2\x94"));
  for (const char32_t cp : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0x2500},
                            char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    std::string s;
    Append(s, cp);
    char32_t back = 0;
    EXPECT_EQ(cp < 0x80 ? 1 : Decode(s, 0, back), s.size()) << uint32_t{cp};
    if (cp >= 0x80) {
      EXPECT_EQ(back, cp);
    }
  }
  std::string s;
  Append(s, 0x1F600);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace utf8
