#pragma once
// The text console: character output at the cursor in the current attribute, the cursor, the keyboard as
// the program reads it, and the video services the screens and the viewer use. Positions are 1-based. The
// attribute and a half-read extended key are kept by the installed machine's console device.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/vga.hpp"

namespace text_console {

inline constexpr uint16_t kCursorShown = 0x0506;
inline constexpr uint16_t kCursorHidden = 0x2607;
inline constexpr uint16_t kCursorOff = 0x2000;

// Module start: the current attribute becomes that of the cell under the cursor, bit 7 cleared.
void Init();

uint8_t CurrentAttribute();
void SetCurrentAttribute(uint8_t attribute);

void SetCursor(int column, int row);  // a position off the screen is ignored
int CursorColumn();
int CursorRow();

// Draws at the cursor and advances; 7 beeps, 8 moves left (not past column 1), 13 goes to column 1, 10 goes
// down; a write past column 80 wraps, a line past row 25 scrolls the screen up.
void WriteChar(uint8_t character);
void WriteText(std::string_view text);  // each byte through WriteChar
// Draws the byte's glyph and advances as WriteChar does, whatever the byte: so a name or a title of the
// user's can neither beep nor move the cursor.
void WriteGlyph(uint8_t character);
void ClearScreen();
// From here output is line by line again, as at start-up (a display may leave its full-screen mode).
void EnterLineMode();

bool KeyPressed();
// Waits for a key: an ordinary key gives its character; an extended key gives 0, then its scan code.
uint8_t ReadKey();
// The answer to a y/n question, one whole key: only a plain "y" or "Y" says yes; an extended key (a zero and
// its scan code, both taken) is never a yes.
bool ReadYes();
// Drops every key waiting, a pending scan code included: those the display took in up to its last frame.
void FlushKeys();

void SetCursorShape(uint16_t shape);
void SetBlinking(bool blinking);  // off: attribute bit 7 selects a bright background
void SetTextMode();               // mode 3: font, palette, registers, clocking reset; screen cleared
void LoadFont(std::span<const uint8_t, platform::Font::kBytes> glyphs);
void SetEightDotCharacters();

void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);
void CrtcWrite(uint8_t index, uint8_t value);
uint8_t CrtcRead(uint8_t index);

// Waits for the start of the next vertical retrace; WaitRetraceEnd for the current one to end.
void WaitRetrace();
void WaitRetraceEnd();

// The 80x25 screen in text memory, 4000 bytes row by row from the top-left.
std::span<uint8_t, platform::kScreenBytes> Screen();
// `bytes` straight into the cells from (column, row), 1-based, in `attribute`, cut at the screen's end: every
// byte is a glyph, so no byte of a stranger's name or title moves the cursor, beeps or reads as a colour code.
void PutCells(int column, int row, std::string_view bytes, uint8_t attribute);
// Copies a whole screen in; displays may treat this as a full-screen picture.
void CopyScreenIn(std::span<const uint8_t, platform::kScreenBytes> cells);

// Ctrl-Break and the termination signals take effect here; every key read and console write calls it.
void CheckBreak();

}  // namespace text_console
