#include "browser/browser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "config_screen/config_screen.hpp"
#include "console/key_codes.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "packager/packager_screen.hpp"
#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "screens/browser_screen.hpp"
#include "text/text.hpp"
#include "viewer/viewer.hpp"

namespace browser {
namespace {

namespace dos = platform::dos;
using catalogue::EntryNumber;

constexpr int kWindowColumn = 6;
constexpr int kWindowRow = 5;
constexpr int kValueColumn = 22;
constexpr int kSizeRow = 19;
constexpr int kDescriptionRow = 20;
constexpr int kAuthorRow = 21;
constexpr int kSectionRow = 22;
constexpr uint8_t kBar = 0xF0;  // bright white background, blinking being off
constexpr uint8_t kValueAttribute = 0x08;
constexpr int kMessageRow = 24;
constexpr uint8_t kMessageAttribute = 0x07;
// F8's scan code; the plain "B" has the same code and does the same.
constexpr uint8_t kClearTags = 66;
// F2's scan code, and so the plain "<".
constexpr uint8_t kSaucePanel = 60;
constexpr int kPanelColumn = 3;
constexpr int kPanelRow = 2;
constexpr int kPanelWidth = 76;  // the frame included
constexpr int kPanelLastRow = 24;
constexpr int kPanelKeyColumns = 11;
constexpr uint8_t kPanelFrame = 0x08;
constexpr uint8_t kPanelKey = 0x07;
constexpr uint8_t kPanelValue = 0x0F;

std::string note;
bool message_shown = false;

// Straight into the cells: every byte is a glyph, so no byte of a stranger's name or title moves the
// cursor, beeps or reads as a colour code.
void PutCells(int column, int row, std::string_view bytes, uint8_t attribute) {
  auto screen = text_console::Screen();
  size_t at = static_cast<size_t>((row - 1) * platform::kScreenColumns + (column - 1)) * 2;
  for (const char b : bytes) {
    if (at >= screen.size()) break;
    screen[at] = static_cast<uint8_t>(b);
    screen[at + 1] = attribute;
    at += 2;
  }
}

// A message stays on its row until the next key; a longer one is cut at the row's end.
void ShowMessage(std::string_view text) {
  PutCells(1, kMessageRow, text::PadRight(text.substr(0, platform::kScreenColumns), platform::kScreenColumns),
           kMessageAttribute);
  message_shown = true;
}

void ClearMessage() {
  if (!message_shown) return;
  const auto cells = screens::BrowserScreen().Cells();
  const size_t from = static_cast<size_t>((kMessageRow - 1) * platform::kScreenColumns) * 2;
  std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from), platform::kScreenColumns * 2,
              text_console::Screen().begin() + static_cast<std::ptrdiff_t>(from));
  message_shown = false;
}

void ClearTags(const Window& window) {
  ShowMessage("clear every tag, in every directory: y/n");
  const bool yes = text_console::ReadYes();
  ClearMessage();
  if (!yes) return;
  tag_store::Clear();
  for (EntryNumber n = 1; n <= catalogue::EntryCount(); ++n) {
    catalogue::ReadEntry(n);
    if (catalogue::CurrentEntry().section == 0) continue;
    catalogue::CurrentEntry().section = 0;
    catalogue::WriteEntry(n);
  }
  DrawBrowser(window);
}

// Every field of the current file's SAUCE record and its comments, as many as fit, in a frame over the browser
// until a key. The key is read whole, so an extended one leaves no scan code behind to act in the browser.
void ShowSaucePanel(const Window& window) {
  if (catalogue::EntryCount() == 0) return;
  catalogue::ReadEntry(window.current);
  if (catalogue::CurrentEntry().is_file == 0) return;
  const std::string name = catalogue::CurrentEntry().name.Text();
  std::vector<uint8_t> tail(sauce::kLongestTail);
  size_t done = 0;
  uint64_t size = 0;
  std::vector<sauce::Line> lines;
  if (dos::ReadTail(name, tail.data(), tail.size(), done, size).ok()) {
    tail.resize(done);
    if (const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(tail)) {
      lines = sauce::Describe(*record, sauce::CommentLines(tail, *record));
    }
  }
  if (lines.empty()) lines.push_back({"", "no SAUCE record"});

  const auto screen = text_console::Screen();
  std::array<uint8_t, platform::kScreenBytes> under{};
  std::copy(screen.begin(), screen.end(), under.begin());
  constexpr int kInner = kPanelWidth - 2;
  const int last_line_row = std::min(kPanelLastRow - 1, kPanelRow + static_cast<int>(lines.size()));
  std::string top = (" " + text::ShownName(name) + " ").substr(0, kInner);
  top.resize(kInner, '\xC4');
  PutCells(kPanelColumn, kPanelRow, "\xDA" + top + "\xBF", kPanelFrame);
  for (int row = kPanelRow + 1; row <= last_line_row; ++row) {
    const sauce::Line& line = lines[static_cast<size_t>(row - kPanelRow - 1)];
    PutCells(kPanelColumn, row, "\xB3", kPanelFrame);
    // A comment line takes the whole width, its 64 bytes under the count of them.
    const bool keyed = !line.key.empty() && line.key != "comment";
    const int key_columns = keyed ? kPanelKeyColumns + 1 : 0;
    PutCells(kPanelColumn + 1, row, " " + text::PadRight(keyed ? line.key + ":" : "", size_t(key_columns)), kPanelKey);
    const auto value_columns = static_cast<size_t>(kInner - 1 - key_columns);
    PutCells(kPanelColumn + 2 + key_columns, row,
             text::PadRight(std::string_view(line.value).substr(0, value_columns), value_columns), kPanelValue);
    PutCells(kPanelColumn + kPanelWidth - 1, row, "\xB3", kPanelFrame);
  }
  PutCells(kPanelColumn, last_line_row + 1, "\xC0" + std::string(kInner, '\xC4') + "\xD9", kPanelFrame);

  if (text_console::ReadKey() == key_codes::kExtended) text_console::ReadKey();
  text_console::CopyScreenIn(under);
}

std::string_view Bytes(std::span<const uint8_t> field) {
  return {reinterpret_cast<const char*>(field.data()), field.size()};
}

void MoveUp(Window& w) {
  if (w.bar_row > 1) {
    --w.current;
    --w.bar_row;
  } else if (w.top > 1) {
    --w.current;
    --w.top;
  }
}

void MoveDown(Window& w) {
  const EntryNumber count = catalogue::EntryCount();
  if (w.bar_row < kWindowRows && w.current + 1 <= count) {
    ++w.current;
    ++w.bar_row;
  } else if (w.top + kWindowRows - 1 < count) {
    ++w.current;
    ++w.top;
  }
}

// The highest `top` the count allows: the window never shows rows past the last entry.
EntryNumber LastTop(EntryNumber count) { return count >= kWindowRows ? count - kWindowRows + 1 : 1; }

// The window turns a page with the bar on its row, as far as the list goes; at an end of the list the bar
// goes the rest of the way.
void MovePageDown(Window& w) {
  const EntryNumber count = catalogue::EntryCount();
  if (count == 0) return;
  w.current = std::min<EntryNumber>(w.current + kWindowRows, count);
  w.top = std::min<EntryNumber>(w.top + kWindowRows, LastTop(count));
  w.bar_row = w.current - w.top + 1;
}

void MovePageUp(Window& w) {
  w.current = w.current > kWindowRows ? w.current - kWindowRows : 1;
  w.top = w.top > kWindowRows ? w.top - kWindowRows : 1;
  w.bar_row = w.current - w.top + 1;
}

void MoveToEnd(Window& w) {
  const EntryNumber count = catalogue::EntryCount();
  if (count == 0) return;
  w.current = count;
  w.top = LastTop(count);
  w.bar_row = w.current - w.top + 1;
}

// A directory that cannot be entered or listed leaves everything as it was.
void EnterDirectory(Window& window, const std::string& name) {
  std::string from;
  const bool know_from = dos::GetCurrentDirectory(from).ok();
  if (!dos::ChangeDirectory(name).ok()) return;
  if (!catalogue::ScanDirectory()) {
    if (know_from) dos::ChangeDirectory(from);
    return;
  }
  window = {};
  ShowBrowserScreen(false);
  DrawBrowser(window);
}

void Enter(Window& window) {
  if (catalogue::EntryCount() == 0) return;
  catalogue::ReadEntry(window.current);
  const std::string name = catalogue::CurrentEntry().name.Text();
  if (catalogue::CurrentEntry().is_file != 0) {
    if (const std::string said = viewer::ViewFile(name); !said.empty()) ShowMessage(said);
  } else {
    EnterDirectory(window, name);
  }
}

void Tag(const Window& window, uint8_t digit) {
  if (catalogue::EntryCount() == 0) return;
  catalogue::ReadEntry(window.current);
  catalogue::FileEntry& entry = catalogue::CurrentEntry();
  if (entry.is_file == 0) return;
  entry.section = static_cast<uint8_t>(text::StrToInt(std::string(1, static_cast<char>(digit))));
  catalogue::WriteEntry(window.current);
  tag_store::Set(tag_store::DirectoryKey() + entry.name.Text(), entry.section);
  DrawBrowser(window);
}

}  // namespace

void BrowserLoop() {
  screen_services::SetBrightBackground();
  catalogue::ScanDirectory();
  ShowBrowserScreen(true);
  text_console::SetCursorShape(text_console::kCursorOff);
  Window window;
  DrawBrowser(window);
  if (!note.empty()) ShowMessage(std::exchange(note, {}));
  screen_services::FadeIn();
  text_console::FlushKeys();
  for (;;) {
    const uint8_t key = text_console::ReadKey();
    ClearMessage();
    switch (key) {
      case key_codes::kF1: config_screen::EditConfiguration(); break;
      case key_codes::kF10: packager::RunPackager(); break;
      case key_codes::kEnter: Enter(window); break;
      case key_codes::kEsc: return;
      case kClearTags: ClearTags(window); break;
      case kSaucePanel: ShowSaucePanel(window); break;
      case key_codes::kUp:
        MoveUp(window);
        DrawBrowser(window);
        break;
      case key_codes::kDown:
        MoveDown(window);
        DrawBrowser(window);
        break;
      case key_codes::kPageUp:
        MovePageUp(window);
        DrawBrowser(window);
        break;
      case key_codes::kPageDown:
        MovePageDown(window);
        DrawBrowser(window);
        break;
      case key_codes::kHome:
        window = {};
        DrawBrowser(window);
        break;
      case key_codes::kEnd:
        MoveToEnd(window);
        DrawBrowser(window);
        break;
      default:
        if (key >= key_codes::kDigit0 && key <= key_codes::kDigit9) Tag(window, key);
        break;
    }
  }
}

void SetNote(std::string text) { note = std::move(text); }

void DrawBrowser(const Window& window) {
  const EntryNumber count = catalogue::EntryCount();
  if (count == 0) return;
  const EntryNumber last = count >= kWindowRows ? window.top + kWindowRows - 1 : count;
  const auto& colours = SectionColours();
  for (EntryNumber i = window.top; i <= last; ++i) {
    catalogue::ReadEntry(i);
    const catalogue::FileEntry& entry = catalogue::CurrentEntry();
    uint8_t attribute = colours[entry.section];
    if (i == window.current) attribute += kBar;
    const std::string shown = text::ShownName(entry.name.Text());
    PutCells(kWindowColumn, kWindowRow + static_cast<int>(i - window.top),
             text::PadRight(std::string_view(shown).substr(0, kNameColumns), kNameColumns), attribute);
  }

  catalogue::ReadEntry(window.current);
  const catalogue::FileEntry& entry = catalogue::CurrentEntry();
  text_console::SetCurrentAttribute(kValueAttribute);
  PutCells(kValueColumn, kSizeRow, text::PadRight(text::IntToStr(entry.Size()), 20), kValueAttribute);
  PutCells(kValueColumn, kDescriptionRow, Bytes(entry.description), kValueAttribute);
  PutCells(kValueColumn, kAuthorRow, Bytes(entry.author), kValueAttribute);
  std::string section;
  if (entry.is_file != 0) {
    section = text::IntToStr(entry.section) + " / " + config_file::Config().section_titles[entry.section].Text();
  }
  PutCells(kValueColumn, kSectionRow, text::PadRight(section, catalogue::kDescriptionBytes), kValueAttribute);
}

void ShowBrowserScreen(bool fade) {
  if (fade) {
    screen_services::SavePalette();
    screen_services::FadeOut();
  }
  text_console::CopyScreenIn(screens::BrowserScreen().Cells());
}

}  // namespace browser
