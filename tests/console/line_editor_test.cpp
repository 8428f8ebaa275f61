/*
 * Drives the one-line editor with prepared keystrokes on a headless machine and compares the
 * returned text, the drawn cells and the cursor. Keys are built as small lists joined with +,
 * queued on the display by Run, and consumed by EditLine until Enter or Esc. The row is filled
 * with dots beforehand, so the expectations also show which cells the editor left alone. The last
 * test calls DrawField directly to check what happens at the edges of the screen.
 */
#include "console/line_editor.hpp"

#include <vector>

#include "console/text_console.hpp"
#include "platform/keyboard.hpp"
#include "support/headless_machine.hpp"

namespace line_editor {
namespace {

namespace scan = platform::scan;
using Keys = std::vector<platform::KeyPair>;

// Takes a by value and appends to that copy, so the shared key constants stay unchanged when they
// are joined.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Typed text as key pairs with scan code 0. The cast keeps bytes above 127 from being
// sign-extended where char is signed.
Keys T(std::string_view text) {
  Keys keys;
  for (const char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
  return keys;
}
const Keys kEnter{{13, scan::kEnter}};
const Keys kEsc{{27, scan::kEsc}};
const Keys kBackspace{{8, scan::kBackspace}};
// The editing keys carry character 0 and are told apart by scan code alone. That is why the
// letters G, K, O and S, whose character codes equal the scan codes of Home, Left, End and Delete,
// must still arrive as text.
const Keys kHome{{0, scan::kHome}};
const Keys kEnd{{0, scan::kEnd}};
const Keys kLeft{{0, scan::kLeft}};
const Keys kRight{{0, scan::kRight}};
const Keys kInsert{{0, scan::kInsert}};
const Keys kDelete{{0, scan::kDelete}};

constexpr int kColumn = 5;
constexpr int kRow = 3;
constexpr int kShown = 14;  // cells compared, from the field's column on

class LineEditor : public test_support::HeadlessMachine {
 protected:
  // Fills the field's row with dots, so cells the editor never drew stay visible in the expectations.
  void DotTheRow() {
    // Differs from the 0x07 passed to EditLine, so cells drawn by the editor can be told from the
    // dots by attribute too.
    text_console::SetCurrentAttribute(0x1E);
    text_console::SetCursor(1, kRow);
    text_console::WriteText(std::string(80, '.'));
  }
  // All keys are queued before the editor starts, so a sequence has to finish with Enter or Esc;
  // nothing more arrives once EditLine is running.
  std::string Run(std::string_view initial, size_t maximum, size_t capacity, const Keys& keys) {
    for (const platform::KeyPair& k : keys) display().Press(k);
    return EditLine(kColumn, kRow, 0x07, maximum, initial, capacity);
  }
  // Screen columns count from 1 and string positions from 0, hence the minus one.
  std::string Field() { return Row(kRow).substr(kColumn - 1, kShown); }
};

TEST_F(LineEditor, KeysEditTheText) {
  struct Case {
    const char* what;
    std::string initial;
    size_t maximum;
    size_t capacity;
    Keys keys;
    std::string result;
    std::string field;  // kShown cells from the field's column
    int cursor;         // column after the last key
  };
  // The field shows the text plus one blank cell, then the untouched dots: "abc" gives 3 + 1 + 10
  // = 14 cells. The cursor column is 5 plus the position in the text, so the end of "abc" is
  // column 8. Insert mode refuses a character once the length has reached the maximum. Overwrite
  // mode refuses one when the position equals the maximum or the capacity: in "abcdef" with
  // maximum 4, q at position 4 is dropped, while r at position 5 replaces f and leaves the cursor
  // at 5 + 6 = 11.
  const Case cases[] = {
      {"Enter at once", "abc", 10, 255, kEnter, "abc", "abc ..........", 8},
      {"Esc returns the initial text, the field keeps the edit", "abc", 10, 255, T("xy") + kEsc, "abc",
       "abcxy ........", 10},
      {"insert stops at a full field", "", 3, 255, T("1234") + kEnter, "123", "123 ..........", 8},
      {"insert in the middle", "ac", 10, 255, kLeft + T("b") + kEnter, "abc", "abc ..........", 7},
      {"a text as long as the maximum takes nothing", "abcd", 4, 255, T("x") + kEnter, "abcd", "abcd .........", 9},
      {"until a character is deleted", "abcd", 4, 255, kBackspace + T("xy") + kEnter, "abcx", "abcx .........", 9},
      {"a text longer than the maximum takes nothing in insert mode", "abcdef", 4, 255,
       kHome + kDelete + T("x") + kEnter, "bcdef", "bcdef  .......", 5},
      {"Home then Delete, End then Backspace", "abc", 10, 255, kHome + kDelete + kEnd + kBackspace + kEnter, "b",
       "b   ..........", 6},
      {"Backspace at the start and Delete at the end do nothing", "abc", 10, 255,
       kHome + kBackspace + kEnd + kDelete + kEnter, "abc", "abc ..........", 8},
      {"Left and Right stop at the ends", "ab", 10, 255,
       kLeft + kLeft + kLeft + T("x") + kRight + kRight + kRight + T("y") + kEnter, "xaby", "xaby .........", 9},
      {"overwrite replaces and moves right", "abcd", 10, 255, kHome + kInsert + T("xy") + kEnter, "xycd",
       "xycd .........", 7},
      {"overwrite at the end appends", "ab", 10, 255, kInsert + T("xyz") + kEnter, "abxyz", "abxyz ........", 10},
      {"overwrite stops with the cursor at the maximum", "", 3, 255, kInsert + T("wxyz") + kEnter, "wxy",
       "wxy ..........", 8},
      {"Insert twice is insert again", "abc", 10, 255, kHome + kInsert + kInsert + T("x") + kEnter, "xabc",
       "xabc .........", 6},
      {"overwrite past a shorter maximum appends up to the capacity", "abcdef", 4, 8, kInsert + T("xyz") + kEnter,
       "abcdefxy", "abcdefxy .....", 13},
      {"overwrite only stops exactly at the maximum", "abcdef", 4, 8,
       kHome + kInsert + kRight + kRight + kRight + kRight + T("q") + kRight + T("r") + kEnter, "abcder",
       "abcder .......", 11},
      {"overwrite at a full capacity still replaces", "abcdefgh", 4, 8, kInsert + kLeft + T("xy") + kEnter, "abcdefgx",
       "abcdefgx .....", 13},
      {"extended keys other than the editing keys are ignored", "ab", 10, 255,
       Keys{{0, scan::kF1}, {0, scan::kUp}, {0, scan::kDown}, {0, scan::kPageUp}} + T("c") + kEnter, "abc",
       "abc ..........", 8},
      {"the characters sharing an editing key's code are text", "", 10, 255, T("GKOS") + kEnter, "GKOS",
       "GKOS .........", 9},
      {"control bytes are text", "", 10, 255, Keys{{9, scan::kTab}, {1, 0x1E}} + kEnter, "\t\x01", "\t\x01 ...........",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one machine, so the dots must be redrawn or the previous field would show
    // through.
    DotTheRow();
    EXPECT_EQ(Run(c.initial, c.maximum, c.capacity, c.keys), c.result);
    EXPECT_EQ(Field(), c.field);
    EXPECT_EQ(text_console::CursorColumn(), c.cursor);
    EXPECT_EQ(text_console::CursorRow(), kRow);
    // The cursor must be hidden again after the edit, whether Enter or Esc ended it.
    EXPECT_EQ(vga().cursor.shape, text_console::kCursorHidden);
  }
}

TEST_F(LineEditor, FieldIsDrawnInItsAttributeAndNothingElseChanges) {
  DotTheRow();
  EXPECT_EQ(Run("ab", 10, 255, T("c") + kEnter), "abc");
  // Columns 4 to 9: one dot, the three letters with their trailing blank, and one dot again.
  EXPECT_EQ(Attributes(kRow, kColumn - 1, kColumn + 4), "1E 07 07 07 07 1E");
  EXPECT_EQ(text_console::CurrentAttribute(), 0x1E);
  EXPECT_EQ(Row(kRow - 1), "");
  EXPECT_EQ(Row(kRow + 1), "");
}

TEST_F(LineEditor, AWholeTextOfTheLongestLengthNeverGrows) {
  const std::string full(kTextCapacity, 'z');
  // Insert switches to overwrite, where the maximum of 30 stops nothing at this position; it is
  // the capacity that drops the x.
  EXPECT_EQ(Run(full, 30, kTextCapacity, kInsert + T("x") + kEnter), full);
  // Column 5 + 255 is off the screen: the cursor stays where it was.
  EXPECT_EQ(text_console::CursorRow(), 1);
}

TEST_F(LineEditor, DrawFieldRunsOnIntoTheNextRowAndStopsAtTheScreensEnd) {
  // Columns 78 to 80 take "abc", and "de" continues at column 1 of row 2.
  DrawField(78, 1, 0x4F, "abcde");
  EXPECT_EQ(Row(1).substr(77), "abc");
  EXPECT_EQ(Row(2), "de");
  EXPECT_EQ(AttributeAt(2, 2), 0x4F);
  // Only two cells remain on the last row, so z has no place.
  DrawField(79, 25, 0x4F, "xyz");
  EXPECT_EQ(Row(25).substr(78), "xy");
  // The first byte past the visible screen is where z would land if drawing did not stop.
  EXPECT_NE(vga().TextMemory()[platform::kScreenBytes], 'z');
  // DrawField writes its cells without moving the cursor from its starting place.
  EXPECT_EQ(text_console::CursorColumn(), 1);
  EXPECT_EQ(text_console::CursorRow(), 1);
}

}  // namespace
}  // namespace line_editor
