#include "console/line_editor.hpp"

#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "platform/keyboard.hpp"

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
  std::string text(initial);
  size_t position = text.size();
  bool insert = true;
  screen_services::ShowCursor();
  std::string result;
  for (;;) {
    DrawField(column, row, attribute, text + ' ');
    text_console::SetCursor(column + static_cast<int>(position), row);
    const uint8_t key = text_console::ReadKey();
    if (key == 13) {
      result = text;
      break;
    }
    if (key == 27) {
      result = std::string(initial);
      break;
    }
    if (key == 8) {
      if (position > 0) text.erase(--position, 1);
      continue;
    }
    if (key == 0) {
      switch (text_console::ReadKey()) {
        case platform::scan::kHome: position = 0; break;
        case platform::scan::kEnd: position = text.size(); break;
        case platform::scan::kLeft:
          if (position > 0) --position;
          break;
        case platform::scan::kRight:
          if (position < text.size()) ++position;
          break;
        case platform::scan::kInsert: insert = !insert; break;
        case platform::scan::kDelete:
          if (position < text.size()) text.erase(position, 1);
          break;
        default: break;
      }
      continue;
    }
    if (insert) {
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
