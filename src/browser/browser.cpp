#include "browser/browser.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "browser/preview.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "config_screen/config_screen.hpp"
#include "console/key_codes.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "packager/packager_screen.hpp"
#include "picture/sauce.hpp"
#include "platform/display.hpp"
#include "platform/dos.hpp"
#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "sauce_editor/sauce_editor.hpp"
#include "screens/browser_screen.hpp"
#include "text/error.hpp"
#include "text/text.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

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
// "/" opens the search line; what it holds is cut at the row's end.
constexpr uint8_t kSearch = '/';
constexpr size_t kLongestSearch = platform::kScreenColumns - 2;
using sauce_editor::kPanelColumn;
using sauce_editor::kPanelKey;
using sauce_editor::kPanelLastRow;
using sauce_editor::kPanelRow;
using sauce_editor::kPanelValue;
using sauce_editor::kPanelWidth;
constexpr int kPanelKeyColumns = 11;

using text_console::PutCells;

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

// The highest `top` the count allows: the window never shows rows past the last entry.
EntryNumber LastTop(EntryNumber count) { return count >= kWindowRows ? count - kWindowRows + 1 : 1; }

void MovePageUp(Window& w) {
  w.current = w.current > kWindowRows ? w.current - kWindowRows : 1;
  w.top = w.top > kWindowRows ? w.top - kWindowRows : 1;
  w.bar_row = w.current - w.top + 1;
}

// The keys that read the listed directory, or the files in it, from the disk.
bool ReachesDirectory(uint8_t key) {
  return key == key_codes::kEnter || key == key_codes::kF10 || key == kSaucePanel ||
         (key >= key_codes::kDigit0 && key <= key_codes::kDigit9);
}

// Names and the reader's words in a message, as the window shows names.
std::string ArchiveFaultMessage(std::string_view name, const error::Error& e, bool member) {
  const std::string what = text::ShownName(name);
  if (archive_reader::HostRefused(e))
    return what + " cannot be opened: " + std::string(std::strerror(e.host_errno)) + "..";
  if (e.host_errno == archive_reader::kEncrypted) return what + " is encrypted: it needs a password..";
  if (e.host_errno == archive_reader::kNoMember) return what + " is no longer in the archive..";
  return what + (member ? " cannot be read: " : " cannot be listed: ") + text::ShownName(e.reason) + "..";
}

}  // namespace

// A message stays on its row until the next key; one longer than the row (a stranger's long name in it) is
// cut there, not carried onto the key help below.
void Browser::ShowMessage(std::string_view text) {
  PutCells(1, kMessageRow, text::PadRight(text.substr(0, platform::kScreenColumns), platform::kScreenColumns),
           kMessageAttribute);
  message_shown_ = true;
}

void Browser::ClearMessage() {
  if (message_shown_) RestoreMessageRow();
}

void Browser::RestoreMessageRow() {
  const auto cells = screens::BrowserScreen().Cells();
  const size_t from = static_cast<size_t>((kMessageRow - 1) * platform::kScreenColumns) * 2;
  std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from), platform::kScreenColumns * 2,
              text_console::Screen().begin() + static_cast<std::ptrdiff_t>(from));
  message_shown_ = false;
}

// A tag that could not be saved (its directory removed, a full disk) still holds for the run, and is saved
// with the next change that can be; the user learns that it is not on the disk yet.
void Browser::ShowTagSave(const error::Result<>& saved) {
  if (saved.ok()) return;
  ShowMessage(error::StatusLine({"could not save", "veldrix.tag", error::HostErrno(saved), error::DosCode(saved)},
                                ", kept for this run", std::string::npos));
}

EntryNumber Browser::Count() const { return filter_.empty() ? catalogue_.EntryCount() : filtered_.size(); }

EntryNumber Browser::EntryAt(EntryNumber row) const { return filter_.empty() ? row : filtered_[row - 1]; }

void Browser::Filter(std::string text) {
  filter_ = std::move(text);
  filtered_ = filter_.empty() ? std::vector<EntryNumber>{} : catalogue_.Matching(filter_);
}

// The whole list again, the bar on the entry it was on.
void Browser::ClearFilter(Window& window) {
  const EntryNumber entry = Count() == 0 ? 1 : EntryAt(window.current);
  Filter({});
  window.current = entry;
  window.top = std::min(window.current, LastTop(Count()));
  window.bar_row = window.current - window.top + 1;
  DrawBrowser(window);
  RestoreMessageRow();
}

void Browser::ShowFilterLine() {
  PutCells(1, kMessageRow, text::PadRight("/" + filter_, platform::kScreenColumns), kMessageAttribute);
}

// The search line on the message row: each key there filters the list anew, Enter keeps what is typed and Esc
// takes it all back.
void Browser::Search(Window& window) {
  std::string text = filter_;
  text_console::SetCursorShape(text_console::kCursorShown);
  for (;;) {
    PutCells(1, kMessageRow, text::PadRight("/" + text, platform::kScreenColumns), kMessageAttribute);
    text_console::SetCursor(static_cast<int>(text.size()) + 2, kMessageRow);
    const uint8_t key = text_console::ReadKey();
    if (key == key_codes::kEnter) break;
    if (key == key_codes::kExtended) {
      text_console::ReadKey();
      continue;
    }
    if (key == key_codes::kEsc) {
      text.clear();
    } else if (key == key_codes::kBackspace) {
      if (text.empty()) continue;
      text.pop_back();
    } else if (key >= key_codes::kSpace && text.size() < kLongestSearch) {
      text += static_cast<char>(key);
    } else {
      continue;
    }
    Filter(text);
    window = {};
    DrawBrowser(window);
    UpdatePreview(window, false);
    if (key == key_codes::kEsc) break;
  }
  text_console::SetCursorShape(text_console::kCursorOff);
  if (filter_.empty()) {
    RestoreMessageRow();
  } else {
    ShowFilterLine();
  }
}

void Browser::ClearTags(Window& window) {
  ShowMessage("clear every tag, in every directory: y/n");
  const bool yes = text_console::ReadYes();
  ClearMessage();
  if (!yes) return;
  if (!filter_.empty()) ClearFilter(window);
  const error::Result<> saved = tags_.Clear();
  for (EntryNumber n = 1; n <= catalogue_.EntryCount(); ++n) {
    if (catalogue_.SectionOfEntry(n) == 0) continue;
    catalogue::FileEntry entry = catalogue_.ReadEntry(n);
    entry.section = 0;
    catalogue_.WriteEntry(n, entry);
  }
  DrawBrowser(window);
  ShowTagSave(saved);
}

// Every field of the current file's SAUCE record and its comments, as many as fit, in a frame over the browser
// until a key; Enter opens the editor on the record. The key is read whole, so an extended one leaves no scan
// code behind to act in the browser.
void Browser::ShowSaucePanel(const Window& window) {
  if (Count() == 0) return;
  const catalogue::FileEntry entry = catalogue_.ReadEntry(EntryAt(window.current));
  if (entry.is_file == 0) return;
  const std::string name = entry.name.Text();
  std::vector<uint8_t> tail(sauce::kLongestTail);
  bool read = false;
  if (const catalogue::Place& place = catalogue_.CurrentPlace(); !place.archive.empty()) {
    // A member's end is reached only through all of it: as much of it as the viewer would hold.
    const error::Result<archive_reader::FirstBytes> first =
        archives_.ReadFirst(place.archive, catalogue_.MemberPathOf(EntryAt(window.current)), xms::kViewBufferBytes);
    read = first.ok() && !first.value().cut;
    if (read) {
      const std::vector<uint8_t>& bytes = first.value().bytes;
      tail.assign(bytes.end() - static_cast<std::ptrdiff_t>(std::min(bytes.size(), tail.size())), bytes.end());
    }
  } else {
    size_t done = 0;
    uint64_t size = 0;
    read = dos::ReadTail(name, tail.data(), tail.size(), done, size).ok();
    tail.resize(done);
  }
  std::vector<sauce::Line> lines;
  if (read) {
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
  sauce_editor::DrawFrame(" " + text::ShownName(name) + " ", last_line_row + 1);
  for (int row = kPanelRow + 1; row <= last_line_row; ++row) {
    const sauce::Line& line = lines[static_cast<size_t>(row - kPanelRow - 1)];
    // A comment line takes the whole width, its 64 bytes under the count of them.
    const bool keyed = !line.key.empty() && line.key != "comment";
    const int key_columns = keyed ? kPanelKeyColumns + 1 : 0;
    PutCells(kPanelColumn + 1, row, " " + text::PadRight(keyed ? line.key + ":" : "", size_t(key_columns)), kPanelKey);
    const auto value_columns = static_cast<size_t>(kInner - 1 - key_columns);
    PutCells(kPanelColumn + 2 + key_columns, row,
             text::PadRight(std::string_view(line.value).substr(0, value_columns), value_columns), kPanelValue);
  }

  // Enter edits the record; any other key only closes the panel.
  const uint8_t key = text_console::ReadKey();
  if (key == key_codes::kExtended) text_console::ReadKey();
  text_console::CopyScreenIn(under);
  if (key != key_codes::kEnter) return;
  if (!catalogue_.CurrentPlace().archive.empty()) {
    ShowMessage("inside an archive: extract it to edit its SAUCE..");
    return;
  }
  const sauce_editor::Result edited = sauce_editor::EditFile(name, name, archives_);
  if (edited.written) {
    catalogue_.RereadFile(window.current);
    DrawBrowser(window);
  }
  if (!edited.message.empty()) ShowMessage(edited.message);
}

void Browser::MoveDown(Window& w) const {
  const EntryNumber count = Count();
  if (w.bar_row < kWindowRows && w.current + 1 <= count) {
    ++w.current;
    ++w.bar_row;
  } else if (w.top + kWindowRows - 1 < count) {
    ++w.current;
    ++w.top;
  }
}

// The window turns a page with the bar on its row, as far as the list goes; at an end of the list the bar
// goes the rest of the way.
void Browser::MovePageDown(Window& w) const {
  const EntryNumber count = Count();
  if (count == 0) return;
  w.current = std::min<EntryNumber>(w.current + kWindowRows, count);
  w.top = std::min<EntryNumber>(w.top + kWindowRows, LastTop(count));
  w.bar_row = w.current - w.top + 1;
}

void Browser::MoveToEnd(Window& w) const {
  const EntryNumber count = Count();
  if (count == 0) return;
  w.current = count;
  w.top = LastTop(count);
  w.bar_row = w.current - w.top + 1;
}

void Browser::ShowListing(Window& window) {
  Filter({});
  window = {};
  ShowBrowserScreen();
  DrawBrowser(window);
}

bool Browser::ScanHere() {
  if (!catalogue_.ScanDirectory()) return false;
  if (!dos::GetCurrentDirectory(listed_directory_).ok()) listed_directory_.clear();
  return true;
}

// A directory removed from outside lists as empty and has no ".." to leave it by; the nearest directory
// still on its path is listed in its place, and the message line says so. False while it is there.
bool Browser::LeftRemovedDirectory(Window& window) {
  std::string here;
  if (listed_directory_.empty() || dos::GetCurrentDirectory(here).ok()) return false;
  std::string up = listed_directory_;
  do {
    const size_t slash = up.find_last_of('/');
    up = slash == 0 || slash == std::string::npos ? "/" : up.substr(0, slash);
  } while (up != "/" && !(dos::ChangeDirectory(up).ok() && ScanHere()));
  if (up == "/" && dos::ChangeDirectory(up).ok()) ScanHere();
  ShowListing(window);
  ShowMessage("the directory listed was removed: up to " + text::ShownName(listed_directory_) + "..");
  return true;
}

// A directory that cannot be entered or listed leaves everything as it was.
void Browser::EnterDirectory(Window& window, const std::string& name) {
  std::string from;
  const bool know_from = dos::GetCurrentDirectory(from).ok();
  if (!dos::ChangeDirectory(name).ok()) return;
  if (!ScanHere()) {
    if (know_from) dos::ChangeDirectory(from);
    return;
  }
  ShowListing(window);
}

// An archive that cannot be listed leaves everything as it was, but says why.
void Browser::EnterArchive(Window& window, const std::string& name, std::string folder) {
  const bool entering = catalogue_.CurrentPlace().archive.empty();
  if (const error::Result<> s = catalogue_.ScanArchive(name, std::move(folder)); !s.ok()) {
    ShowMessage(ArchiveFaultMessage(name, s.error(), false));
    return;
  }
  if (entering) window_outside_ = window;
  ShowListing(window);
}

// Back in the directory that holds the archive, the bar on the archive where it was.
void Browser::LeaveArchive(Window& window) {
  const std::string name = catalogue_.CurrentPlace().archive;
  if (!ScanHere()) return;
  const EntryNumber count = catalogue_.EntryCount();
  Window back = window_outside_;
  bool found = false;
  if (back.current <= count) {
    found = catalogue_.ReadEntry(back.current).name.Text() == name;
  }
  for (EntryNumber n = 1; n <= count && !found; ++n) {
    if (catalogue_.ReadEntry(n).name.Text() != name) continue;
    back.current = n;
    back.top = std::min(n, LastTop(count));
    back.bar_row = n - back.top + 1;
    found = true;
  }
  Filter({});
  ShowBrowserScreen();
  window = found ? back : Window{};
  DrawBrowser(window);
}

void Browser::EnterFolder(Window& window, const std::string& name) {
  const catalogue::Place place = catalogue_.CurrentPlace();
  if (name == ".") {
    EnterArchive(window, place.archive, place.folder);
  } else if (name == "..") {
    if (place.folder.empty()) {
      if (only_archive_.empty()) {
        LeaveArchive(window);
      } else {
        left_only_archive_ = true;
      }
    } else {
      const std::string up = place.folder.substr(0, place.folder.find_last_of('/', place.folder.size() - 2) + 1);
      EnterArchive(window, place.archive, up);
    }
  } else {
    EnterArchive(window, place.archive, catalogue_.MemberPathOf(EntryAt(window.current)));
  }
}

// A member in memory, viewed as the same file on the disk would be; the view buffer's size of it at most.
void Browser::ViewMember(const Window& window, const std::string& name) {
  if (!view_.enabled) return;
  const catalogue::Place& place = catalogue_.CurrentPlace();
  const error::Result<archive_reader::FirstBytes> first =
      archives_.ReadFirst(place.archive, catalogue_.MemberPathOf(EntryAt(window.current)), xms::kViewBufferBytes);
  if (!first.ok()) {
    ShowMessage(ArchiveFaultMessage(name, first.error(), true));
    return;
  }
  const auto& [bytes, cut] = first.value();
  if (const error::Result<bool> inner = archives_.IsArchive(std::span<const uint8_t>(bytes));
      inner.ok() && inner.value()) {
    ShowMessage(text::ShownName(name) + " is an archive inside an archive: it is not entered..");
    return;
  }
  const std::string said = viewer::ViewBytes(name, bytes, view_, scratch_, viewing_);
  if (cut) {
    const std::string kb = text::IntToStr(xms::kViewBufferKb);
    ShowMessage(text::ShownName(name) + " is over " + kb + " KB: its first " + kb + " KB are shown..");
  } else if (!said.empty()) {
    ShowMessage(said);
  }
}

void Browser::Enter(Window& window) {
  if (Count() == 0) return;
  const catalogue::FileEntry entry = catalogue_.ReadEntry(EntryAt(window.current));
  const std::string name = entry.name.Text();
  const bool is_file = entry.is_file != 0;
  if (!catalogue_.CurrentPlace().archive.empty()) {
    if (is_file) {
      ViewMember(window, name);
    } else {
      EnterFolder(window, name);
    }
    return;
  }
  if (!is_file) {
    EnterDirectory(window, name);
    return;
  }
  const error::Result<bool> archive = archives_.IsArchive(name);
  if (archive.ok() && archive.value()) {
    EnterArchive(window, name, "");
    return;
  }
  // Without the reader a file is viewed as what its name says, and the line under it says why.
  const std::string said = viewer::ViewFile(name, view_, scratch_, viewing_);
  if (!archive.ok() && archive.error().host_errno == archive_reader::kNoReader) {
    ShowMessage("archives cannot be read: " + text::ShownName(archive.error().reason) + "..");
  } else if (!said.empty()) {
    ShowMessage(said);
  }
}

void Browser::Tag(const Window& window, uint8_t digit) {
  if (Count() == 0) return;
  const EntryNumber n = EntryAt(window.current);
  catalogue::FileEntry entry = catalogue_.ReadEntry(n);
  if (entry.is_file == 0) return;
  const auto section = static_cast<uint8_t>(text::StrToInt(std::string(1, static_cast<char>(digit))));
  entry.section = section;
  catalogue_.WriteEntry(n, entry);
  const std::string path = catalogue_.TagPath(n, entry);
  const error::Result<> saved = tags_.Set(path, section);
  DrawBrowser(window);
  ShowTagSave(saved);
  // Only the start directory's own files go into veldrix.tag, so that a pack's tag file cannot name others.
  if (saved.ok() && section != 0 && tags_.LocationOf(path) != tag_store::Location::kInside) {
    ShowMessage("kept for this run only: the file lies outside the start directory..");
  }
}

// The preview follows the bar: the file under it is read again only once the bar is on another.
void Browser::UpdatePreview(const Window& window, bool rested) {
  platform::Display& display = platform::TheMachine().display();
  if (!preview_) return;
  display.KeepRoomBeside(true);
  std::string key;
  catalogue::FileEntry entry{};
  const EntryNumber n = Count() == 0 ? 0 : EntryAt(window.current);
  if (n != 0) {
    entry = catalogue_.ReadEntry(n);
    if (entry.is_file != 0) key = catalogue_.TagPath(n, entry);
  }
  if (key == previewed_ && !(rested && preview_waits_)) return;
  previewed_ = key;
  preview_waits_ = false;
  if (key.empty() || !display.HasRoomBeside()) {
    display.ShowBeside(nullptr);
    if (!display.HasRoomBeside()) previewed_.clear();
    return;
  }
  if (static_cast<uint64_t>(entry.Size()) > kPreviewAtOnceBytes && !rested) {
    display.ShowBeside(nullptr);
    preview_waits_ = true;
    return;
  }
  // As much of the file as the viewer would hold.
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  const std::string name = entry.name.Text();
  if (const catalogue::Place& place = catalogue_.CurrentPlace(); !place.archive.empty()) {
    if (error::Result<archive_reader::FirstBytes> first =
            archives_.ReadFirst(place.archive, catalogue_.MemberPathOf(n), xms::kViewBufferBytes);
        first.ok()) {
      bytes = std::move(first.value().bytes);
    }
    if (const error::Result<bool> inner = archives_.IsArchive(std::span<const uint8_t>(bytes));
        inner.ok() && inner.value()) {
      bytes.clear();
    }
  } else if (const error::Result<bool> archive = archives_.IsArchive(name); archive.ok() && archive.value()) {
  } else if (dos::Handle handle = -1; dos::Open(name, dos::Access::kRead, handle, size).ok()) {
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, xms::kViewBufferBytes)));
    size_t done = 0;
    if (!dos::Read(handle, bytes.data(), bytes.size(), done).ok()) done = 0;
    dos::Close(handle);
    bytes.resize(done);
  }
  display.ShowBeside(bytes.empty() ? nullptr : PreviewOf(name, bytes, viewing_.honour_sauce));
}

// The other screens have the whole display.
void Browser::HidePreview() {
  if (!preview_) return;
  platform::Display& display = platform::TheMachine().display();
  display.ShowBeside(nullptr);
  display.KeepRoomBeside(false);
  previewed_.clear();
  preview_waits_ = false;
}

// Whether no key comes while the bar rests a moment.
bool Browser::BarRests() {
  constexpr int kRestFrames = 20;
  for (int frame = 0; frame < kRestFrames; ++frame) {
    if (text_console::KeyPressed()) return false;
    text_console::WaitRetrace();
  }
  return !text_console::KeyPressed();
}

void Browser::BrowserLoop() {
  screen_services::SetBrightBackground();
  ScanHere();
  if (!only_archive_.empty()) {
    if (const error::Result<> listed = catalogue_.ScanArchive(only_archive_, ""); !listed.ok()) {
      platform::Halt(1, {.operation = ArchiveFaultMessage(only_archive_, listed.error(), false)});
    }
  }
  const screen_services::Palette palette = screen_services::ReadPalette();
  screen_services::FadeOut();
  ShowBrowserScreen();
  text_console::SetCursorShape(text_console::kCursorOff);
  Window window;
  DrawBrowser(window);
  if (!note_.empty()) ShowMessage(std::exchange(note_, {}));
  screen_services::FadeIn(palette);
  text_console::FlushKeys();
  for (;;) {
    UpdatePreview(window, false);
    if (preview_waits_ && BarRests()) UpdatePreview(window, true);
    const uint8_t key = text_console::ReadKey();
    ClearMessage();
    // The screens that take the whole display, and the way out.
    if (key == key_codes::kF1 || key == key_codes::kF10 || key == key_codes::kEnter ||
        (key == key_codes::kEsc && filter_.empty())) {
      HidePreview();
    }
    if (ReachesDirectory(key) && LeftRemovedDirectory(window)) continue;
    switch (key) {
      case key_codes::kF1: config_screen_.EditConfiguration(); break;
      case key_codes::kF10:
        packager_.RunPackager();
        // Records the packager's editor wrote show in the window at once, and a FILE_ID.DIZ it made here is in
        // the listing now.
        if (packager_.TakeSauceWritten()) {
          catalogue_.RereadFiles();
          DrawBrowser(window);
        } else if (packager_.Relisted()) {
          DrawBrowser(window);
        }
        break;
      case key_codes::kEnter:
        Enter(window);
        if (left_only_archive_) return;
        break;
      case key_codes::kEsc:
        if (filter_.empty()) return;
        ClearFilter(window);
        break;
      case kSearch: Search(window); break;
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
    if (!filter_.empty() && !message_shown_) ShowFilterLine();
  }
}

void Browser::DrawBrowser(const Window& window) {
  const EntryNumber count = Count();
  const EntryNumber last = count >= kWindowRows ? window.top + kWindowRows - 1 : count;
  // A search's shorter list leaves the rows under it empty.
  for (EntryNumber i = std::max<EntryNumber>(last + 1, window.top); i < window.top + kWindowRows; ++i) {
    PutCells(kWindowColumn, kWindowRow + static_cast<int>(i - window.top), std::string(kNameColumns, ' '),
             kMessageAttribute);
  }
  if (count == 0) return;
  const auto& colours = SectionColours();
  for (EntryNumber i = window.top; i <= last; ++i) {
    const catalogue::FileEntry entry = catalogue_.ReadEntry(EntryAt(i));
    uint8_t attribute = colours[entry.section];
    if (i == window.current) attribute += kBar;
    const std::string shown = text::ShownName(entry.name.Text());
    PutCells(kWindowColumn, kWindowRow + static_cast<int>(i - window.top),
             text::PadRight(std::string_view(shown).substr(0, kNameColumns), kNameColumns), attribute);
  }

  const catalogue::FileEntry entry = catalogue_.ReadEntry(EntryAt(window.current));
  text_console::SetCurrentAttribute(kValueAttribute);
  PutCells(kValueColumn, kSizeRow, text::PadRight(text::IntToStr(entry.Size()), 20), kValueAttribute);
  PutCells(kValueColumn, kDescriptionRow, Bytes(entry.description), kValueAttribute);
  PutCells(kValueColumn, kAuthorRow, Bytes(entry.author), kValueAttribute);
  std::string section;
  if (entry.is_file != 0) {
    section = text::IntToStr(entry.section) + " / " + config_.Config().section_titles[entry.section].Text();
  }
  PutCells(kValueColumn, kSectionRow, text::PadRight(section, catalogue::kDescriptionBytes), kValueAttribute);
}

void ShowBrowserScreen() { text_console::CopyScreenIn(screens::BrowserScreen().Cells()); }

}  // namespace browser
