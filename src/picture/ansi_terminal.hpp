#pragma once
// An ANSI file as an 80x25 terminal shows it while the bytes arrive: the same control bytes, sequences and
// colours as the loader's interpreter, but on a screen of 25 rows that scrolls up when the cursor passes the
// last one, where a cursor position or an erase acts as a terminal's does (ESC[H and ESC[2J home the
// cursor, ESC[2J erases the screen, ESC[J and ESC[K erase by their parameter). So an animation that redraws
// part of the screen plays as it was made. Bytes may come in pieces of any size, down to one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/ansi.hpp"
#include "picture/picture.hpp"

namespace ansi_terminal {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
// What the screen starts with, and what an erase or a scroll leaves in the current attribute.
inline constexpr uint8_t kBlank = 0x20;

struct Screen {
  std::array<picture::Cell, size_t{kColumns} * kRows> cells{};  // row by row
  int column = 1;                                               // from 1
  int row = 1;
  int saved_column = 1;
  int saved_row = 1;
  uint8_t attribute = 0x07;
  ansi::ParseState parse = ansi::ParseState::kNormal;
  uint16_t current = 0;  // the parameter being read
  // The parameters of the sequence being read, and the pen's colours of their own, as the loader keeps them.
  ansi::AnsiState pen;
  bool ended = false;  // a 1Ah was met in the Normal state
};

// A blank screen, the cursor home; with `bright_backgrounds` attribute bit 7 is a bright background.
void Start(Screen& screen, bool bright_backgrounds = true);
// Handles the bytes in order and returns how many it took: all of them, unless a 1Ah ended the file, which is
// taken and ends it; later calls take nothing.
size_t Feed(Screen& screen, std::span<const uint8_t> bytes);

}  // namespace ansi_terminal
