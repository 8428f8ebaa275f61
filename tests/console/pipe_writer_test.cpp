/*
 * Checks a writer that prints text with embedded colour codes: a bar and the two characters after
 * it change the current attribute or break the line instead of being shown. The tests compare the
 * visible row, the attributes of its cells and the attribute left behind for later output.
 * ReadNumber, which turns text into a number, is also tested by itself, including malformed and
 * overflowing input.
 */
#include "console/pipe_writer.hpp"

#include "console/text_console.hpp"
#include "support/headless_machine.hpp"

namespace pipe_writer {
namespace {

class PipeWriter : public test_support::HeadlessMachine {};

TEST_F(PipeWriter, CodesAsTheScreenShowsThem) {
  struct Case {
    const char* message;
    uint8_t attribute_before;
    const char* text;        // what row 1 shows
    const char* attributes;  // of its first cells
    uint8_t attribute_after;
  };
  // A code takes exactly two characters, so "|1580" sets foreground 15 and then prints "80". A
  // foreground code keeps the background: 0x1E becomes 0x17 after "|07". A background code uses
  // only the low three bits of its digit, so 9 gives background 1.
  const Case cases[] = {
      {"", 0x1E, "", "07", 0x1E},
      {"|07", 0x1E, "", "07", 0x17},
      {"|1580|08_", 0x07, "80_", "0F 0F 08", 0x08},
      {"|B0   ", 0x47, "", "07 07 07", 0x07},
      {"|B9x", 0x07, "x", "17", 0x17},
      {"| 7a", 0x00, "a", "07", 0x07},
      {"|7 a", 0x07, "a", "00", 0x00},
      {"|7xa", 0x07, "a", "00", 0x00},
      {"|42b", 0x0E, "b", "0E", 0x0E},  // 16 and more: nothing changes
      {"||0a", 0x07, "a", "00", 0x00},  // the two bars and "0" are a code reading 0
      {"|$Ax", 0x07, "x", "0A", 0x0A},
      {"|-1x", 0x07, "x", "8F", 0x8F},        // low byte of -1: foreground 15 with bit 7
      {"|14ab|", 0x07, "ab", "0E 0E", 0x00},  // a trailing bar reads as 0
      {"ab|1", 0x07, "ab", "07 07", 0x01},
      {"x|B", 0x47, "x", "47", 0x07},
  };
  for (const Case& c : cases) {
    // Blanks the screen in attribute 07, which is what the cases that print nothing expect to find
    // in the first cell.
    vga().SetTextMode();
    text_console::SetCursor(1, 1);
    text_console::SetCurrentAttribute(c.attribute_before);
    WritePipe(c.message);
    EXPECT_EQ(Row(1), c.text) << c.message;
    // Each cell takes two hex digits and a separator, the last one without it: "0F 0F 08" is (8 +
    // 1) / 3 = 3 cells.
    const int n = std::max<int>(1, static_cast<int>(std::string(c.attributes).size() + 1) / 3);
    EXPECT_EQ(Attributes(1, 1, n), c.attributes) << c.message;
    EXPECT_EQ(text_console::CurrentAttribute(), c.attribute_after) << c.message;
  }
}

TEST_F(PipeWriter, LineBreakKeepsColoursAndBrightBackgroundRules) {
  text_console::SetCurrentAttribute(0x07);
  WritePipe("|08-- |07done..|CRnext");
  EXPECT_EQ(Row(1), "-- done..");
  EXPECT_EQ(Row(2), "next");
  EXPECT_EQ(Attributes(1, 1, 4), "08 08 08 07");
  EXPECT_EQ(AttributeAt(1, 2), 0x07);

  // A foreground code clears bit 7; a background code keeps it.
  text_console::SetCurrentAttribute(0xF0);
  // 0xF0 keeps bit 7 and foreground 0 and takes background 2: 0x80 + 0x20 = 0xA0. The foreground
  // code below then drops bit 7, giving 0x24.
  WritePipe("|B2");
  EXPECT_EQ(text_console::CurrentAttribute(), 0xA0);
  WritePipe("|04");
  EXPECT_EQ(text_console::CurrentAttribute(), 0x24);
}

TEST(PipeNumbers, ReadLikeTheStandardConversion) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks, a sign and $ for hexadecimal are accepted; a trailing blank, a stray character
  // or a lack of digits makes the whole result 0.
  for (const Case c : {Case{"07", 7}, Case{" 7", 7}, Case{"7 ", 0}, Case{"", 0}, Case{" ", 0}, Case{"+5", 5},
                       Case{"-1", -1}, Case{"$f", 15}, Case{"$", 0}, Case{"1a", 0}, Case{"-", 0}}) {
    EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(PipeNumbers, ALongRunOfDigitsWrapsAt32Bits) {
  struct Case {
    const char* text;
    int value;
  };
  // The value is kept modulo 2 to the 32nd: 99999999999 minus 23 times 4294967296 is 1215752191.
  // The 40-digit number gives 1 because 10 to the 39th is a multiple of 4294967296. A bad
  // character still yields 0 after any number of digits.
  for (const Case c : {Case{"2147483647", 2147483647}, Case{"2147483648", -2147483647 - 1},
                       Case{"-2147483648", -2147483647 - 1}, Case{"4294967296", 0}, Case{"99999999999", 1215752191},
                       Case{"$FFFFFFFF", -1}, Case{"-$80000000", -2147483647 - 1},
                       Case{"1000000000000000000000000000000000000001", 1}, Case{"12345678901234567890x", 0}}) {
    EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace pipe_writer
