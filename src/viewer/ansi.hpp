#pragma once
// The ANSI interpreter: text with the escape sequences of the DOS console driver, rendered cell by cell into
// the view buffer on a tall canvas that never scrolls. It knows a fixed set of control bytes and CSI
// sequences, with their old defaults, limits and quirks; everything else it skips. The interpreter takes
// bytes in pieces of any size, so a file is read block by block and a buffer can be fed whole.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "console/file_services.hpp"

namespace ansi {

enum class ParseState : uint8_t { kNormal, kEscape, kSequence };

inline constexpr uint8_t kMaxParameters = 10;

// Cells headed for consecutive offsets, stored together in one move.
struct PendingCells {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::array<uint8_t, 4096> bytes{};
};

// One interpretation: the canvas, the cursor and the parser. Positions count from 1.
struct AnsiState {
  uint16_t handle = 0;  // the block written into
  uint16_t columns = 80;
  int32_t max_rows = 1;
  uint16_t column = 1;
  int32_t row = 1;
  uint16_t saved_column = 1;
  int32_t saved_row = 1;
  uint8_t attribute = 0x07;
  ParseState parse = ParseState::kNormal;
  uint8_t count = 0;                                   // parameters of the current sequence
  std::array<uint16_t, kMaxParameters + 1> parameters{};  // 1..10; wrap past 65535
  int32_t rows_used = 0;  // the highest cursor row after any byte AnsiPutChar handled
  bool ended = false;     // a 1Ah was met in the Normal state
  PendingCells pending;
};

// A canvas `columns` wide and `max_rows` tall (both at least 1) in the view buffer.
void StartAnsi(AnsiState& state, uint16_t columns, int32_t max_rows);
// Handles the bytes in order, carrying the parse over to the next piece. Returns false once the picture has
// ended; later bytes are not looked at.
bool FeedAnsi(AnsiState& state, std::span<const uint8_t> bytes);
// Stores the cells still pending; returns the rows used.
int32_t FinishAnsi(AnsiState& state);

// One byte of the Normal state other than TAB, ESC and 1Ah.
void AnsiPutChar(AnsiState& state, uint8_t byte);
void StoreCell(AnsiState& state, uint16_t column, int32_t row, uint8_t character, uint8_t attribute);
// The parameters of an "m" sequence, in order, on the attribute.
void ApplySgr(AnsiState& state);

// The whole of `bytes`, up to a 1Ah.
int32_t InterpretAnsi(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows);
// An open file from where it stands, read in 4096-byte blocks; a read error ends the program.
int32_t InterpretAnsi(file_services::File& file, uint16_t columns, int32_t max_rows);
// A named file, opened for reading; 0 rows when it cannot be opened.
int32_t InterpretAnsi(const std::string& name, uint16_t columns, int32_t max_rows);

}  // namespace ansi
