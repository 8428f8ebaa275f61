/*
 * Checks the text console on a headless machine: writing with control bytes, wrapping and
 * scrolling, cursor placement, and key reading. Output changes the shared cursor, current
 * attribute and screen memory, so the steps within a test build on one another. A break or a
 * termination signal takes effect inside ReadKey, which then throws ProgramEnd.
 */
#include "console/text_console.hpp"

#include "platform/halt.hpp"
#include "support/headless_machine.hpp"

namespace text_console {
namespace {

class TextConsole : public test_support::HeadlessMachine {};

TEST_F(TextConsole, StartsWithTheAttributeUnderTheCursor) {
  // Byte 1 is the attribute of the first cell. Init drops its bit 7, so 0x9E becomes 0x1E.
  vga().TextMemory()[1] = 0x9E;
  Init();
  EXPECT_EQ(CurrentAttribute(), 0x1E);
}

TEST_F(TextConsole, ControlBytesWrapAndScroll) {
  SetCurrentAttribute(0x1F);
  // Backspace only moves the cursor, so X replaces c; the carriage return then lets Z replace a
  // and leaves the cursor at column 2.
  WriteText("abc\bX\rZ");
  EXPECT_EQ(Row(1), "ZbX");
  EXPECT_EQ(CursorColumn(), 2);
  WriteText("\b\b\b\bQ");  // never left of column 1
  EXPECT_EQ(Row(1), "QbX");

  SetCursor(80, 1);
  WriteChar('E');  // the 80th column wraps at once
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);

  EXPECT_EQ(Row(1), "QbX" + std::string(76, ' ') + "E");
  SetCursor(1, 25);
  WriteText("last\n");
  EXPECT_EQ(Row(24), "last");
  EXPECT_EQ(Row(1), "");                // the first row scrolled away
  EXPECT_EQ(AttributeAt(1, 25), 0x1F);  // the new row is blank in the current attribute
  // Columns 81 and 0 are out of range, so both calls are ignored and the cursor stays on row 25.
  SetCursor(81, 1);
  SetCursor(0, 3);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(TextConsole, ExtendedKeysReadAsZeroThenScanCode) {
  display().PressScan(platform::scan::kF10);
  display().PressChar('a');
  EXPECT_EQ(ReadKey(), 0);
  // The scan code is still owed after the 0, so a key counts as waiting.
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0x44);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
}

// What one machine's console was left with never reaches the next one.
TEST_F(TextConsole, AFreshMachineHasNoHalfReadKeyAndTheStandardAttribute) {
  display().PressScan(platform::scan::kF10);
  SetCurrentAttribute(0x4E);
  // Leaves the scan code half unread, which Install must discard.
  EXPECT_EQ(ReadKey(), 0);
  Install(platform::XmsDriver::kDefaultFreeKb);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(CurrentAttribute(), 0x07);
}

TEST_F(TextConsole, CtrlBreakEmptiesTheTypeAheadWritesCaretCAndEnds) {
  display().PressChar('x');
  // The x came before the break and is still delivered; the next read meets the break, and the y
  // behind it is thrown away.
  display().CtrlBreak();
  display().PressChar('y');
  EXPECT_EQ(ReadKey(), 'x');
  try {
    ReadKey();
    FAIL() << "no end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  EXPECT_EQ(Row(1), "^C");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_FALSE(machine().keyboard.KeyWaiting());
}

TEST_F(TextConsole, TerminationSignalsEndAtTheNextKeyRead) {
  display().RaiseSignal(SIGTERM);
  try {
    ReadKey();
    FAIL() << "no end";
  } catch (const platform::ProgramEnd& end) {
    // 128 plus the signal number is the usual shell convention for a program ended by a signal.
    EXPECT_EQ(end.exit_code, 128 + SIGTERM);
  }
}

}  // namespace
}  // namespace text_console
