#include "viewer/ansi.hpp"

#include <algorithm>

#include "platform/dos.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace ansi {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kBlank = 0x20;
constexpr size_t kBlockBytes = 4096;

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

// Where the pending cells end, held in locals while a run of glyphs is stored: a store into the byte
// buffer could otherwise alias every field of the state.
struct RunEnd {
  uint32_t offset = 0;
  uint32_t length = 0;
};

void StorePending(AnsiState& s) {
  if (s.pending.length == 0) return;
  xms::XmsStore(s.handle, s.pending.offset, s.pending.length, s.pending.bytes.data());
  s.pending.length = 0;
}

// One cell at byte `offset` of the block, joined to the pending cells when it follows them. A cell past the
// block's end is left out, as the driver would refuse it.
inline void Append(AnsiState& s, RunEnd& run, int64_t offset, uint8_t character, uint8_t attribute) {
  if (offset < 0 || offset + 2 > int64_t{xms::kViewBufferBytes}) return;
  if (run.length == 0 || offset != int64_t{run.offset} + run.length || run.length == s.pending.bytes.size()) {
    s.pending.offset = run.offset;
    s.pending.length = run.length;
    StorePending(s);
    run = {static_cast<uint32_t>(offset), 0};
  }
  s.pending.bytes[run.length] = character;
  s.pending.bytes[run.length + 1] = attribute;
  run.length += 2;
}

// The cursor's move past a written cell. Wrapping stops a row short of the canvas's end, where a line feed
// does not.
inline void Advance(uint16_t& column, int32_t& row, uint16_t columns, int32_t max_rows) {
  if (column >= columns) {
    column = 1;
    if (row < max_rows - 1) ++row;
  } else {
    ++column;
  }
}

// Glyphs from `at` on, up to the first byte that is not one; returns where it stopped. Taken a row's worth
// at a time: the cells of one row lie side by side in the block, so they join the pending cells in one go.
const uint8_t* StoreGlyphs(AnsiState& s, const uint8_t* at, const uint8_t* end) {
  const uint16_t columns = s.columns;
  const int32_t max_rows = s.max_rows;
  const uint8_t attribute = s.attribute;
  uint16_t column = s.column;
  int32_t row = s.row;
  RunEnd run{s.pending.offset, s.pending.length};
  while (at < end && kGlyph[*at]) {
    const size_t room = size_t{columns} - column + 1;
    size_t n = 0;
    while (n < room && at + n < end && kGlyph[at[n]]) ++n;
    const int64_t offset = viewer::CellOffset(row, column, columns);
    const bool joins = run.length > 0 && offset == int64_t{run.offset} + run.length;
    if (joins && offset + 2 * int64_t(n) <= int64_t{xms::kViewBufferBytes} &&
        run.length + 2 * n <= s.pending.bytes.size()) {
      uint8_t* to = s.pending.bytes.data() + run.length;
      for (size_t i = 0; i < n; ++i) {
        to[2 * i] = at[i];
        to[2 * i + 1] = attribute;
      }
      run.length += static_cast<uint32_t>(2 * n);
    } else {
      for (size_t i = 0; i < n; ++i) Append(s, run, offset + 2 * int64_t(i), at[i], attribute);
    }
    at += n;
    if (n == room) {
      column = columns;
      Advance(column, row, columns, max_rows);
    } else {
      column = static_cast<uint16_t>(column + n);
    }
  }
  s.pending.offset = run.offset;
  s.pending.length = run.length;
  s.column = column;
  s.row = row;
  s.rows_used = std::max(s.rows_used, row);  // rows only grow along a run
  return at;
}

void EraseToEndOfRow(AnsiState& s) {
  for (int32_t c = s.column; c <= s.columns; ++c) StoreCell(s, static_cast<uint16_t>(c), s.row, kBlank, s.attribute);
}

void Tab(AnsiState& s) {
  if (s.column < s.columns - 8) s.column = static_cast<uint16_t>((s.column / 8 + 1) * 8);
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
const uint8_t* SequenceBytes(AnsiState& s, const uint8_t* at, const uint8_t* end) {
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

// False at the 1Ah that ends the picture.
bool NormalByte(AnsiState& s, uint8_t b) {
  switch (b) {
    case kEndOfFile: s.ended = true; return false;
    case kEsc: s.parse = ParseState::kEscape; return true;
    case '\t': Tab(s); return true;
    default: AnsiPutChar(s, b); return true;
  }
}

}  // namespace

void StartAnsi(AnsiState& state, uint16_t columns, int32_t max_rows) {
  state = AnsiState{};
  state.handle = xms::ViewBufferHandle();
  state.columns = columns;
  state.max_rows = max_rows;
}

bool FeedAnsi(AnsiState& s, std::span<const uint8_t> bytes) {
  if (s.ended) return false;
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  while (at < end) {
    switch (s.parse) {
      case ParseState::kNormal:
        if (kGlyph[*at]) {
          at = StoreGlyphs(s, at, end);
        } else if (!NormalByte(s, *at++)) {
          return false;
        }
        break;
      case ParseState::kEscape:
        if (*at == '[') {
          ++at;
          s.parse = ParseState::kSequence;
          s.count = 0;
          s.parameters[1] = 0;
          break;
        }
        // A lone ESC shows as its glyph, and the byte after it is read as if no ESC had come.
        AnsiPutChar(s, kEsc);
        s.parse = ParseState::kNormal;
        break;
      case ParseState::kSequence: at = SequenceBytes(s, at, end); break;
    }
  }
  return true;
}

int32_t FinishAnsi(AnsiState& state) {
  StorePending(state);
  return state.rows_used;
}

void AnsiPutChar(AnsiState& s, uint8_t b) {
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
      Advance(s.column, s.row, s.columns, s.max_rows);
      break;
  }
  s.rows_used = std::max(s.rows_used, s.row);
}

void StoreCell(AnsiState& s, uint16_t column, int32_t row, uint8_t character, uint8_t attribute) {
  RunEnd run{s.pending.offset, s.pending.length};
  Append(s, run, viewer::CellOffset(row, column, s.columns), character, attribute);
  s.pending.offset = run.offset;
  s.pending.length = run.length;
}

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

int32_t InterpretAnsi(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows) {
  AnsiState state;
  StartAnsi(state, columns, max_rows);
  FeedAnsi(state, bytes);
  return FinishAnsi(state);
}

int32_t InterpretAnsi(file_services::File& file, uint16_t columns, int32_t max_rows) {
  AnsiState state;
  StartAnsi(state, columns, max_rows);
  std::array<uint8_t, kBlockBytes> block{};
  for (;;) {
    size_t count = 0;
    file_services::BlockRead(file, block, "InterpretAnsi", &count);
    if (!FeedAnsi(state, std::span<const uint8_t>(block.data(), count)) || count < block.size()) break;
  }
  return FinishAnsi(state);
}

int32_t InterpretAnsi(const std::string& name, uint16_t columns, int32_t max_rows) {
  file_services::File file;
  if (!platform::dos::Open(name, platform::dos::Access::kRead, file.handle).ok()) return 0;
  file.path = name;
  const int32_t rows = InterpretAnsi(file, columns, max_rows);
  file_services::CloseFile(file, "InterpretAnsi");
  return rows;
}

}  // namespace ansi
