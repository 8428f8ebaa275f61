#pragma once
// One line of text typed or changed in a field on the screen. Enter returns the edited text, Esc the
// initial text (the field keeps showing the edit).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace line_editor {

// The longest text a field can hold, whatever its width on screen.
inline constexpr size_t kTextCapacity = 255;

// `maximum` is the field's width for typing; `capacity` bounds the text itself (overwrite mode at the end
// of a text longer than the width still appends, up to the capacity).
std::string EditLine(int column, int row, uint8_t attribute, size_t maximum, std::string_view initial,
                     size_t capacity = kTextCapacity);

// How a field's edit ended: the key, Enter, Esc or one of the extended keys asked for (its scan code), and
// the text then: the edited one, or the initial one after Esc.
struct Ending {
  std::string text;
  uint8_t key = 0;
};
// EditLine, ended also by the extended keys whose scan codes `ending_keys` holds, for a screen of several
// fields that moves between them.
Ending EditField(int column, int row, uint8_t attribute, size_t maximum, std::string_view initial,
                 std::span<const uint8_t> ending_keys, size_t capacity = kTextCapacity);

// Writes the text's bytes into the cells from (column, row) on, in the attribute; no clipping at the row's
// end, no cursor move.
void DrawField(int column, int row, uint8_t attribute, std::string_view text);

}  // namespace line_editor
