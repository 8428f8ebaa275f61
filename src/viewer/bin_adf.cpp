/*
 * Draws a three-item menu and lets the arrow keys move a highlight until a key ends the choice,
 * then gives back the picked row length in bytes. Two items carry that length in the table, while
 * the third carries 0 and sends control on to a typed number. The font and clock calls pass
 * straight through to the text console.
 */
#include "viewer/bin_adf.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "console/key_codes.hpp"
#include "console/line_editor.hpp"
#include "console/menu_cursor.hpp"
#include "console/pipe_writer.hpp"
#include "console/text_console.hpp"
#include "picture/bin.hpp"

namespace bin_adf {
namespace {

struct MenuItem {
  const char* text;
  const char* label;
  uint16_t row_bytes;  // 0: typed
};

constexpr std::array<MenuItem, 3> kMenu = {{
    {"|07  view with |158o_ |07columnz!@! ", "|1580|08_", bin::RowBytes(80)},
    {"|07  view with |1516o |07columnz!@! ", "|15160", bin::RowBytes(160)},
    {"  |07|07enter irregular width!@! ", "|15???", 0},
}};

constexpr int kMenuColumn = 28;
constexpr int kFirstItemRow = 4;
constexpr int kLabelColumn = 38;
constexpr int kLabelRow = 2;

void WriteAt(int column, int row, const std::string& text) {
  text_console::SetCursor(column, row);
  pipe_writer::WritePipe(text);
}

void DrawItem(int item, bool highlighted) {
  WriteAt(kMenuColumn, kFirstItemRow + item, std::string(highlighted ? "|B1" : "|B0") + kMenu[item].text);
}

// Other keys are dropped here, so the cursor code is handed only these four.
uint8_t ReadMenuKey() {
  for (;;) {
    const uint8_t key = text_console::ReadKey();
    if (key == key_codes::kEnter || key == key_codes::kEsc || key == key_codes::kUp || key == key_codes::kDown) {
      return key;
    }
  }
}

}  // namespace

uint16_t AskBinWidth() {
  text_console::ClearScreen();
  WriteAt(10, 1,
          "|08.. |07SO |15i|07 AM TH|15i|07NK|15i|07N, WHY DONT YA JUST |07SELECT THA B|15i|07NARY W|15i|07DTH "
          "|08 ..");
  // The bracket stands at column 36, so a three-character label at column 38 fills 38 to 40 with a
  // blank on each side.
  WriteAt(36, kLabelRow, "|07[     ]");
  for (int item = 0; item < static_cast<int>(kMenu.size()); ++item) DrawItem(item, false);
  menu_cursor::Cursor cursor{0, 0};
  for (;;) {
    // The old item is drawn first: at the start both indexes are 0, and the other order would
    // leave item 0 without its highlight.
    DrawItem(cursor.previous, false);
    DrawItem(cursor.current, true);
    WriteAt(kLabelColumn, kLabelRow, std::string("|B0") + kMenu[cursor.current].label);
    // Esc picks the highlighted item as Enter does.
    if (!menu_cursor::Move(cursor, ReadMenuKey(), 0, static_cast<int>(kMenu.size()) - 1)) break;
  }
  if (kMenu[cursor.current].row_bytes != 0) return kMenu[cursor.current].row_bytes;
  WriteAt(kLabelColumn, kLabelRow, "|B0   ");
  const std::string typed = line_editor::EditLine(kLabelColumn, kLabelRow, 0x0F, 3, "");
  // A cell takes two bytes, so a typed 132 gives 264. No range is checked here; the viewer's
  // AskWidth calls again until the width suits a BIN.
  return static_cast<uint16_t>(2 * pipe_writer::ReadNumber(typed));
}

void SetEightDotClock() { text_console::SetEightDotCharacters(); }

void LoadFont(std::span<const uint8_t, platform::Font::kBytes> font) { text_console::LoadFont(font); }

}  // namespace bin_adf
