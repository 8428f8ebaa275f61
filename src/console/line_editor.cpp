/*
 * Draws text straight into the screen's cells and edits one line in place on top of that.
 * EditField redraws the field, reads a key and changes its own copy of the text until Enter, Esc
 * or one of the caller's ending keys; EditLine is the same without ending keys and drops the key
 * that ended it.
 */
#include "console/line_editor.hpp"

#include <algorithm>

#include "console/key_codes.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"

namespace line_editor {

void DrawField(int column, int row, uint8_t attribute, std::string_view text) {
  auto screen = text_console::Screen();
  size_t offset = (size_t(row - 1) * platform::kScreenColumns + size_t(column - 1)) * 2;
  for (const char ch : text) {
    if (offset + 1 >= screen.size()) break;
    screen[offset] = static_cast<uint8_t>(ch);
    screen[offset + 1] = attribute;
    offset += 2;
  }
}

std::string EditLine(int column, int row, uint8_t attribute, size_t maximum, std::string_view initial,
                     size_t capacity) {
  return EditField(column, row, attribute, maximum, initial, {}, capacity).text;
}

Ending EditField(int column, int row, uint8_t attribute, size_t maximum, std::string_view initial,
                 std::span<const uint8_t> ending_keys, size_t capacity) {
  std::string text(initial);
  size_t position = text.size();
  bool insert = true;
  screen_services::ShowCursor();
  Ending result;
  for (;;) {
    // The blank wipes the cell a deletion frees; one is enough, as a key removes at most one
    // character.
    DrawField(column, row, attribute, text + ' ');
    text_console::SetCursor(column + static_cast<int>(position), row);
    const uint8_t key = text_console::ReadKey();
    if (key == key_codes::kEnter) {
      result = {text, key};
      break;
    }
    if (key == key_codes::kEsc) {
      result = {std::string(initial), key};
      break;
    }
    if (key == key_codes::kBackspace) {
      if (position > 0) text.erase(--position, 1);
      continue;
    }
    if (key == key_codes::kExtended) {
      const uint8_t scan = text_console::ReadKey();
      // Looked up before the editing keys, so a caller can claim even Home or Left as an ending.
      if (std::find(ending_keys.begin(), ending_keys.end(), scan) != ending_keys.end()) {
        result = {text, scan};
        break;
      }
      switch (scan) {
        case key_codes::kHome: position = 0; break;
        case key_codes::kEnd: position = text.size(); break;
        case key_codes::kLeft:
          if (position > 0) --position;
          break;
        case key_codes::kRight:
          if (position < text.size()) ++position;
          break;
        case key_codes::kInsert: insert = !insert; break;
        case key_codes::kDelete:
          if (position < text.size()) text.erase(position, 1);
          break;
        default: break;
      }
      continue;
    }
    if (insert) {
      // With a maximum of 30, an initial text of 35 stays whole, but nothing can be inserted until
      // six characters are deleted.
      if (text.size() < maximum && text.size() < capacity) text.insert(position++, 1, static_cast<char>(key));
    } else if (position != maximum && (position < text.size() || text.size() < capacity)) {
      if (position == text.size()) text.push_back(' ');
      text[position++] = static_cast<char>(key);
    }
  }
  screen_services::HideCursor();
  return result;
}

}  // namespace line_editor
