/*
 * Checks how a menu selection moves: Move steps current by one within the inclusive range from
 * first to last, keeps the old position in previous, and returns whether it handled the key.
 */
#include "console/menu_cursor.hpp"

#include <gtest/gtest.h>

#include "console/key_codes.hpp"

namespace menu_cursor {
namespace {

TEST(MenuCursor, UpAndDownStopAtTheEndsAndOtherKeysChangeNothing) {
  struct Case {
    uint8_t key;
    int first, last, from;
    // True for an arrow key even at the end of the range, where current stays put.
    bool taken;
    int current, previous;
  };
  const Case cases[] = {
      {key_codes::kDown, 1, 12, 1, true, 2, 1},    {key_codes::kUp, 1, 12, 5, true, 4, 5},
      {key_codes::kUp, 1, 12, 1, true, 1, 1},  // no wrap: the marker stays, both on the first item
      {key_codes::kDown, 1, 12, 12, true, 12, 12}, {key_codes::kDown, 0, 2, 2, true, 2, 2},
      {key_codes::kUp, 0, 2, 1, true, 0, 1},       {'h', 1, 12, 5, false, 5, 7},  // only the codes 72 and 80 move it
      {key_codes::kEnter, 1, 9, 3, false, 3, 7},   {key_codes::kExtended, 1, 9, 3, false, 3, 7},
  };
  for (const Case& c : cases) {
    // The 7 matches no expected position after an arrow key, so it survives only if Move left
    // previous alone.
    Cursor cursor{c.from, 7};
    EXPECT_EQ(Move(cursor, c.key, c.first, c.last), c.taken) << int(c.key) << " from " << c.from;
    EXPECT_EQ(cursor.current, c.current) << int(c.key) << " from " << c.from;
    EXPECT_EQ(cursor.previous, c.previous) << int(c.key) << " from " << c.from;
  }
}

}  // namespace
}  // namespace menu_cursor
