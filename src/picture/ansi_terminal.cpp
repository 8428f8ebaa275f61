#include "picture/ansi_terminal.hpp"

#include <algorithm>

namespace ansi_terminal {
namespace {

constexpr uint8_t kEsc = 0x1B;

picture::Cell& At(Screen& s, int column, int row) {
  return s.cells[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
}

// Cells from (`column`, `row`) to (`last_column`, `last_row`) in reading order, blank in the current attribute.
void Erase(Screen& s, int column, int row, int last_column, int last_row) {
  const auto from = static_cast<size_t>((row - 1) * kColumns + (column - 1));
  const auto to = static_cast<size_t>((last_row - 1) * kColumns + last_column);
  std::fill(s.cells.begin() + static_cast<std::ptrdiff_t>(from), s.cells.begin() + static_cast<std::ptrdiff_t>(to),
            picture::Cell{kBlank, s.attribute});
}

// Down a row; past the last one the screen moves up and the new row is blank.
void LineFeed(Screen& s) {
  if (s.row < kRows) {
    ++s.row;
    return;
  }
  std::copy(s.cells.begin() + kColumns, s.cells.end(), s.cells.begin());
  Erase(s, 1, kRows, kColumns, kRows);
}

void PutChar(Screen& s, uint8_t b) {
  switch (b) {
    case 0x08:
      if (s.column > 1) {
        --s.column;
        At(s, s.column, s.row) = {kBlank, s.attribute};
      }
      break;
    case '\n': LineFeed(s); break;
    case '\r': s.column = 1; break;
    case 0x00:
    case 0x0C: break;
    default:
      At(s, s.column, s.row) = {b, s.attribute};
      if (s.column < kColumns) {
        ++s.column;
      } else {
        s.column = 1;
        LineFeed(s);
      }
      break;
  }
}

void Tab(Screen& s) {
  if (s.column < kColumns - 8) s.column = (s.column / 8 + 1) * 8;
}

// A position parameter: absent or 0 is 1, and the screen's edge stops it.
int Position(uint16_t value, int last) { return std::clamp<int>(value, 1, last); }

void EndSequence(Screen& s, uint8_t final_byte) {
  const uint8_t count = s.pen.count;
  const uint16_t p1 = count >= 1 ? s.pen.parameters[1] : 0;
  const int step = std::max<int>(1, p1);
  switch (final_byte) {
    case 'H':
    case 'f':
      s.row = Position(p1, kRows);
      s.column = Position(count >= 2 ? s.pen.parameters[2] : 0, kColumns);
      break;
    case 'A': s.row = std::max(1, s.row - step); break;
    case 'B': s.row = std::min(kRows, s.row + step); break;
    case 'C': s.column = std::min(kColumns, s.column + step); break;
    case 'D': s.column = std::max(1, s.column - step); break;
    case 'J':
      if (p1 == 0) {
        Erase(s, s.column, s.row, kColumns, kRows);
      } else if (p1 == 1) {
        Erase(s, 1, 1, s.column, s.row);
      } else if (p1 == 2) {
        Erase(s, 1, 1, kColumns, kRows);
        s.column = 1;
        s.row = 1;
      }
      break;
    case 'K':
      if (p1 == 0) {
        Erase(s, s.column, s.row, kColumns, s.row);
      } else if (p1 == 1) {
        Erase(s, 1, s.row, s.column, s.row);
      } else if (p1 == 2) {
        Erase(s, 1, s.row, kColumns, s.row);
      }
      break;
    case 's':
      s.saved_column = s.column;
      s.saved_row = s.row;
      break;
    case 'u':
      s.column = s.saved_column;
      s.row = s.saved_row;
      break;
    default: s.attribute = ansi::ColourSequence(s.pen, final_byte, s.attribute); break;
  }
  s.parse = ansi::ParseState::kNormal;
}

// One byte inside a sequence, as the loader reads one: digits, the separator and the marks build the
// parameters, a byte from 40h to 7Eh ends it, an ESC ends it unfinished and begins the next escape, and
// any other byte is skipped.
void SequenceByte(Screen& s, uint8_t b) {
  ansi::AnsiState& p = s.pen;
  auto store = [&] { p.parameters[std::max<uint8_t>(p.count, 1)] = s.current; };
  if (b >= '0' && b <= '9') {
    p.count = std::max<uint8_t>(p.count, 1);
    s.current = static_cast<uint16_t>(s.current * 10 + (b - '0'));
  } else if (b == ';') {
    store();
    if (p.count < ansi::kMaxParameters) ++p.count;
    s.current = 0;
  } else if (b == '?' || b == '=' || b == '"') {
    if (p.count == 0) p.count = 1;
  } else if (b >= 0x40 && b <= 0x7E) {
    store();
    EndSequence(s, b);
  } else if (b == kEsc) {
    store();
    s.parse = ansi::ParseState::kEscape;
  }
}

}  // namespace

void Start(Screen& screen, bool bright_backgrounds) {
  screen = Screen{};
  screen.cells.fill({kBlank, screen.attribute});
  screen.pen.bright_backgrounds = bright_backgrounds;
}

size_t Feed(Screen& s, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (s.ended) return i;
    const uint8_t b = bytes[i];
    if (s.parse == ansi::ParseState::kSequence) {
      SequenceByte(s, b);
      continue;
    }
    if (s.parse == ansi::ParseState::kEscape) {
      if (b == '[') {
        s.parse = ansi::ParseState::kSequence;
        s.pen.count = 0;
        s.current = 0;
        continue;
      }
      // A lone ESC shows as its glyph, and the byte after it is read as if no ESC had come.
      s.parse = ansi::ParseState::kNormal;
      PutChar(s, kEsc);
    }
    switch (b) {
      case ansi::kEndOfFile: s.ended = true; return i + 1;
      case kEsc: s.parse = ansi::ParseState::kEscape; break;
      case '\t': Tab(s); break;
      default: PutChar(s, b); break;
    }
  }
  return bytes.size();
}

}  // namespace ansi_terminal
