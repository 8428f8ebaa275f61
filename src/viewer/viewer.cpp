#include "viewer/viewer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "console/file_services.hpp"
#include "console/pipe_writer.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "picture/ansi.hpp"
#include "picture/ansi_terminal.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "platform/dos.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"
#include "text/text.hpp"
#include "viewer/bin_adf.hpp"
#include "viewer/key_hook.hpp"

namespace viewer {
namespace {

constexpr uint32_t kClearPieceBytes = 5000;
constexpr uint8_t kStandardLogicalWidth = platform::kScreenColumns / 2;
constexpr uint32_t kScreenRowBytes = platform::kScreenColumns * 2;

// The window's place in pixels (8 a column, 16 scan lines a row) and its velocity in eighths of a pixel a
// frame.
struct Motion {
  int16_t x = 0;
  int32_t y = 0;
  int16_t vx = 0;
  int16_t vy = 0;
};

int32_t Friction(int32_t v) { return v > 0 ? v - 1 : v < 0 ? v + 1 : 0; }

// One frame of motion: held keys accelerate, friction slows, Home and End jump to the top and the bottom,
// and the picture's edges stop the window dead.
void StepMotion(Motion& m, int32_t rows, uint16_t columns, const key_hook::KeyHook& keys) {
  namespace scan = platform::scan;
  int32_t vy = m.vy;
  int32_t vx = m.vx;
  if (keys.KeyDown(scan::kUp)) vy -= 8;
  if (keys.KeyDown(scan::kPageUp)) vy -= 16;
  if (keys.KeyDown(scan::kPageDown)) vy += 16;
  if (keys.KeyDown(scan::kDown)) vy += 8;
  if (keys.KeyDown(scan::kLeft)) vx -= 8;
  if (keys.KeyDown(scan::kRight) && columns > platform::kScreenColumns) vx += 8;
  m.vy = static_cast<int16_t>(Friction(vy));
  m.vx = static_cast<int16_t>(Friction(vx));
  m.y += m.vy / 8;
  m.x = static_cast<int16_t>(m.x + m.vx / 8);

  const int32_t max_y = std::max(0, (rows - platform::kScreenRows) * 16);
  // Home and End jump, so they leave no speed to coast on.
  if (keys.KeyDown(scan::kHome)) {
    m.y = 0;
    m.vy = 0;
  } else if (keys.KeyDown(scan::kEnd)) {
    m.y = max_y;
    m.vy = 0;
  }
  if (m.y < 0) {
    m.y = 0;
    m.vy = 0;
  } else if (m.y > max_y) {
    m.y = max_y;
    m.vy = 0;
  }
  const int32_t max_x = std::max(0, (columns - platform::kScreenColumns) * 8);
  if (m.x < 0) {
    m.x = 0;
    m.vx = 0;
  } else if (m.x > max_x) {
    m.x = static_cast<int16_t>(max_x);
    m.vx = 0;
  }
}

// Loads what of the range lies inside the block; the rest of the destination is blank.
void LoadInside(uint16_t handle, uint32_t offset, uint32_t length, uint8_t* destination) {
  const uint32_t inside = offset < xms::kViewBufferBytes ? std::min(length, (xms::kViewBufferBytes - offset) & ~1u) : 0;
  if (inside > 0) xms::XmsLoad(handle, offset, inside, destination);
  std::fill(destination + inside, destination + length, uint8_t{0});
}

// Loads the block's colours of `count` cells from the cell at view buffer offset `cell_offset` into the plane
// from entry `first`; those past the block's end have none of their own.
void LoadColoursInside(ColourBlock colours, uint32_t cell_offset, uint32_t count, size_t first) {
  const std::span<colour::OwnColours> plane = platform::TheMachine().colours.Cells().subspan(first, count);
  const auto offset = static_cast<uint32_t>(ColourOffset(cell_offset));
  constexpr uint32_t kEntry = sizeof(colour::OwnColours);
  const uint32_t entries = offset < colours.bytes ? std::min(count, (colours.bytes - offset) / kEntry & ~1u) : 0;
  if (entries > 0) xms::XmsLoad(colours.handle, offset, entries * kEntry, plane.data());
  std::fill(plane.begin() + entries, plane.end(), colour::OwnColours{});
}

// However the view ends, once the keyboard is back with the BIOS: the colour plane out of use and the mode
// reset, which undoes every change the viewer made to the adapter and clears the screen.
struct LeaveView {
  LeaveView() = default;
  LeaveView(const LeaveView&) = delete;
  LeaveView& operator=(const LeaveView&) = delete;
  ~LeaveView() {
    platform::TheMachine().colours.Release();
    text_console::SetTextMode();
  }
};

// A width from the menu, asked again until it is one a BIN can have.
uint16_t AskWidth() {
  uint16_t row_bytes = 0;
  do {
    row_bytes = bin_adf::AskBinWidth();
  } while (row_bytes < bin::RowBytes(bin::kMinColumns) || row_bytes > bin::RowBytes(bin::kMaxColumns));
  return static_cast<uint16_t>(row_bytes / 2);
}

// A file as the viewer reads it, on the disk or in memory: its size, the SAUCE record at its end when it has
// one, and its bytes from the front in blocks (the reader returns how many it read, fewer only at the end).
struct PictureFile {
  uint64_t size = 0;
  std::function<std::optional<sauce::SauceRecord>()> record;
  std::function<size_t(std::span<uint8_t> block)> read;
};

constexpr size_t kBlockBytes = size_t{1} << 20;

// What of a file the loader can use, read in blocks after the first bytes already in `bytes`: no further than
// it reads, and no further than its end mark, so that a huge file of another kind is not taken into memory
// whole.
void ReadUseful(const PictureFile& file, const formats::Format& format, const formats::LoadOptions& options,
                std::vector<uint8_t>& bytes) {
  const auto wanted = static_cast<size_t>(std::min(file.size, format.useful_bytes(options, bytes)));
  if (bytes.size() >= wanted) {
    bytes.resize(wanted);
    return;
  }
  if (format.end_mark && std::find(bytes.begin(), bytes.end(), *format.end_mark) != bytes.end()) return;
  while (bytes.size() < wanted) {
    const size_t at = bytes.size();
    const size_t ask = std::min(kBlockBytes, wanted - at);
    bytes.resize(at + ask);
    const size_t done = file.read(std::span(bytes).subspan(at, ask));
    bytes.resize(at + done);
    if (done < ask) break;  // the end of the file
    const auto block = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    if (format.end_mark && std::find(block, bytes.end(), *format.end_mark) != bytes.end()) break;
  }
}

// An ANSI file may be as long as a disk holds, and a cursor move near its end can reach any row, so it goes to
// the interpreter block by block as it is read, never held whole: read as far as ReadUseful reads, from the
// first bytes already in `first`, and the record taken from the end of what was read, as the table's Load
// takes it. The first kPlaybackBytes of it go into `replay`.
picture::Picture ReadAnsi(const PictureFile& file, const formats::Format& format, const formats::LoadOptions& options,
                          std::span<const uint8_t> first, std::vector<uint8_t>& replay) {
  ansi::AnsiState state;
  ansi::StartAnsi(state, format.columns(options, first), options.max_rows, !options.blinking);
  std::vector<uint8_t> tail;
  bool feeding = true;
  // Whether the file is to be read on past `read`.
  const auto take = [&](std::span<const uint8_t> read) {
    if (feeding) feeding = ansi::FeedAnsi(state, read);
    replay.insert(replay.end(), read.begin(), read.begin() + std::min(read.size(), kPlaybackBytes - replay.size()));
    tail.insert(tail.end(), read.end() - static_cast<std::ptrdiff_t>(std::min(read.size(), sauce::kLongestTail)),
                read.end());
    if (tail.size() > sauce::kLongestTail) {
      tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(sauce::kLongestTail));
    }
    return !format.end_mark || std::find(read.begin(), read.end(), *format.end_mark) == read.end();
  };
  const uint64_t wanted = std::min(file.size, format.useful_bytes(options, first));
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(kBlockBytes, wanted)));
  bool more = take(first);
  for (uint64_t left = wanted - std::min<uint64_t>(wanted, first.size()); more && left > 0;) {
    const auto ask = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, left));
    const size_t done = file.read(std::span(block).first(ask));
    more = take(std::span<const uint8_t>(block).first(done)) && done == ask;  // fewer: the end of the file
    left -= done;
  }
  picture::Picture p = ansi::FinishAnsi(state);
  p.sauce = sauce::ReadSauce(tail);
  return p;
}

// A BIN's cells are its bytes, so they are read straight into the picture after the first bytes already in
// `first`, never held twice.
picture::Picture ReadBin(const PictureFile& file, const formats::Format& format, const formats::LoadOptions& options,
                         std::span<const uint8_t> first) {
  const auto wanted = static_cast<size_t>(std::min(file.size, format.useful_bytes(options, first)));
  std::vector<picture::Cell> cells((wanted + 1) / 2);
  const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(cells.data()), wanted);
  size_t done = std::min(first.size(), wanted);
  std::copy_n(first.begin(), done, bytes.begin());
  while (done < wanted) {
    const size_t ask = std::min(kBlockBytes, wanted - done);
    const size_t read = file.read(bytes.subspan(done, ask));
    done += read;
    if (read < ask) break;  // the end of the file
  }
  const std::optional<sauce::Sauce> record =
      sauce::ReadSauce(bytes.first(done).last(std::min(done, sauce::kLongestTail)));
  picture::Picture p = bin::AdoptBin(std::move(cells), done, options.bin_columns, options.max_rows);
  p.sauce = record;
  return p;
}

// The SAUCE record at the end of an open file, when it has one.
std::optional<sauce::SauceRecord> ReadRecord(file_services::File& file, uint64_t size, const char* where) {
  std::array<uint8_t, sauce::kRecordBytes> tail{};
  if (size < tail.size()) return std::nullopt;
  size_t done = 0;
  const error::Result<> s =
      platform::dos::ReadAt(file.handle, static_cast<int64_t>(size - tail.size()), tail.data(), tail.size(), done);
  if (!s.ok()) file_services::RuntimeError({"read", file.path, error::HostErrno(s), file_services::kShortRead}, where);
  return sauce::ReadSauceRecord(std::span(tail).first(done));
}

// The viewer scrolls by 16 scan lines a row, so it keeps its own font whatever the record names.
std::string FontNote(const formats::Honoured& honoured) {
  if (!honoured.font) return "unknown font '" + honoured.font_name + "': shown in the default font..";
  if (*honoured.font == sauce::kDefaultFont) return {};
  if (honoured.font->height != sauce::kDefaultFont.height) {
    return "font " + honoured.font_name + " asked for: the viewer keeps its 8x16 font..";
  }
  return "font " + honoured.font_name + " asked for: the viewer keeps its code page 437 font..";
}

// Whether the adapter takes the font as its own while the picture is shown: 256 glyphs of 16 scan lines, the
// height the window's scrolling counts in. Any other is for --render only.
bool FontFits(const picture::Font& font) {
  return font.height == platform::Font::kGlyphBytes && font.glyphs.size() == platform::Font::kBytes;
}

std::string OwnFontNote(const picture::Picture& p) {
  if (!p.font || FontFits(*p.font)) return {};
  const size_t glyphs = p.font->height == 0 ? 0 : p.font->glyphs.size() / p.font->height;
  return "its font (" + std::to_string(glyphs) + " glyphs of " + std::to_string(p.font->height) +
         " lines) is drawn by --render only; the default here..";
}

picture::Picture Nothing(uint16_t columns) {
  picture::Picture none;
  none.columns = columns;
  return none;
}

// The routine named when reading a file of the format ends the program.
const char* ReaderRoutine(formats::Kind kind) {
  switch (kind) {
    case formats::Kind::kXbin: return "ViewXbin";
    case formats::Kind::kTundra: return "ViewFile";
    case formats::Kind::kPcboard: return "ViewPcboard";
    case formats::Kind::kBin: return "ViewBin";
    case formats::Kind::kAdf: return "ViewAdf";
    case formats::Kind::kIdf: return "ViewIdf";
    case formats::Kind::kAnsi: return "InterpretAnsi";
  }
  return "InterpretAnsi";
}

// What the viewer makes of a file: the picture, whether there is one to show, and the note that goes with it.
struct Reading {
  picture::Picture picture;
  bool shown = true;  // false: the format is none the viewer shows, and the note says so
  std::string note;
  std::vector<uint8_t> replay;  // an ANSI picture's bytes, for the playback
};

// A picture of the format the file's first bytes and name give, with what the record asks for when it is
// honoured, and the note for what it cannot have; a format the viewer does not show is only named.
Reading ReadHonoured(const std::string& name, const PictureFile& file, bool honour_sauce) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(file.size, formats::kFirstBytes)));
  bytes.resize(file.read(bytes));
  const formats::Format& format = formats::FormatOf(name, bytes);
  formats::LoadOptions options;
  if (!format.shown) {
    return {Nothing(format.columns(options, bytes)),
            false,
            text::ShownName(name) + " " + std::string(NotThisFormat(format.kind)) + "..",
            {}};
  }
  formats::Honoured honoured;
  std::string note;
  if (honour_sauce) {
    honoured = formats::HonouredBy(format, file.record());
    note = FontNote(honoured);
    options.blinking = honoured.blinking;
    if (format.kind == formats::Kind::kBin) {
      if (honoured.columns) options.bin_columns = *honoured.columns;
    } else {
      options.columns = honoured.columns;
    }
  }
  if (format.takes_width && !honoured.columns) options.bin_columns = AskWidth();
  const uint16_t columns = format.columns(options, bytes);
  options.max_rows = RowsThatFit(uint32_t{columns} * 2);
  std::optional<picture::Picture> p;
  std::vector<uint8_t> replay;
  if (format.kind == formats::Kind::kAnsi) {
    p = ReadAnsi(file, format, options, bytes, replay);
  } else if (format.kind == formats::Kind::kBin) {
    p = ReadBin(file, format, options, bytes);
  } else {
    ReadUseful(file, format, options, bytes);
    p = formats::Load(format, bytes, options);
  }
  if (!p) return {Nothing(columns), true, std::move(note), {}};
  p->blinking = p->blinking || honoured.blinking;
  if (note.empty()) note = OwnFontNote(*p);
  return {std::move(*p), true, std::move(note), std::move(replay)};
}

// Reads go under the routine the name's format names: the file's own is known only once its first bytes are in.
Reading ReadHonoured(const std::string& name, bool honour_sauce) {
  const formats::Format& by_name = formats::FormatOf(name);
  const char* const where = ReaderRoutine(by_name.kind);
  file_services::File file;
  uint64_t size = 0;
  // A file gone since the directory was read, or one the system will not open, shows black.
  if (!platform::dos::Open(name, platform::dos::Access::kRead, file.handle, size).ok()) {
    return {Nothing(by_name.columns(formats::LoadOptions{}, {})), true, {}, {}};
  }
  file.path = name;
  Reading reading = ReadHonoured(name,
                                 {size, [&] { return ReadRecord(file, size, where); },
                                  [&](std::span<uint8_t> block) {
                                    size_t done = 0;
                                    file_services::BlockRead(file, block, where, &done);
                                    return done;
                                  }},
                                 honour_sauce);
  file_services::CloseFile(file, where);
  return reading;
}

Reading ReadHonoured(const std::string& name, std::span<const uint8_t> bytes, bool honour_sauce) {
  size_t at = 0;
  return ReadHonoured(name,
                      {bytes.size(),
                       [&]() -> std::optional<sauce::SauceRecord> {
                         if (bytes.size() < sauce::kRecordBytes) return std::nullopt;
                         return sauce::ReadSauceRecord(bytes.last(sauce::kRecordBytes));
                       },
                       [&](std::span<uint8_t> block) {
                         const size_t n = std::min(block.size(), bytes.size() - at);
                         std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
                         at += n;
                         return n;
                       }},
                      honour_sauce);
}

// The screen under the picture comes back however it was made.
std::string View(uint16_t handle, platform::scratch_dir::ScratchDir& scratch, const Options& options,
                 const std::function<Reading()>& make) {
  screen_services::StashScreen(true, scratch);
  text_console::ClearScreen();
  pipe_writer::WritePipe("|15m|07an |15f|07ucking |15c|07hill, |15c|07learing |15t|07he |15x|07ms.. ");
  ClearViewBuffer(handle);
  Reading reading = make();
  const Playback playback{reading.replay, options};
  if (reading.shown) ShowPicture(std::move(reading.picture), handle, reading.replay.empty() ? nullptr : &playback);
  screen_services::StashScreen(false, scratch);
  // The mode reset brought back blinking and the cursor; the browser works with neither.
  screen_services::SetBrightBackground();
  screen_services::HideCursor();
  return std::move(reading.note);
}

// The adapter's rows are never narrower than the screen, so a narrower picture (a width its record gives) is
// laid on rows of 80 with the rest of each row black.
picture::Picture OnScreenRows(const picture::Picture& p) {
  picture::Picture wide = p;
  wide.columns = platform::kScreenColumns;
  const int32_t rows = picture::StoredRows(p);
  wide.cells.assign(size_t(rows) * wide.columns, picture::Cell{});
  for (int32_t row = 0; row < rows; ++row) {
    const auto from = p.cells.begin() + static_cast<std::ptrdiff_t>(size_t(row) * p.columns);
    std::copy(from, from + p.columns, wide.cells.begin() + static_cast<std::ptrdiff_t>(size_t(row) * wide.columns));
  }
  if (!p.colours.empty()) {
    wide.colours.assign(wide.cells.size(), picture::OwnColours{});
    for (int32_t row = 0; row < rows; ++row) {
      const auto from = p.colours.begin() + static_cast<std::ptrdiff_t>(size_t(row) * p.columns);
      std::copy(from, from + p.columns, wide.colours.begin() + static_cast<std::ptrdiff_t>(size_t(row) * wide.columns));
    }
  }
  return wide;
}

// The picture's own colours of its first `cells` cells into a block of their own; none when there is not the
// memory for it, and the nearest text colours show. Extended memory moves an even number of bytes, so frames
// load an even number of entries: one entry or two without colours after the last make any such load reach it.
ColourBlock StoreColours(std::vector<picture::OwnColours>& colours, size_t cells) {
  colours.resize(cells + 2 - cells % 2);
  const auto bytes = static_cast<uint32_t>(colours.size() * sizeof(picture::OwnColours));
  ColourBlock block{xms::XmsAlloc(static_cast<uint16_t>((bytes + 1023) / 1024)), bytes};
  if (block.handle == 0) return {};
  xms::XmsStore(block.handle, 0, bytes, colours.data());
  return block;
}

// The colours' block goes however the view ends.
struct FreeColours {
  explicit FreeColours(uint16_t block) : handle(block) {}
  FreeColours(const FreeColours&) = delete;
  FreeColours& operator=(const FreeColours&) = delete;
  ~FreeColours() {
    if (handle != 0) xms::XmsFree(handle);
  }
  uint16_t handle;
};

// The terminal's screen in text memory, between retraces, as a frame of the window is.
void ShowScreen(const ansi_terminal::Screen& screen) {
  text_console::WaitRetraceEnd();
  std::memcpy(platform::TheMachine().vga.TextMemory().data(), screen.cells.data(), sizeof screen.cells);
  // The terminal's cells are in its text colours alone.
  const std::span<colour::OwnColours> plane = platform::TheMachine().colours.Cells();
  std::fill(plane.begin(), plane.end(), colour::OwnColours{});
  text_console::WaitRetrace();
}

constexpr uint64_t kBitsPerByte = 10;  // a start bit, eight data bits and a stop bit

// The playback on an 80x25 terminal's screen, a frame each retrace: the bytes the modem would have brought by
// then, the time it was paused left out. Returns whether its Esc leaves the viewer.
bool Play(const Playback& playback, bool blinking, key_hook::KeyHook& keys) {
  namespace scan = platform::scan;
  const std::span<const uint8_t> bytes = playback.bytes;
  ansi_terminal::Screen screen;
  ansi_terminal::Start(screen, !blinking);
  SetLogicalWidth(platform::kScreenColumns);
  const uint8_t preset = text_console::CrtcRead(platform::Crtc::kPresetRowScan);
  text_console::CrtcWrite(platform::Crtc::kPresetRowScan, static_cast<uint8_t>(preset & 0xE0));
  const display::SteadyClock steady;
  const display::FramePacer pacer(playback.options.clock != nullptr ? *playback.options.clock : steady);
  // Frame periods times bits a second, over this, are bytes.
  const uint64_t byte_periods = kBitsPerByte * display::FramePacer::kFramesPerSecond;
  uint64_t played = 0;  // frame periods
  uint64_t seen = 0;
  size_t fed = 0;
  bool paused = false;
  bool at_end = false;
  // Space and End act at each press.
  uint32_t space_presses = keys.Presses(scan::kSpace);
  uint32_t end_presses = keys.Presses(scan::kEnd);
  for (;;) {
    keys.EmptyTypeAhead();
    if (keys.KeyDown(scan::kEsc)) return playback.options.playback_esc_leaves;
    paused = paused != ((keys.Presses(scan::kSpace) - space_presses) % 2 == 1);
    space_presses = keys.Presses(scan::kSpace);
    at_end = at_end || keys.Presses(scan::kEnd) != end_presses;
    const uint64_t now = pacer.PeriodsSinceStart();
    if (!paused) played += now - seen;
    seen = now;
    const uint64_t due =
        at_end ? bytes.size() : std::min<uint64_t>(bytes.size(), played * playback.options.baud / byte_periods);
    if (due > fed && !screen.ended) fed += ansi_terminal::Feed(screen, bytes.subspan(fed, due - fed));
    ShowScreen(screen);
  }
}

}  // namespace

std::string_view NotThisFormat(formats::Kind kind) {
  switch (kind) {
    case formats::Kind::kXbin:
      return "is not an XBin picture: its header, palette or font is cut short, or its width or font height is out "
             "of range";
    case formats::Kind::kTundra: return "is not a Tundra picture: it does not begin with the TUNDRA24 signature";
    case formats::Kind::kAdf: return "is not an ADF file: it is shorter than the 4289-byte header";
    case formats::Kind::kIdf:
      return "is not an iCE Draw picture: it is shorter than its header, font and palette, or wider than 999 "
             "columns";
    case formats::Kind::kPcboard:
    case formats::Kind::kBin:
    case formats::Kind::kAnsi: return {};
  }
  return {};
}

std::string ViewFile(const std::string& name, const xms::ViewBuffer& view, platform::scratch_dir::ScratchDir& scratch,
                     const Options& options) {
  if (!view.enabled) return {};
  return View(view.handle, scratch, options, [&] { return ReadHonoured(name, options.honour_sauce); });
}

std::string ViewBytes(const std::string& name, std::span<const uint8_t> bytes, const xms::ViewBuffer& view,
                      platform::scratch_dir::ScratchDir& scratch, const Options& options) {
  if (!view.enabled) return {};
  return View(view.handle, scratch, options, [&] { return ReadHonoured(name, bytes, options.honour_sauce); });
}

picture::Picture ReadPicture(const std::string& name) { return ReadHonoured(name, false).picture; }

picture::Picture PictureOf(const std::string& name, std::span<const uint8_t> bytes) {
  return ReadHonoured(name, bytes, false).picture;
}

void ShowPicture(picture::Picture p, uint16_t handle, const Playback* playback) {
  if (p.columns < platform::kScreenColumns) {
    picture::Picture wide = OnScreenRows(p);
    p = {};
    ShowPicture(std::move(wide), handle, playback);
    return;
  }
  const int32_t rows = std::min(picture::StoredRows(p), RowsThatFit(uint32_t{p.columns} * 2));
  const std::span<const uint8_t> cells = picture::CellBytes(p, rows);
  if (!cells.empty()) {
    xms::XmsStore(handle, static_cast<uint32_t>(CellOffset(1, 1, p.columns)), static_cast<uint32_t>(cells.size()),
                  cells.data());
  }
  // The view buffer holds the cells from now on: the picture's own copy goes before the window opens.
  const size_t stored_cells = cells.size() / sizeof(picture::Cell);
  std::vector<picture::Cell>().swap(p.cells);
  const ColourBlock colours = picture::HasOwnColours(p) ? StoreColours(p.colours, stored_cells) : ColourBlock{};
  const FreeColours free_colours{colours.handle};
  std::vector<picture::OwnColours>().swap(p.colours);
  if (p.palette) {
    for (size_t i = 0; i < p.palette->entries.size() && i < 256; ++i) {
      const colour::Rgb6& c = p.palette->entries[i];
      screen_services::SetDacEntry(static_cast<uint8_t>(i), c.r, c.g, c.b);
    }
  }
  if (p.bright_background) screen_services::SetBrightBackground();
  // The 8-pixel cells were chosen for the picture's own font; the default one keeps its ninth column.
  const bool own_font = p.font && FontFits(*p.font);
  if (p.eight_dot_clock && (own_font || !p.font)) bin_adf::SetEightDotClock();
  if (own_font) {
    bin_adf::LoadFont(std::span<const uint8_t, platform::Font::kBytes>(p.font->glyphs.data(), platform::Font::kBytes));
  }
  text_console::SetCursorShape(text_console::kCursorOff);
  SetLogicalWidth(p.columns);
  ScrollView(handle, std::min(p.rows, RowsThatFit(uint32_t{p.columns} * 2)), p.columns, p.blinking, colours, playback);
}

void ClearViewBuffer(uint16_t handle) {
  static const std::array<uint8_t, kClearPieceBytes> kZeros{};
  for (uint32_t offset = 0; offset < xms::kViewBufferBytes; offset += kClearPieceBytes) {
    xms::XmsStore(handle, offset, std::min(kClearPieceBytes, xms::kViewBufferBytes - offset), kZeros.data());
  }
}

bool LogicalWidthFits(uint16_t columns) { return columns % 2 == 0 && columns <= 510; }

void SetLogicalWidth(uint16_t columns) {
  // One unit of the offset register is two cells.
  text_console::CrtcWrite(platform::Crtc::kOffset,
                          LogicalWidthFits(columns) ? static_cast<uint8_t>(columns / 2) : kStandardLogicalWidth);
}

void ScrollView(uint16_t handle, int32_t rows, uint16_t columns, bool blinking, ColourBlock colours,
                const Playback* playback) {
  namespace scan = platform::scan;
  text_console::SetBlinking(blinking);
  text_console::SetCursorShape(text_console::kCursorOff);
  const LeaveView leave;
  if (colours.handle != 0) platform::TheMachine().colours.Use();
  key_hook::KeyHook keys(platform::TheMachine().keyboard);  // given back before the mode reset
  Motion m;
  ShowFrame(handle, columns, 0, 0, colours);
  // The Enter that opened the viewer, still held or repeating, must not close it.
  const platform::Keyboard& keyboard = platform::TheMachine().keyboard;
  while (keyboard.DataPort() == scan::kEsc || keyboard.DataPort() == scan::kEnter) {
    text_console::WaitRetrace();
  }
  // The keys of the playback, its Esc and End among them, may still be held: they move or close the window only
  // when pressed again.
  const auto play = [&] {
    if (Play(*playback, blinking, keys)) return true;
    keys.ForgetHeld();
    SetLogicalWidth(columns);
    return false;
  };
  if (playback != nullptr && playback->options.play_at_once && play()) return;
  uint32_t p_presses = 0;
  for (;;) {
    keys.EmptyTypeAhead();
    StepMotion(m, rows, columns, keys);
    ShowFrame(handle, columns, m.x, m.y, colours);
    if (keys.KeyDown(scan::kEsc) || keys.KeyDown(scan::kEnter)) break;
    if (playback != nullptr && keys.Presses(scan::kP) != p_presses) {
      p_presses = keys.Presses(scan::kP);
      if (play()) break;
    }
  }
}

void ShowFrame(uint16_t handle, uint16_t columns, int16_t x, int32_t y, ColourBlock colours) {
  const auto source = static_cast<uint32_t>(CellOffset(y / 16 + 1, x / 8 + 1, columns));
  const uint8_t preset = text_console::CrtcRead(platform::Crtc::kPresetRowScan);
  text_console::CrtcWrite(platform::Crtc::kPresetRowScan, static_cast<uint8_t>((preset & 0xE0) | (y % 16)));
  text_console::WaitRetraceEnd();
  uint8_t* video = platform::TheMachine().vga.TextMemory().data();
  const uint32_t row_bytes = uint32_t{columns} * 2;
  if (LogicalWidthFits(columns)) {
    // The logical width equals the picture's, so one linear move puts every row in its place.
    LoadInside(handle, source, row_bytes * kWindowRows, video);
    if (colours.handle != 0) LoadColoursInside(colours, source, uint32_t{columns} * kWindowRows, 0);
  } else {
    for (uint32_t k = 0; k < kWindowRows; ++k) {
      LoadInside(handle, source + k * row_bytes, kScreenRowBytes, video + k * kScreenRowBytes);
      if (colours.handle != 0) {
        LoadColoursInside(colours, source + k * row_bytes, platform::kScreenColumns, k * platform::kScreenColumns);
      }
    }
  }
  text_console::WaitRetrace();
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return out;
}

}  // namespace viewer
