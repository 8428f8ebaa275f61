#include "picture/ansi.hpp"

#include <algorithm>

namespace ansi {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBlank = 0x20;
// The canvas grows by doubling from this many rows: most pictures need a few hundred.
constexpr int32_t kFirstCanvasRows = 64;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's colour numbers.
constexpr std::array<uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The bytes of the Normal state that are stored as they are: all but the control bytes with a meaning.
constexpr std::array<bool, 256> kGlyph = [] {
  std::array<bool, 256> glyph{};
  glyph.fill(true);
  for (const int b : {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1A, 0x1B}) glyph[static_cast<size_t>(b)] = false;
  return glyph;
}();

enum SequenceClass : uint8_t { kSkipped, kDigit, kMark, kSeparator, kFinal };
constexpr std::array<SequenceClass, 256> kSequenceClass = [] {
  std::array<SequenceClass, 256> classes{};
  for (int b = '0'; b <= '9'; ++b) classes[static_cast<size_t>(b)] = kDigit;
  for (const char b : {'?', '=', '"'}) classes[static_cast<size_t>(b)] = kMark;
  classes[';'] = kSeparator;
  for (const char b : {'H', 'f', 'A', 'B', 'C', 'D', 'J', 'K', 'm', 's', 'u', 'h'}) {
    classes[static_cast<size_t>(b)] = kFinal;
  }
  return classes;
}();

int32_t CanvasRows(const AnsiState& s) { return static_cast<int32_t>(s.canvas.cells.size() / s.columns); }

// Makes room for `row` on the canvas; rows never written stay zero (character 0 on attribute 0).
void EnsureRow(AnsiState& s, int32_t row) {
  const int32_t have = CanvasRows(s);
  if (row <= have) return;
  const int32_t rows = std::min(s.max_rows, std::max({row, have * 2, kFirstCanvasRows}));
  s.canvas.cells.resize(size_t(rows) * s.columns);
}

void StoreCell(AnsiState& s, uint16_t column, int32_t row, uint8_t character, uint8_t attribute) {
  EnsureRow(s, row);
  s.canvas.cells[size_t(row - 1) * s.columns + (column - 1)] = {character, attribute};
  s.written_rows = std::max(s.written_rows, row);
}

// The cursor's move past a written cell. Wrapping stops a row short of the canvas's end, where a line feed
// does not.
void Advance(AnsiState& s) {
  if (s.column >= s.columns) {
    s.column = 1;
    if (s.row < s.max_rows - 1) ++s.row;
  } else {
    ++s.column;
  }
}

// One byte of the Normal state other than TAB, ESC and 1Ah, or a lone ESC shown as its glyph.
void PutChar(AnsiState& s, uint8_t b) {
  switch (b) {
    case 0x08:
      if (s.column > 1) {
        --s.column;
        StoreCell(s, s.column, s.row, kBlank, s.attribute);
      }
      break;
    case '\n':
      if (s.row < s.max_rows) ++s.row;
      break;
    case '\r': s.column = 1; break;
    case 0x00:
    case 0x0C: break;
    default:
      StoreCell(s, s.column, s.row, b, s.attribute);
      Advance(s);
      break;
  }
  s.rows_used = std::max(s.rows_used, s.row);
}

// Glyphs from `at` on, up to the first byte that is not one; returns where it stopped. A row's worth at a
// time goes straight into the canvas, with the cursor held in locals: a store through a byte pointer could
// otherwise alias every field of the state.
const uint8_t* StoreGlyphs(AnsiState& s, const uint8_t* at, const uint8_t* const end) {
  const size_t columns = s.columns;
  const int32_t max_rows = s.max_rows;
  const uint8_t attribute = s.attribute;
  size_t column = s.column;
  int32_t row = s.row;
  int32_t written = s.written_rows;
  while (at < end && kGlyph[*at]) {
    EnsureRow(s, row);
    uint8_t* const to = reinterpret_cast<uint8_t*>(s.canvas.cells.data()) + ((size_t(row) - 1) * columns + column - 1) * 2;
    const size_t room = columns - column + 1;
    const size_t most = std::min(room, size_t(end - at));
    size_t n = 0;
    while (n < most && kGlyph[at[n]]) {
      to[2 * n] = at[n];
      to[2 * n + 1] = attribute;
      ++n;
    }
    at += n;
    written = std::max(written, row);
    if (n == room) {
      column = 1;
      if (row < max_rows - 1) ++row;
    } else {
      column += n;
    }
  }
  s.column = static_cast<uint16_t>(column);
  s.row = row;
  s.written_rows = written;
  s.rows_used = std::max(s.rows_used, row);  // rows only grow along a run
  return at;
}

void EraseToEndOfRow(AnsiState& s) {
  for (int32_t c = s.column; c <= s.columns; ++c) StoreCell(s, static_cast<uint16_t>(c), s.row, kBlank, s.attribute);
}

void Tab(AnsiState& s) {
  if (s.column < s.columns - 8) s.column = static_cast<uint16_t>((s.column / 8 + 1) * 8);
}

// The parameters of an "m" sequence, in order, each on what the one before left.
void ApplySgr(AnsiState& s) {
  uint8_t a = s.attribute;
  for (uint8_t i = 1; i <= s.count; ++i) {
    const uint16_t v = s.parameters[i];
    if (v == 0) {
      a = 0x07;
    } else if (v == 1) {
      a |= 0x08;
    } else if (v == 5) {
      a |= 0x80;
    } else if (v == 7) {
      // Reverse: the two colours change places; the bright and blink bits stay where they are.
      a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    } else if (v == 25) {
      a &= 0x7F;
    } else if (v >= 30 && v <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kPcColour[v - 30]);
    } else if (v >= 40 && v <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | (kPcColour[v - 40] << 4));
    }
  }
  s.attribute = a;
}

void EndSequence(AnsiState& s, uint8_t final_byte) {
  const int32_t p1 = s.parameters[1];
  const int32_t step = std::max<int32_t>(1, p1);
  const int32_t columns = s.columns;
  switch (final_byte) {
    case 'H':
    case 'f':
      if (s.count >= 1) s.row = std::max<int32_t>(1, std::min(p1, s.max_rows));
      if (s.count >= 2) {
        s.column = static_cast<uint16_t>(std::max<int32_t>(1, std::min<int32_t>(s.parameters[2], columns)));
      }
      break;
    case 'A': s.row = std::max(1, s.row - step); break;
    case 'B': s.row = std::min(s.row + step, s.max_rows); break;
    case 'C': s.column = static_cast<uint16_t>(std::min(s.column + step, columns)); break;
    case 'D': s.column = static_cast<uint16_t>(std::max(1, s.column - step)); break;
    case 'J':
      if (p1 == 0) {
        EraseToEndOfRow(s);
      } else if (p1 == 1 || p1 == 2) {
        s.column = 1;
        s.row = 1;
      }
      break;
    case 'K': EraseToEndOfRow(s); break;
    case 'm': ApplySgr(s); break;
    case 's':
      s.saved_column = s.column;
      s.saved_row = s.row;
      break;
    case 'u':
      s.column = s.saved_column;
      s.row = s.saved_row;
      break;
    default: break;  // 'h'
  }
  s.parse = ParseState::kNormal;
}

// Sequence bytes from `at` on, up to and with the final byte; returns where it stopped.
const uint8_t* SequenceBytes(AnsiState& s, const uint8_t* at, const uint8_t* const end) {
  uint8_t count = s.count;
  while (at < end) {
    const uint8_t b = *at++;
    switch (kSequenceClass[b]) {
      case kDigit:
        if (count == 0) count = 1;
        s.parameters[count] = static_cast<uint16_t>(s.parameters[count] * 10 + (b - '0'));
        break;
      case kMark:
        if (count == 0) count = 1;
        break;
      case kSeparator:
        if (count < kMaxParameters) ++count;
        s.parameters[count] = 0;
        break;
      case kFinal:
        s.count = count;
        EndSequence(s, b);
        return at;
      case kSkipped: break;  // a sequence ends only at a final byte
    }
  }
  s.count = count;
  return at;
}

}  // namespace

void StartAnsi(AnsiState& state, uint16_t columns, int32_t max_rows) {
  state = AnsiState{};
  state.columns = columns;
  state.max_rows = max_rows;
  state.canvas.columns = columns;
}

bool FeedAnsi(AnsiState& s, std::span<const uint8_t> bytes) {
  if (s.ended) return false;
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  while (at < end) {
    switch (s.parse) {
      case ParseState::kNormal: {
        const uint8_t b = *at;
        if (kGlyph[b]) {
          at = StoreGlyphs(s, at, end);
          break;
        }
        ++at;
        if (b == kEndOfFile) {
          s.ended = true;
          return false;
        }
        if (b == kEsc) {
          s.parse = ParseState::kEscape;
        } else if (b == '\t') {
          Tab(s);
        } else {
          PutChar(s, b);
        }
        break;
      }
      case ParseState::kEscape:
        if (*at == '[') {
          ++at;
          s.parse = ParseState::kSequence;
          s.count = 0;
          s.parameters[1] = 0;
          break;
        }
        // A lone ESC shows as its glyph, and the byte after it is read as if no ESC had come.
        PutChar(s, kEsc);
        s.parse = ParseState::kNormal;
        break;
      case ParseState::kSequence: at = SequenceBytes(s, at, end); break;
    }
  }
  return true;
}

picture::Picture FinishAnsi(AnsiState& s) {
  picture::Picture picture = std::move(s.canvas);
  picture.columns = s.columns;
  picture.rows = s.rows_used;
  picture.cells.resize(size_t(std::max(s.rows_used, s.written_rows)) * s.columns);
  s.canvas = {};
  return picture;
}

picture::Picture LoadAnsi(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows) {
  AnsiState state;
  StartAnsi(state, columns, max_rows);
  FeedAnsi(state, bytes);
  return FinishAnsi(state);
}

}  // namespace ansi
