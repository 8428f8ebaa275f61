#include "picture/pcboard.hpp"

#include <algorithm>
#include <cstring>

namespace pcboard {
namespace {

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsColour(const PcboardState& s) { return s.held_count >= 2 && s.held[1] == kColourCode[1]; }

// Whether `c` takes the held bytes further along some code.
bool Continues(const PcboardState& s, uint8_t c) {
  if (s.held_count == 1) return c == kColourCode[1] || c == kClearCode[1];
  if (IsColour(s)) return s.held_count < kColourCodeBytes && HexValue(c) >= 0;
  return s.held_count < kClearCode.size() && c == static_cast<uint8_t>(kClearCode[s.held_count]);
}

bool Complete(const PcboardState& s) { return s.held_count == (IsColour(s) ? kColourCodeBytes : kClearCode.size()); }

void Clear(ansi::AnsiState& a) {
  // Only rows up to the lowest one written can hold anything.
  const size_t written = std::min(a.canvas.cells.size(), size_t(a.written_rows) * a.columns);
  std::fill_n(a.canvas.cells.begin(), written, picture::Cell{});
  a.column = 1;
  a.row = 1;
  a.rows_used = 0;
  a.written_rows = 0;
}

void Apply(PcboardState& s) {
  ansi::AnsiState& a = s.ansi;
  if (a.parse == ansi::ParseState::kEscape) {
    // An ESC before the code shows as its glyph, as before any byte but "["; the NUL that settles it does
    // nothing of its own.
    static constexpr uint8_t kNul = 0;
    ansi::FeedAnsi(a, {&kNul, 1});
  }
  if (IsColour(s)) {
    a.attribute = static_cast<uint8_t>(HexValue(s.held[2]) << 4 | HexValue(s.held[3]));
  } else {
    Clear(a);
  }
  s.held_count = 0;
}

// Held bytes that turned out to be no code are text.
void Release(PcboardState& s) {
  ansi::FeedAnsi(s.ansi, {s.held.data(), s.held_count});
  s.held_count = 0;
}

}  // namespace

void StartPcboard(PcboardState& state, uint16_t columns, int32_t max_rows, bool bright_backgrounds) {
  state.held_count = 0;
  ansi::StartAnsi(state.ansi, columns, max_rows, bright_backgrounds);
}

bool FeedPcboard(PcboardState& s, std::span<const uint8_t> bytes) {
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  while (at < end && !s.ansi.ended) {
    if (s.held_count == 0) {
      // Everything up to the next "@" is the interpreter's at its own speed.
      const auto* next = static_cast<const uint8_t*>(std::memchr(at, kCodeStart, size_t(end - at)));
      const uint8_t* const code = next != nullptr ? next : end;
      if (code > at && !ansi::FeedAnsi(s.ansi, {at, code})) return false;
      at = code;
      if (at == end) break;
      if (s.ansi.parse == ansi::ParseState::kSequence) {
        ansi::FeedAnsi(s.ansi, {at, 1});  // the sequence's final byte
      } else {
        s.held[0] = kCodeStart;
        s.held_count = 1;
      }
      ++at;
      continue;
    }
    if (Continues(s, *at)) {
      s.held[s.held_count++] = *at++;
      if (Complete(s)) Apply(s);
    } else {
      Release(s);  // and the byte is looked at afresh
    }
  }
  return !s.ansi.ended;
}

picture::Picture FinishPcboard(PcboardState& s) {
  if (s.held_count > 0 && !s.ansi.ended) Release(s);
  return ansi::FinishAnsi(s.ansi);
}

picture::Picture LoadPcboard(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows,
                             bool bright_backgrounds) {
  PcboardState state;
  StartPcboard(state, columns, max_rows, bright_backgrounds);
  FeedPcboard(state, bytes);
  return FinishPcboard(state);
}

}  // namespace pcboard
