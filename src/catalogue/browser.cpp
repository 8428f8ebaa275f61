/*
 * Runs the main screen: a key loop over a list of directory entries, with a box of details for the
 * entry under the bar. The loop owns a Window and hands it to the handlers, which move it, replace
 * it or act on its current entry. The entries stay in the catalogue, whose single current entry is
 * shared: each ReadEntry overwrites it, so code reads an entry before using it and writes a change
 * back before redrawing. Drawing goes directly into the screen's character and attribute cells,
 * with names first turned into one byte per column.
 */
#include "catalogue/browser.hpp"

#include <algorithm>
#include <charconv>
#include <span>

#include "config_screen/config_screen.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "packager/packager_screen.hpp"
#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/keyboard.hpp"
#include "screens/browser_screen.hpp"
#include "shell/config_file.hpp"
#include "viewer/viewer.hpp"

namespace browser {
namespace {

namespace dos = platform::dos;
using catalogue::EntryNumber;

// Columns and rows count from 1, as PutCells takes them.
constexpr int kWindowColumn = 6;
constexpr int kWindowRow = 5;
constexpr int kValueColumn = 22;
constexpr int kSizeRow = 19;
constexpr int kDescriptionRow = 20;
constexpr int kAuthorRow = 21;
constexpr int kSectionRow = 22;
constexpr uint8_t kBar = 0xF0;  // bright white background, blinking being off
constexpr uint8_t kValueAttribute = 0x08;

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;

// Straight into the cells: every byte is a glyph, so no byte of a stranger's name or title moves the
// cursor, beeps or reads as a colour code.
void PutCells(int column, int row, std::string_view bytes, uint8_t attribute) {
  auto screen = text_console::Screen();
  // Two bytes per cell, glyph then attribute: with 80 columns, column 6 of row 5 starts at (4 * 80
  // + 5) * 2 = 650. Only the end of the screen stops the text; a string too long for its row runs
  // on into the next, so callers cut it first.
  size_t at = static_cast<size_t>((row - 1) * platform::kScreenColumns + (column - 1)) * 2;
  for (const char b : bytes) {
    if (at >= screen.size()) break;
    screen[at] = static_cast<uint8_t>(b);
    screen[at + 1] = attribute;
    at += 2;
  }
}

// A view, not a copy: it holds only while the field does. The whole fixed width is passed on, so
// drawing it also covers what the previous entry left there.
std::string_view Bytes(std::span<const uint8_t> field) {
  return {reinterpret_cast<const char*>(field.data()), field.size()};
}

// One UTF-8 sequence of two to four bytes at `i`, strictly: shortest form, no surrogates, at most
// U+10FFFF. Returns its length, 0 when the bytes there are not one.
size_t Utf8Sequence(std::string_view s, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  // C0 and C1 are no leads: they could only spell values below 0x80 in two bytes. That is why the
  // shortest-form test below needs just the three- and four-byte cases.
  const size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for n of 2, 3 or 4. E2 82 AC starts
  // as 2, then becomes 0x82 and 0x20AC.
  cp = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8(std::string_view s) {
  char32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = static_cast<uint8_t>(s[i]) < 0x80 ? 1 : Utf8Sequence(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The bar moves within the window first; only from the top row does the list scroll. Either way
// current changes together with one of the other two, which keeps current = top + bar_row - 1.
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
  // The count test matters for a list shorter than the window, where the bar must stop at the last
  // entry. With 20 entries the bar reaches row 13, then top climbs from 1 to 8 and current ends at
  // 20.
  if (w.bar_row < kWindowRows && w.current + 1 <= count) {
    ++w.current;
    ++w.bar_row;
  } else if (w.top + kWindowRows - 1 < count) {
    ++w.current;
    ++w.top;
  }
}

// A directory that cannot be entered or listed leaves everything as it was.
void EnterDirectory(Window& window, const std::string& name) {
  std::string from;
  const bool know_from = dos::GetCurrentDirectory(from).ok();
  if (!dos::ChangeDirectory(name).ok()) return;
  // A failed scan returns before it touches the catalogue, so going back to the old directory is
  // enough and the window needs no redraw.
  if (!catalogue::ScanDirectory()) {
    if (know_from) dos::ChangeDirectory(from);
    return;
  }
  window = {};
  // DrawBrowser fills only rows that have entries; without the stored screen beneath, a shorter
  // list would leave names of the longer one showing.
  ShowBrowserScreen(false);
  DrawBrowser(window);
}

void Enter(Window& window) {
  if (catalogue::EntryCount() == 0) return;
  catalogue::ReadEntry(window.current);
  // Copied out, since a scan of the new directory reuses the current entry.
  const std::string name = catalogue::CurrentEntry().name.Text();
  if (catalogue::CurrentEntry().is_file != 0) {
    viewer::ViewFile(name);
  } else {
    EnterDirectory(window, name);
  }
}

void Tag(const Window& window, uint8_t digit) {
  if (catalogue::EntryCount() == 0) return;
  catalogue::ReadEntry(window.current);
  catalogue::FileEntry& entry = catalogue::CurrentEntry();
  if (entry.is_file == 0) return;
  // The key arrives as a character: '7' becomes section 7, and '0' puts the entry back in section
  // 0.
  entry.section = static_cast<uint8_t>(StrToInt(std::string(1, static_cast<char>(digit))));
  // Must come before the redraw, which reads every visible entry again and would lose the change.
  catalogue::WriteEntry(window.current);
  DrawBrowser(window);
}

}  // namespace

void BrowserLoop() {
  screen_services::SetBrightBackground();
  catalogue::ScanDirectory();
  ShowBrowserScreen(true);
  text_console::SetCursorShape(text_console::kCursorOff);
  Window window;
  // Drawn while the screen is still faded out, so that the fade-in reveals a finished list.
  DrawBrowser(window);
  screen_services::FadeIn();
  text_console::FlushKeys();
  for (;;) {
    // Scan codes and plain characters arrive in the same byte and share this switch.
    const uint8_t key = text_console::ReadKey();
    switch (key) {
      case platform::scan::kF1: config_screen::EditConfiguration(); break;
      case platform::scan::kF10: packager::RunPackager(); break;
      case kEnter: Enter(window); break;
      case kEsc: return;
      case platform::scan::kUp:
        MoveUp(window);
        DrawBrowser(window);
        break;
      case platform::scan::kDown:
        MoveDown(window);
        DrawBrowser(window);
        break;
      default:
        if (key >= '0' && key <= '9') Tag(window, key);
        break;
    }
  }
}

void DrawBrowser(const Window& window) {
  const EntryNumber count = catalogue::EntryCount();
  if (count == 0) return;
  // For 20 entries and top 3 the last row shows entry 15; a list under 13 entries ends at its
  // count, which relies on top being 1.
  const EntryNumber last = count >= kWindowRows ? window.top + kWindowRows - 1 : count;
  const auto& colours = SectionColours();
  for (EntryNumber i = window.top; i <= last; ++i) {
    catalogue::ReadEntry(i);
    const catalogue::FileEntry& entry = catalogue::CurrentEntry();
    uint8_t attribute = colours[entry.section];
    // Colours lie below 0x10, so the sum changes only the background half: 0x04 becomes 0xF4.
    if (i == window.current) attribute += kBar;
    const std::string shown = ShownName(entry.name.Text());
    PutCells(kWindowColumn, kWindowRow + static_cast<int>(i - window.top),
             PadRight(std::string_view(shown).substr(0, kNameColumns), kNameColumns), attribute);
  }

  // The loop left the last visible row in the current entry; the box needs the one under the bar.
  catalogue::ReadEntry(window.current);
  const catalogue::FileEntry& entry = catalogue::CurrentEntry();
  text_console::SetCurrentAttribute(kValueAttribute);
  PutCells(kValueColumn, kSizeRow, PadRight(IntToStr(entry.Size()), 20), kValueAttribute);
  PutCells(kValueColumn, kDescriptionRow, Bytes(entry.description), kValueAttribute);
  PutCells(kValueColumn, kAuthorRow, Bytes(entry.author), kValueAttribute);
  std::string section;
  if (entry.is_file != 0) {
    section = IntToStr(entry.section) + " / " + config_file::Config().section_titles[entry.section].Text();
  }
  // A directory has an empty section, and the padding then wipes the previous file's title.
  PutCells(kValueColumn, kSectionRow, PadRight(section, catalogue::kDescriptionBytes), kValueAttribute);
}

void ShowBrowserScreen(bool fade) {
  if (fade) {
    // Saved before the fade alters it.
    screen_services::SavePalette();
    screen_services::FadeOut();
  }
  text_console::CopyScreenIn(screens::BrowserScreen().Cells());
}

std::string ShownName(std::string_view name) {
  // One malformed sequence leaves the whole name as raw bytes, each shown as its own glyph. Past
  // this test Utf8Sequence cannot return 0, so the loop below moves on each time.
  if (!IsUtf8(name)) return std::string(name);
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (byte < 0x80) {
      shown.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    char32_t cp = 0;
    i += Utf8Sequence(name, i, cp);
    shown.push_back(static_cast<char>(platform::cp437::FromUnicode(cp).value_or('?')));
  }
  return shown;
}

std::string IntToStr(int64_t n) { return std::to_string(n); }

// Pads but never cuts: a longer string comes back whole.
std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

int32_t StrToInt(std::string_view s) {
  int32_t value = 0;
  // Parsing stops at the first non-digit, so "12ab" gives 12; text with no leading number, or one
  // too large for 32 bits, leaves 0.
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

}  // namespace browser
