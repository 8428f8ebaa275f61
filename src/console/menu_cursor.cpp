/*
 * Turns an Up or Down key into a bounded step, noting the item left so that the caller can redraw
 * both.
 */
#include "console/menu_cursor.hpp"

#include "console/key_codes.hpp"

namespace menu_cursor {

bool Move(Cursor& cursor, uint8_t key, int first, int last) {
  if (key != key_codes::kUp && key != key_codes::kDown) return false;
  cursor.previous = cursor.current;
  if (key == key_codes::kUp && cursor.current > first) --cursor.current;
  if (key == key_codes::kDown && cursor.current < last) ++cursor.current;
  return true;
}

}  // namespace menu_cursor
