#include "viewer/bin_adf.hpp"

#include <algorithm>
#include <vector>

#include "console/key_codes.hpp"
#include "console/line_editor.hpp"
#include "console/menu_cursor.hpp"
#include "console/pipe_writer.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "platform/dos.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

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

// Rows are moved in pieces of whole rows; a piece is one read and one store.
constexpr uint32_t kPieceBytes = 64 * 1024;

bool OpenForReading(file_services::File& file, const std::string& name) {
  if (!platform::dos::Open(name, platform::dos::Access::kRead, file.handle).ok()) return false;
  file.path = name;
  return true;
}

void WriteAt(int column, int row, const std::string& text) {
  text_console::SetCursor(column, row);
  pipe_writer::WritePipe(text);
}

void DrawItem(int item, bool highlighted) {
  WriteAt(kMenuColumn, kFirstItemRow + item, std::string(highlighted ? "|B1" : "|B0") + kMenu[item].text);
}

uint8_t ReadMenuKey() {
  for (;;) {
    const uint8_t key = text_console::ReadKey();
    if (key == key_codes::kEnter || key == key_codes::kEsc || key == key_codes::kUp || key == key_codes::kDown) {
      return key;
    }
  }
}

}  // namespace

int32_t StoreRows(file_services::File& file, int64_t start, uint32_t row_bytes) {
  const int64_t size = file_services::FileSize(file, "StoreRows");
  const int64_t in_file = size > start ? (size - start) / row_bytes : 0;
  const auto rows = static_cast<int32_t>(std::min<int64_t>(in_file, viewer::RowsThatFit(row_bytes)));
  if (rows == 0) return 0;
  file_services::Seek(file, start, "StoreRows");
  const uint32_t piece_rows = std::max<uint32_t>(1, kPieceBytes / row_bytes);
  std::vector<uint8_t> piece(size_t{piece_rows} * row_bytes);
  for (int32_t row = 0; row < rows;) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(piece_rows, rows - row));
    const std::span<uint8_t> bytes(piece.data(), size_t{n} * row_bytes);
    file_services::BlockRead(file, bytes, "StoreRows");
    xms::XmsStore(xms::ViewBufferHandle(), static_cast<uint32_t>(viewer::CellOffset(row + 1, 1, row_bytes / 2)),
                  static_cast<uint32_t>(bytes.size()), bytes.data());
    row += static_cast<int32_t>(n);
  }
  return rows;
}

bool ReadAdfHeader(file_services::File& file, AdfHeader& header) {
  file_services::Seek(file, 0, "ReadAdfHeader");
  size_t done = 0;
  file_services::BlockRead(file, header, "ReadAdfHeader", &done);
  return done == header.size();
}

void ViewBin(const std::string& name) {
  file_services::File file;
  uint16_t columns = bin::kMinColumns;
  int32_t rows = 0;
  // A file gone since the directory was read shows black, as an unreadable ANSI file does.
  if (OpenForReading(file, name)) {
    uint16_t row_bytes = 0;
    do {
      row_bytes = AskBinWidth();
    } while (row_bytes < bin::RowBytes(bin::kMinColumns) || row_bytes > bin::RowBytes(bin::kMaxColumns));
    columns = static_cast<uint16_t>(row_bytes / 2);
    rows = StoreRows(file, 0, row_bytes);
    file_services::CloseFile(file, "ViewBin");
  }
  text_console::SetCursorShape(text_console::kCursorOff);
  viewer::SetLogicalWidth(columns);
  viewer::ScrollView(xms::ViewBufferHandle(), rows, columns);
}

uint16_t AskBinWidth() {
  text_console::ClearScreen();
  WriteAt(10, 1,
          "|08.. |07SO |15i|07 AM TH|15i|07NK|15i|07N, WHY DONT YA JUST |07SELECT THA B|15i|07NARY W|15i|07DTH "
          "|08 ..");
  WriteAt(36, kLabelRow, "|07[     ]");
  for (int item = 0; item < static_cast<int>(kMenu.size()); ++item) DrawItem(item, false);
  menu_cursor::Cursor cursor{0, 0};
  for (;;) {
    DrawItem(cursor.previous, false);
    DrawItem(cursor.current, true);
    WriteAt(kLabelColumn, kLabelRow, std::string("|B0") + kMenu[cursor.current].label);
    // Esc picks the highlighted item as Enter does.
    if (!menu_cursor::Move(cursor, ReadMenuKey(), 0, static_cast<int>(kMenu.size()) - 1)) break;
  }
  if (kMenu[cursor.current].row_bytes != 0) return kMenu[cursor.current].row_bytes;
  WriteAt(kLabelColumn, kLabelRow, "|B0   ");
  const std::string typed = line_editor::EditLine(kLabelColumn, kLabelRow, 0x0F, 3, "");
  return static_cast<uint16_t>(2 * pipe_writer::ReadNumber(typed));
}

void ViewAdf(const std::string& name) {
  file_services::File file;
  int32_t rows = 0;
  // A vanished file or one shorter than its header shows black in the standard colours.
  if (OpenForReading(file, name)) {
    AdfHeader header{};
    if (ReadAdfHeader(file, header)) {
      for (size_t i = 0; i < adf::kPaletteEntries; ++i) {
        const uint8_t* rgb = header.data() + adf::kPaletteOffset + i * 3;
        screen_services::SetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
      }
      screen_services::SetBrightBackground();
      SetEightDotClock();
      LoadFont(std::span<const uint8_t, adf::kFontBytes>(header.data() + adf::kFontOffset, adf::kFontBytes));
      rows = StoreRows(file, adf::kPictureOffset, adf::kRowBytes);
    }
    file_services::CloseFile(file, "ViewAdf");
  }
  text_console::SetCursorShape(text_console::kCursorOff);
  viewer::SetLogicalWidth(adf::kColumns);
  viewer::ScrollView(xms::ViewBufferHandle(), rows, adf::kColumns);
}

void SetEightDotClock() { text_console::SetEightDotCharacters(); }

void LoadFont(std::span<const uint8_t, adf::kFontBytes> font) { text_console::LoadFont(font); }

}  // namespace bin_adf
