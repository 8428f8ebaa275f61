#include "display/frame_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "text/cp437.hpp"

namespace display::terminal {
namespace {

static_assert(sizeof(Cell) == sizeof(uint64_t), "cells compare as one word");
constexpr int kCells = kColumns * kRows;
constexpr int32_t kUnknown = -1;
constexpr int32_t kDefaultColour = -2;  // after SGR 0 or 49: what erased cells outside the frame should get
// Rewriting more unchanged cells than this never beats a cursor-forward (at most 5 bytes).
constexpr int kMaxRewrite = 4;
// Rows that may be reached with CR and line feeds instead of a CUP.
constexpr int kMaxLineFeeds = 2;

// A cell as the terminal shows it, packed for quick comparison: glyph in bits 0-7, blink in bit 8, foreground
// in bits 16-39, background in bits 40-63, colours as 24-bit values or palette indexes by depth.
using Ink = uint64_t;

uint8_t GlyphOf(Ink ink) { return static_cast<uint8_t>(ink); }
int BlinkOf(Ink ink) { return static_cast<int>(ink >> 8 & 1); }
int32_t FgOf(Ink ink) { return static_cast<int32_t>(ink >> 16 & 0xFFFFFF); }
int32_t BgOf(Ink ink) { return static_cast<int32_t>(ink >> 40 & 0xFFFFFF); }

int32_t ColourCode(colour::Rgb8 colour, ColourDepth depth) {
  if (depth == ColourDepth::k256) return Nearest256(colour);
  return colour.r << 16 | colour.g << 8 | colour.b;
}

Ink InkOf(const Cell& cell, ColourDepth depth) {
  // Byte 0 and the space show the same blank.
  const uint8_t glyph = cell.character == 0 ? uint8_t{0x20} : cell.character;
  int32_t fg = 0, bg = 0;
  if (depth == ColourDepth::k16) {
    bg = Nearest16(cell.bg);
    fg = Nearest16(cell.fg);
    if (fg == bg && cell.fg != cell.bg) fg = Nearest16Apart(cell.fg, static_cast<uint8_t>(bg));
  } else {
    fg = ColourCode(cell.fg, depth);
    bg = ColourCode(cell.bg, depth);
  }
  return Ink{glyph} | Ink{cell.blink} << 8 | Ink(fg) << 16 | Ink(bg) << 40;
}

// The SGR state the terminal holds; kUnknown where it may be anything.
struct Pen {
  int32_t fg = kUnknown;
  int32_t bg = kUnknown;
  int blink = kUnknown;
};

// Where the terminal's cursor is. Column kColumns follows a write to the last column: the cursor is then in the
// pending-wrap state (terminal exactly 80 wide) or one column further (wider terminal), so only CR or CUP leave
// it safely.
struct Head {
  int row = kUnknown;
  int column = kUnknown;
};

const std::array<uint8_t, 256>& GlyphSizes() {
  static const std::array<uint8_t, 256> sizes = [] {
    std::array<uint8_t, 256> table{};
    std::string utf8;
    for (int byte = 0; byte < 256; ++byte) {
      utf8.clear();
      cp437::AppendUtf8(utf8, static_cast<uint8_t>(byte));
      table[byte] = static_cast<uint8_t>(utf8.size());
    }
    return table;
  }();
  return sizes;
}

char* PutDecimal(char* p, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Colour components are most of a repaint's SGR bytes: their decimals come from a table.
struct Decimal {
  std::array<char, 3> digits;
  uint8_t size;
};
constexpr std::array<Decimal, 256> kByteDecimals = [] {
  std::array<Decimal, 256> table{};
  for (int v = 0; v < 256; ++v) {
    Decimal& d = table[v];
    if (v >= 100) d.digits[d.size++] = static_cast<char>('0' + v / 100);
    if (v >= 10) d.digits[d.size++] = static_cast<char>('0' + v / 10 % 10);
    d.digits[d.size++] = static_cast<char>('0' + v % 10);
  }
  return table;
}();

char* PutByteDecimal(char* p, unsigned value) {
  const Decimal& d = kByteDecimals[value & 0xFF];
  std::copy_n(d.digits.begin(), 3, p);
  return p + d.size;
}

int DecimalLength(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// `selector` is '3' for the foreground, '4' for the background.
char* PutColour(char* p, char selector, int32_t code, ColourDepth depth) {
  if (depth == ColourDepth::k16) {
    // 30-37 and 40-47, the bright ones 90-97 and 100-107.
    if (code >= 8) {
      if (selector == '3') {
        *p++ = '9';
      } else {
        *p++ = '1';
        *p++ = '0';
      }
    } else {
      *p++ = selector;
    }
    *p++ = static_cast<char>('0' + code % 8);
    return p;
  }
  *p++ = selector;
  *p++ = '8';
  if (depth == ColourDepth::k256) {
    *p++ = ';';
    *p++ = '5';
    *p++ = ';';
    return PutByteDecimal(p, static_cast<unsigned>(code));
  }
  *p++ = ';';
  *p++ = '2';
  for (const int shift : {16, 8, 0}) {
    *p++ = ';';
    p = PutByteDecimal(p, static_cast<unsigned>(code >> shift));
  }
  return p;
}

constexpr size_t kMaxSgr = 48;

void PutBackground(std::string& out, Pen& pen, int32_t code, ColourDepth depth) {
  char buf[kMaxSgr];
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  p = PutColour(p, '4', code, depth);
  *p++ = 'm';
  out.append(buf, static_cast<size_t>(p - buf));
  pen.bg = code;
}

// Writes the SGR that brings the pen to the ink's colours and blink into `buf` and updates the pen; returns the
// length, 0 when the pen already matches.
size_t FormatSgr(Pen& pen, Ink ink, ColourDepth depth, char* buf) {
  const int blink = BlinkOf(ink);
  const int32_t fg = FgOf(ink), bg = BgOf(ink);
  if (pen.blink == blink && pen.fg == fg && pen.bg == bg) return 0;
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  const auto separate = [&] {
    if (p - buf > 2) *p++ = ';';
  };
  if (pen.blink != blink) {
    if (blink == 0) *p++ = '2';
    *p++ = '5';
  }
  if (pen.fg != fg) {
    separate();
    p = PutColour(p, '3', fg, depth);
  }
  if (pen.bg != bg) {
    separate();
    p = PutColour(p, '4', bg, depth);
  }
  *p++ = 'm';
  pen = {fg, bg, blink};
  return static_cast<size_t>(p - buf);
}

size_t SgrLength(Pen pen, Ink ink, ColourDepth depth) {
  char buf[kMaxSgr];
  return FormatSgr(pen, ink, depth, buf);
}

int CupLength(int row, int column) {
  if (row == 0 && column == 0) return 3;
  return 3 + DecimalLength(row + 1) + (column > 0 ? 1 + DecimalLength(column + 1) : 0);
}

void PutCup(std::string& out, int row, int column) {
  char buf[16];
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  if (row != 0 || column != 0) {
    p = PutDecimal(p, static_cast<unsigned>(row + 1));
    if (column > 0) {
      *p++ = ';';
      p = PutDecimal(p, static_cast<unsigned>(column + 1));
    }
  }
  *p++ = 'H';
  out.append(buf, static_cast<size_t>(p - buf));
}

// Cursor forward or back by `count` columns; a count of 1 is the default and left out.
int StepLength(int count) { return count == 0 ? 0 : count == 1 ? 3 : 2 + DecimalLength(count) + 1; }

void PutStep(std::string& out, int count, char direction) {
  if (count == 0) return;
  char buf[16];
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  if (count > 1) p = PutDecimal(p, static_cast<unsigned>(count));
  *p++ = direction;
  out.append(buf, static_cast<size_t>(p - buf));
}

bool SameRow(const Ink* a, const Ink* b) { return std::equal(a, a + kColumns, b); }

// One encoding of a frame: the changed cells, in reading order, from a given pen and cursor.
class Pass {
 public:
  // The frame's cells are (left, top) away from the terminal's top-left corner.
  Pass(const std::array<Ink, kCells>& next, const std::array<Ink, kCells>& shown, ColourDepth depth, int left, int top,
       Pen& pen, Head& head, std::string& out)
      : next_(next), shown_(shown), depth_(depth), left_(left), top_(top), pen_(pen), head_(head), out_(out) {}

  // source_rows[r] is the row of `shown` the terminal now holds in row r, or -1 when that row is unknown. Gives up
  // and returns false as soon as the output grows beyond `limit` bytes.
  bool Run(const std::array<int, kRows>& source_rows, int cursor_row, int cursor_column, size_t limit) {
    const size_t begin = out_.size();
    for (int r = 0; r < kRows; ++r) {
      const Ink* row = &next_[r * kColumns];
      const Ink* old = source_rows[r] < 0 ? nullptr : &shown_[source_rows[r] * kColumns];
      if (old != nullptr && SameRow(row, old)) continue;
      for (int c = 0; c < kColumns; ++c) {
        if (old != nullptr && old[c] == row[c]) continue;
        MoveTo(r, c, &row[c]);
        PutCell(row[c]);
      }
      if (out_.size() - begin > limit) return false;
    }
    MoveTo(cursor_row, cursor_column, nullptr);
    return out_.size() - begin <= limit;
  }

 private:
  enum class Route { kCup, kStep, kReturn, kRewrite, kReturnRewrite };

  void PutCell(Ink ink) {
    char buf[kMaxSgr];
    out_.append(buf, FormatSgr(pen_, ink, depth_, buf));
    cp437::AppendUtf8(out_, GlyphOf(ink));
    ++head_.column;
  }

  // Bytes to rewrite columns [from, to) of a row as they are, plus the SGR the target needs afterwards.
  size_t RewriteLength(int row, int from, int to, const Ink* target) const {
    Pen pen = pen_;
    size_t length = 0;
    char buf[kMaxSgr];
    for (int c = from; c < to; ++c) {
      const Ink ink = next_[row * kColumns + c];
      length += FormatSgr(pen, ink, depth_, buf) + GlyphSizes()[GlyphOf(ink)];
    }
    return length + (target != nullptr ? FormatSgr(pen, *target, depth_, buf) : 0);
  }

  // Brings the cursor to (row, column) by the cheapest route, counting the SGR the target cell will need: a
  // rewrite of the unchanged cells in between changes the pen on the way.
  void MoveTo(int row, int column, const Ink* target) {
    if (head_.row == row && head_.column == column) return;
    const size_t target_sgr = target != nullptr ? SgrLength(pen_, *target, depth_) : 0;
    Route route = Route::kCup;
    size_t best = CupLength(row + top_, column + left_) + target_sgr;
    const auto consider = [&](Route candidate, size_t length) {
      if (length < best) {
        best = length;
        route = candidate;
      }
    };
    const bool on_row = head_.row == row && head_.column >= 0 && head_.column < kColumns;
    const int line_feeds = row - head_.row;
    const bool below = head_.row >= 0 && line_feeds >= 0 && line_feeds <= kMaxLineFeeds;
    if (on_row) {
      consider(Route::kStep, StepLength(std::abs(column - head_.column)) + target_sgr);
      if (column > head_.column && column - head_.column <= kMaxRewrite) {
        consider(Route::kRewrite, RewriteLength(row, head_.column, column, target));
      }
    }
    if (below) {
      const size_t returns = 1 + static_cast<size_t>(line_feeds);
      consider(Route::kReturn, returns + StepLength(column + left_) + target_sgr);
      // A carriage return lands left of a frame that does not begin in the terminal's first column.
      if (column > 0 && column <= kMaxRewrite && left_ == 0) {
        consider(Route::kReturnRewrite, returns + RewriteLength(row, 0, column, target));
      }
    }
    switch (route) {
      case Route::kCup: PutCup(out_, row + top_, column + left_); break;
      case Route::kStep: PutStep(out_, std::abs(column - head_.column), column > head_.column ? 'C' : 'D'); break;
      case Route::kReturn:
        out_ += '\r';
        out_.append(static_cast<size_t>(line_feeds), '\n');
        PutStep(out_, column + left_, 'C');
        break;
      case Route::kRewrite: Rewrite(row, head_.column, column); break;
      case Route::kReturnRewrite:
        out_ += '\r';
        out_.append(static_cast<size_t>(line_feeds), '\n');
        Rewrite(row, 0, column);
        break;
    }
    head_ = {row, column};
  }

  void Rewrite(int row, int from, int to) {
    for (int c = from; c < to; ++c) PutCell(next_[row * kColumns + c]);
  }

  const std::array<Ink, kCells>& next_;
  const std::array<Ink, kCells>& shown_;
  ColourDepth depth_;
  int left_;
  int top_;
  Pen& pen_;
  Head& head_;
  std::string& out_;
};

// The multiplies are independent of each other, so a row hashes at the speed of its loads.
uint64_t RowHash(const Ink* row) {
  uint64_t hash = 0;
  for (int c = 0; c < kColumns; ++c) hash = std::rotl(hash, 7) + row[c] * 0x9E3779B97F4A7C15;
  return hash;
}

// A scroll of the rows [top, bottom] by `shift` rows, up when positive.
struct Scroll {
  int top;
  int bottom;
  int shift;
};

// The scroll that leaves the most rows of the next frame already in place, if it leaves more than no scroll.
std::optional<Scroll> FindScroll(const std::array<Ink, kCells>& next, const std::array<Ink, kCells>& shown) {
  // in_place[i] counts the rows before i that need no scroll; moved[i] the rows before i that a shift brings.
  std::array<int, kRows + 1> in_place{}, moved{};
  for (int r = 0; r < kRows; ++r) {
    in_place[r + 1] = in_place[r] + (SameRow(&next[r * kColumns], &shown[r * kColumns]) ? 1 : 0);
  }
  // A scroll costs a few bytes and repaints the rows it exposes: with at most one row changed it cannot pay.
  if (in_place[kRows] >= kRows - 1) return std::nullopt;
  std::array<uint64_t, kRows> next_hash, shown_hash;
  for (int r = 0; r < kRows; ++r) {
    next_hash[r] = RowHash(&next[r * kColumns]);
    shown_hash[r] = RowHash(&shown[r * kColumns]);
  }
  const auto same = [&](int next_row, int shown_row) {
    return next_hash[next_row] == shown_hash[shown_row] &&
           SameRow(&next[next_row * kColumns], &shown[shown_row * kColumns]);
  };
  int best = in_place[kRows];
  std::optional<Scroll> scroll;
  for (int shift = -(kRows - 1); shift < kRows; ++shift) {
    if (shift == 0) continue;
    for (int r = 0; r < kRows; ++r) {
      const int from = r + shift;
      moved[r + 1] = moved[r] + (from >= 0 && from < kRows && same(r, from) ? 1 : 0);
    }
    const int distance = std::abs(shift);
    // Widest band first, so that ties go to the whole frame.
    for (int top = 0; top + distance < kRows; ++top) {
      for (int bottom = kRows - 1; bottom >= top + distance; --bottom) {
        // Up: rows top..bottom-shift come from below and the bottom ones are exposed; down the other way round.
        const int first = shift > 0 ? top : top + distance;
        const int last = shift > 0 ? bottom - distance : bottom;
        const int kept = moved[last + 1] - moved[first] + in_place[kRows] - (in_place[bottom + 1] - in_place[top]);
        if (kept > best) {
          best = kept;
          scroll = Scroll{top, bottom, shift};
        }
      }
    }
  }
  return scroll;
}

// The rows of the old frame the terminal holds after the scroll, -1 for those it exposes.
std::array<int, kRows> SourceRows(const Scroll& scroll) {
  std::array<int, kRows> rows;
  for (int r = 0; r < kRows; ++r) {
    const int from = r + scroll.shift;
    rows[r] = r < scroll.top || r > scroll.bottom ? r : from >= scroll.top && from <= scroll.bottom ? from : -1;
  }
  return rows;
}

// DECSTBM to the band (the frame's rows from `top` of the terminal), SU or SD, and back to the whole screen;
// DECSTBM homes the cursor.
void PutScroll(std::string& out, const Scroll& scroll, int top) {
  char buf[32];
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  p = PutDecimal(p, static_cast<unsigned>(top + scroll.top + 1));
  *p++ = ';';
  p = PutDecimal(p, static_cast<unsigned>(top + scroll.bottom + 1));
  *p++ = 'r';
  *p++ = '\x1b';
  *p++ = '[';
  const int distance = std::abs(scroll.shift);
  if (distance > 1) p = PutDecimal(p, static_cast<unsigned>(distance));
  *p++ = scroll.shift > 0 ? 'S' : 'T';
  *p++ = '\x1b';
  *p++ = '[';
  *p++ = 'r';
  out.append(buf, static_cast<size_t>(p - buf));
}

}  // namespace

struct FrameWriter::State {
  ColourDepth depth;
  bool scrolls = true;
  bool known = false;
  Frame last{};  // the frame last written, to skip the colour conversion of unchanged cells
  std::array<Ink, kCells> shown{};
  std::array<Ink, kCells> next{};
  Pen pen;
  Head head;
  int cursor_visible = kUnknown;
  std::string scroll_candidate;
};

FrameWriter::FrameWriter(ColourDepth depth, bool scrolls) : state_(std::make_unique<State>()) {
  state_->depth = depth;
  state_->scrolls = scrolls;
}
FrameWriter::~FrameWriter() = default;
FrameWriter::FrameWriter(FrameWriter&&) noexcept = default;
FrameWriter& FrameWriter::operator=(FrameWriter&&) noexcept = default;

void FrameWriter::Invalidate() {
  state_->known = false;
  state_->pen = {};
  state_->head = {};
  state_->cursor_visible = kUnknown;
}

void FrameWriter::SetScrolls(bool scrolls) { state_->scrolls = scrolls; }

bool FrameWriter::Clears(const Frame& next) const {
  const State& s = *state_;
  return !s.known || next.left != s.last.left || next.top != s.last.top || next.surrounded != s.last.surrounded;
}

void FrameWriter::Write(const Frame& next, std::string& out) {
  State& s = *state_;
  if (Clears(next)) Invalidate();
  for (int i = 0; i < kCells; ++i) {
    const bool unchanged =
        s.known && std::bit_cast<uint64_t>(next.cells[i]) == std::bit_cast<uint64_t>(s.last.cells[i]);
    s.next[i] = unchanged ? s.shown[i] : InkOf(next.cells[i], s.depth);
  }
  const int cursor_row = std::clamp(next.cursor_row, 0, kRows - 1);
  const int cursor_column = std::clamp(next.cursor_column, 0, kColumns - 1);
  const int visible = next.cursor_visible ? 1 : 0;
  // A cursor that goes away is hidden before the drawing and one that appears shown after it, so neither is seen
  // travelling.
  if (visible == 0 && s.cursor_visible != 0) out += "\x1b[?25l";

  const size_t start = out.size();
  const int32_t black = BgOf(InkOf(Cell{' ', {}, {0, 0, 0}, false}, s.depth));
  Pen pen = s.pen;
  Head head = s.head;
  std::array<int, kRows> source_rows;
  std::iota(source_rows.begin(), source_rows.end(), 0);
  if (!s.known) {
    // SGR 0 first: the clear takes the current background, and other attributes may be left over. Terminals
    // with bce clear to the background set, which surrounds the frame with black.
    out += "\x1b[0m";
    pen = {kDefaultColour, kDefaultColour, 0};
    if (next.surrounded) PutBackground(out, pen, black, s.depth);
    out += "\x1b[2J";
    source_rows.fill(-1);
  }
  // A scroll is written first, so the plain diff can stop as soon as it is longer.
  std::string& candidate = s.scroll_candidate;
  Pen scroll_pen = s.pen;
  // DECSTBM homes the cursor to the terminal's corner, which is the frame's only where the frame begins there.
  Head scroll_head = next.left == 0 && next.top == 0 ? Head{0, 0} : Head{};
  size_t limit = SIZE_MAX;
  if (const std::optional<Scroll> scroll = s.known && s.scrolls ? FindScroll(s.next, s.shown) : std::nullopt) {
    candidate.clear();
    // Terminals with bce fill the exposed rows with the current background, also beyond the frame's right edge:
    // the terminal's own, or the black around the frame.
    const int32_t fill = next.surrounded ? black : kDefaultColour;
    if (scroll_pen.bg != fill) {
      if (next.surrounded) {
        PutBackground(candidate, scroll_pen, black, s.depth);
      } else {
        candidate += "\x1b[49m";
        scroll_pen.bg = kDefaultColour;
      }
    }
    PutScroll(candidate, *scroll, next.top);
    Pass(s.next, s.shown, s.depth, next.left, next.top, scroll_pen, scroll_head, candidate)
        .Run(SourceRows(*scroll), cursor_row, cursor_column, SIZE_MAX);
    limit = candidate.size();
  }
  if (!Pass(s.next, s.shown, s.depth, next.left, next.top, pen, head, out)
           .Run(source_rows, cursor_row, cursor_column, limit)) {
    out.resize(start);
    out += candidate;
    pen = scroll_pen;
    head = scroll_head;
  }
  if (visible == 1 && s.cursor_visible != 1) out += "\x1b[?25h";

  s.known = true;
  s.last = next;
  s.shown = s.next;
  s.pen = pen;
  s.head = head;
  s.cursor_visible = visible;
}

}  // namespace display::terminal
