#pragma once
// The ANSI interpreter: text with the escape sequences of the DOS console driver, rendered cell by cell on a
// tall canvas that never scrolls. It knows a fixed set of control bytes and CSI sequences, with their old
// defaults, limits and quirks, and the 24-bit and 256-colour forms that today's editors write: those are kept as
// the cells' own colours, with the nearest of the 16 text colours in the attribute; any other sequence ends at
// its final byte and changes nothing. Bytes may
// come in pieces of any size.
#include <array>
#include <cstdint>
#include <span>

#include "picture/picture.hpp"

namespace ansi {

enum class ParseState : uint8_t { kNormal, kEscape, kSequence };

inline constexpr uint8_t kMaxParameters = 16;  // room for a 24-bit colour inside a longer SGR
inline constexpr uint8_t kEndOfFile = 0x1A;    // ends the picture in the Normal state

// The first `choices` text colours' nearest to a colour, by the distance in RGB; a tie goes to the lower number.
uint8_t NearestColour(colour::Rgb8 c, uint8_t choices);

// One interpretation: the canvas, the cursor and the parser. Positions count from 1.
struct AnsiState {
  uint16_t columns = 80;
  int32_t max_rows = 1;
  uint16_t column = 1;
  int32_t row = 1;
  uint16_t saved_column = 1;
  int32_t saved_row = 1;
  uint8_t attribute = 0x07;
  picture::OwnColours pen;  // the colours of its own a stored cell takes
  // While the pen has colours of its own, the attribute the palette codes alone give: what a cell goes back
  // to when they are dropped. The attribute is this one with the pen's nearest text colours in it.
  uint8_t palette_attribute = 0x07;
  // The text colours nearest the pen's own foreground and background, found when it takes them, as the
  // attribute's colour numbers (a background's of the eight dark ones where bit 7 blinks).
  std::array<uint8_t, 2> pen_numbers{};
  // Attribute bit 7 is shown as a bright background, not as blinking: a picked background colour may use it.
  bool bright_backgrounds = true;
  ParseState parse = ParseState::kNormal;
  uint8_t count = 0;                                      // parameters of the current sequence
  std::array<uint16_t, kMaxParameters + 1> parameters{};  // 1..16; wrap past 65535
  int32_t rows_used = 0;      // the highest cursor row after any byte stored or moving the cursor as text does
  bool ended = false;         // a 1Ah was met in the Normal state
  picture::Picture canvas;    // grows by rows as they are reached
  int32_t canvas_rows = 0;    // the rows it has room for
  int32_t written_rows = 0;   // the lowest row a cell was stored in
  uint16_t text_columns = 0;  // the rightmost column a character of the text was put in (not an erase's blank)
};

// A canvas `columns` wide and `max_rows` tall (both at least 1).
void StartAnsi(AnsiState& state, uint16_t columns, int32_t max_rows, bool bright_backgrounds = true);
// Handles the bytes in order, carrying the parse over to the next piece. Returns false once the picture has
// ended; later bytes are not looked at.
bool FeedAnsi(AnsiState& state, std::span<const uint8_t> bytes);
// The picture: `rows` is the rows used, `written_rows` the lowest row written, `text_columns` the rightmost
// column of text; the cells reach down to the further of the two.
picture::Picture FinishAnsi(AnsiState& state);

// What an "m" sequence (or a "t" one, a 24-bit colour) whose parameters the state holds does to `attribute`,
// on the state's pen; any other final byte leaves it. For interpreters of other rules that keep their pen in an
// AnsiState, so that every one colours alike.
uint8_t ColourSequence(AnsiState& state, uint8_t final_byte, uint8_t attribute);

// The whole of `bytes`, up to a 1Ah.
picture::Picture LoadAnsi(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows,
                          bool bright_backgrounds = true);

}  // namespace ansi
