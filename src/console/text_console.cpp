/*
 * Emulates a text-mode console on top of the machine's video memory, cursor and keyboard. Written
 * characters go through a break check, then either act as a control code or land in a cell, and
 * the cursor wraps and scrolls as needed. Keys are read one byte at a time, with the scan code of
 * an extended key held over for the next read. Cursor positions are 0-based inside the machine and
 * 1-based in the public calls. Some operations also send the display a notice of what happened,
 * which direct writes through Screen do not.
 */
#include "console/text_console.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "platform/signals.hpp"

namespace text_console {
namespace {

platform::Vga& Vga() { return platform::TheMachine().vga; }
platform::Display& Display() { return platform::TheMachine().display(); }
platform::ConsoleDevice& Console() { return platform::TheMachine().console; }
// Each cell is two bytes, the character and then its attribute. The position is not checked, so
// callers must keep it on the screen.
uint8_t* Cell(int column0, int row0) {
  return Vga().TextMemory().data() + (row0 * platform::kScreenColumns + column0) * 2;
}

void ScrollUp() {
  auto screen = Screen();
  constexpr size_t kRowBytes = platform::kScreenColumns * 2;
  // Source and destination overlap, which memmove allows: rows 2 to 25, 3840 bytes, move up by
  // 160. The freed last row is blanked in the current attribute.
  std::memmove(screen.data(), screen.data() + kRowBytes, screen.size() - kRowBytes);
  const uint8_t attribute = Console().attribute;
  for (size_t i = screen.size() - kRowBytes; i < screen.size(); i += 2) {
    screen[i] = ' ';
    screen[i + 1] = attribute;
  }
}

void LineFeed() {
  platform::Cursor& c = Vga().cursor;
  Display().Notice(platform::ConsoleEvent::kLineBreak);
  // Rows count from 0 here, so on row 24 the text scrolls and the cursor stays. The column is kept
  // in both cases.
  if (c.row + 1 >= platform::kScreenRows) {
    ScrollUp();
  } else {
    ++c.row;
  }
}

void PutGlyph(uint8_t ch) {
  platform::Cursor& c = Vga().cursor;
  uint8_t* cell = Cell(c.column, c.row);
  cell[0] = ch;
  cell[1] = Console().attribute;
  // The wrap happens at once: a glyph in column 79 moves the cursor to column 0 of the next line,
  // and one in the last cell of the screen scrolls it.
  if (++c.column >= platform::kScreenColumns) {
    c.column = 0;
    LineFeed();
  }
}

// Makes no break check, because CheckBreak itself writes its "^C" through here.
void WriteUnchecked(uint8_t ch) {
  platform::Cursor& c = Vga().cursor;
  switch (ch) {
    case 7: Display().Notice(platform::ConsoleEvent::kBell); return;
    case 8:
      if (c.column > 0) --c.column;
      return;
    case 10: LineFeed(); return;
    case 13: c.column = 0; return;
    default: PutGlyph(ch); return;
  }
}

}  // namespace

void Init() {
  const platform::Cursor& c = Vga().cursor;
  // Bit 7 is dropped, so a cell with 9Fh gives 1Fh.
  Console().attribute = Cell(c.column, c.row)[1] & 0x7F;
  Console().pending_scan = 0;
}

uint8_t CurrentAttribute() { return Console().attribute; }
void SetCurrentAttribute(uint8_t attribute) { Console().attribute = attribute; }

void SetCursor(int column, int row) {
  // Keeping the stored cursor on the screen matters because PutGlyph writes to its cell without a
  // further check.
  if (column < 1 || column > platform::kScreenColumns || row < 1 || row > platform::kScreenRows) return;
  Vga().cursor.column = static_cast<uint8_t>(column - 1);
  Vga().cursor.row = static_cast<uint8_t>(row - 1);
}

int CursorColumn() { return Vga().cursor.column + 1; }
int CursorRow() { return Vga().cursor.row + 1; }

void CheckBreak() {
  platform::Machine& m = platform::TheMachine();
  if (const int signal_number = platform::signals::TakePending(); signal_number != 0) {
    if (signal_number == SIGINT) {
      // An interrupt signal becomes a keyboard break, so the test below ends the program the same
      // way for both. Other signals exit with 128 plus their number, for instance 143 for SIGTERM
      // (15).
      m.keyboard.SignalBreak();
    } else {
      platform::Halt(128 + signal_number);
    }
  }
  if (m.keyboard.TakeBreak()) {
    m.keyboard.Flush();
    m.console.pending_scan = 0;
    for (const uint8_t ch : {'^', 'C', '\r', '\n'}) WriteUnchecked(ch);
    platform::Halt(255);
  }
}

void WriteChar(uint8_t character) {
  CheckBreak();
  WriteUnchecked(character);
}

void WriteText(std::string_view text) {
  for (const char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

void WriteGlyph(uint8_t character) {
  CheckBreak();
  PutGlyph(character);
}

void ClearScreen() {
  auto screen = Screen();
  const uint8_t attribute = Console().attribute;
  for (size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = ' ';
    screen[i + 1] = attribute;
  }
  Vga().cursor.column = 0;
  Vga().cursor.row = 0;
  Display().Notice(platform::ConsoleEvent::kScreenCleared);
}

void EnterLineMode() { Display().Notice(platform::ConsoleEvent::kLineMode); }

bool KeyPressed() {
  CheckBreak();
  platform::Machine& m = platform::TheMachine();
  if (m.console.pending_scan != 0) return true;
  m.display().PollInput();
  // Polling takes in new input, which may hold a break, so the check is made again before the
  // answer. A held scan code counts as a waiting key.
  CheckBreak();
  return m.keyboard.KeyWaiting();
}

uint8_t ReadKey() {
  CheckBreak();
  platform::Machine& m = platform::TheMachine();
  if (m.console.pending_scan != 0) return std::exchange(m.console.pending_scan, 0);
  for (;;) {
    if (const auto key = m.keyboard.TakeKey()) {
      // The scan code is kept for the next call. A caller that gets 0 must read once more, or the
      // code is later taken for a character: F1 gives 0 and then 3Bh, which is also ";".
      if (key->character == 0) m.console.pending_scan = key->scan;
      return key->character;
    }
    m.display().WaitForInput();
    CheckBreak();
  }
}

bool ReadYes() {
  const uint8_t key = ReadKey();
  if (key == 0) {
    // Takes the scan code too. Left waiting, the 59h of Shift-F6 would be read as "Y" by the next
    // question.
    ReadKey();
    return false;
  }
  return key == 'y' || key == 'Y';
}

// Reads no input first: what the display has not taken in may have been typed after its last frame was seen.
void FlushKeys() {
  platform::TheMachine().keyboard.Flush();
  Console().pending_scan = 0;
}

void SetCursorShape(uint16_t shape) { Vga().cursor.shape = shape; }

void SetBlinking(bool blinking) {
  auto& a = Vga().attributes;
  // The register is read first so that its other mode bits keep their values.
  const uint8_t mode = a.Register(platform::AttributeController::kModeControl);
  const uint8_t bit = platform::AttributeController::kBlinkEnable;
  a.SetRegister(platform::AttributeController::kModeControl,
                static_cast<uint8_t>(blinking ? (mode | bit) : (mode & ~bit)));
}

void SetTextMode() {
  Vga().SetTextMode();
  Display().Notice(platform::ConsoleEvent::kModeSet);
}

void LoadFont(std::span<const uint8_t, platform::Font::kBytes> glyphs) { Vga().font.Load(glyphs); }

void SetEightDotCharacters() {
  // Clock select bits cleared (25 MHz), the sequencer's 8-dot bit set inside a synchronous reset, and
  // no horizontal panning, which 9-dot characters need.
  PortOut(platform::port::kMiscOutputWrite, PortIn(platform::port::kMiscOutputRead) & 0xF3);
  // Sequencer register 0 holds the resets: 01h starts the synchronous reset and 03h, written after
  // the clocking change, lets the sequencer run again.
  PortOut(platform::port::kSequencerIndex, 0x00);
  PortOut(platform::port::kSequencerData, 0x01);
  PortOut(platform::port::kSequencerIndex, platform::Clocking::kClockingMode);
  PortOut(platform::port::kSequencerData, PortIn(platform::port::kSequencerData) | 0x01);
  PortOut(platform::port::kSequencerIndex, 0x00);
  PortOut(platform::port::kSequencerData, 0x03);
  // This read is made for its side effect: it sets the attribute controller's port to expect an
  // index next. Bit 20h in that index keeps the palette connected, without which the screen would
  // go blank.
  PortIn(platform::port::kInputStatus);
  PortOut(platform::port::kAttributeController, 0x20 | platform::AttributeController::kHorizontalPanning);
  PortOut(platform::port::kAttributeController, 0x00);
}

void PortOut(uint16_t port, uint8_t value) { Vga().Out(port, value); }
uint8_t PortIn(uint16_t port) { return Vga().In(port); }

void CrtcWrite(uint8_t index, uint8_t value) {
  PortOut(platform::port::kCrtcIndex, index);
  PortOut(platform::port::kCrtcData, value);
}

uint8_t CrtcRead(uint8_t index) {
  PortOut(platform::port::kCrtcIndex, index);
  return PortIn(platform::port::kCrtcData);
}

void WaitRetrace() {
  // Loops paced by the retrace can thus be ended by Ctrl-Break even if they read no key.
  // WaitRetraceEnd makes no such check.
  CheckBreak();
  Display().WaitRetrace();
}

void WaitRetraceEnd() { Display().WaitRetraceEnd(); }

std::span<uint8_t, platform::kScreenBytes> Screen() {
  // This is a live view, not a copy: writing to it changes the screen.
  return std::span<uint8_t, platform::kScreenBytes>(Vga().TextMemory().data(), platform::kScreenBytes);
}

void PutCells(int column, int row, std::string_view bytes, uint8_t attribute) {
  const auto screen = Screen();
  // Column 1 of row 2 gives offset 160. Text longer than its row runs on into the next one, and
  // the cursor does not move.
  size_t at = static_cast<size_t>((row - 1) * platform::kScreenColumns + (column - 1)) * 2;
  for (const char b : bytes) {
    if (at >= screen.size()) break;
    screen[at] = static_cast<uint8_t>(b);
    screen[at + 1] = attribute;
    at += 2;
  }
}

void CopyScreenIn(std::span<const uint8_t, platform::kScreenBytes> cells) {
  std::copy(cells.begin(), cells.end(), Screen().begin());
  Display().Notice(platform::ConsoleEvent::kScreenCopied);
}

}  // namespace text_console
