#pragma once
// The cursor of an up/down menu: Up and Down move it one item and stop at the first and the last, with no
// wrap-around. The caller draws: the item left dark, then the one under the cursor.
#include <cstdint>

namespace menu_cursor {

struct Cursor {
  int current = 1;
  int previous = 1;  // where the cursor was before the last Up or Down; the same item when it could not move
};

// For Up or Down, `previous` takes `current`, which moves one item within `first` to `last`, and true is
// returned. Any other key changes nothing and gives false.
bool Move(Cursor& cursor, uint8_t key, int first, int last);

}  // namespace menu_cursor
