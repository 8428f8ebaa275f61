#include "picture/ansi.hpp"

#include <sys/mman.h>
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/colour.hpp"

namespace ansi {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBlank = 0x20;
constexpr int32_t kCanvasStepRows = 512;
constexpr uint64_t kMostCellsReserved = uint64_t{1'000'000} * 80;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's colour numbers.
constexpr std::array<uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The bytes of the Normal state that are stored as they are: all but the control bytes with a meaning.
constexpr std::array<bool, 256> kGlyph = [] {
  std::array<bool, 256> glyph{};
  glyph.fill(true);
  for (const int b : {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1A, 0x1B}) glyph[static_cast<size_t>(b)] = false;
  return glyph;
}();

// What a byte other than a digit does inside a sequence; digits are taken before this is looked at. Any byte
// from 40h to 7Eh ends a sequence, as terminals end one, so text after a sequence we do not act on is drawn;
// an ESC ends it too, unfinished, and begins the next escape. The other bytes (control bytes, DEL and the upper
// half) are skipped.
enum SequenceClass : uint8_t { kSkipped, kMark, kSeparator, kFinal, kCutShort };
constexpr std::array<SequenceClass, 256> kSequenceClass = [] {
  std::array<SequenceClass, 256> classes{};
  for (const char b : {'?', '=', '"'}) classes[static_cast<size_t>(b)] = kMark;
  classes[';'] = kSeparator;
  for (size_t b = 0x40; b <= 0x7E; ++b) classes[b] = kFinal;
  classes[kEsc] = kCutShort;
  return classes;
}();

// Large pages for the canvas's address space: a few page faults where every 4 KiB touched would take one, and
// fewer misses of the address cache while cells are stored. Only a hint to the kernel, for big canvases.
void AdviseLargePages([[maybe_unused]] const void* start, [[maybe_unused]] size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr size_t kWorthIt = size_t{4} << 20;
  constexpr uintptr_t kPage = 4096;
  if (bytes < kWorthIt) return;
  const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(kPage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(start) + bytes;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

// Makes room for `row` on the canvas; rows never written stay zero (character 0 on attribute 0). Its address
// space is mostly reserved up front, so it grows by steps without copying: every cell made is written to,
// and a canvas grown far past its last row would hold memory for nothing.
void GrowCanvas(AnsiState& s, int32_t row) {
  s.canvas_rows = std::min(s.max_rows, std::max(row, s.canvas_rows + kCanvasStepRows));
  s.canvas.cells.resize(size_t(s.canvas_rows) * s.columns);
  if (!s.canvas.colours.empty()) s.canvas.colours.resize(s.canvas.cells.size());
}

// The pen's own colours into `n` cells stored from `first` on. The plane is made when the first cell with a
// colour of its own is stored, so a picture without one never has it.
inline void PaintColours(AnsiState& s, size_t first, size_t n) {
  if (s.pen.own == 0 && s.canvas.colours.empty()) return;
  if (s.canvas.colours.size() < s.canvas.cells.size()) s.canvas.colours.resize(s.canvas.cells.size());
  std::fill_n(s.canvas.colours.begin() + static_cast<std::ptrdiff_t>(first), n, s.pen);
}

inline void EnsureRow(AnsiState& s, int32_t row) {
  if (row > s.canvas_rows) GrowCanvas(s, row);
}

void StoreCell(AnsiState& s, uint16_t column, int32_t row, uint8_t character, uint8_t attribute) {
  EnsureRow(s, row);
  const size_t at = size_t(row - 1) * s.columns + (column - 1);
  s.canvas.cells[at] = {character, attribute};
  PaintColours(s, at, 1);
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
      s.text_columns = std::max(s.text_columns, s.column);
      Advance(s);
      break;
  }
  s.rows_used = std::max(s.rows_used, s.row);
}

#if defined(__SSE2__)
// 32 bytes of ones, then 32 of zeros: a 32-byte window into it picks the first cells of 16.
constexpr std::array<uint8_t, 64> kKeepCells = [] {
  std::array<uint8_t, 64> keep{};
  for (size_t i = 0; i < 32; ++i) keep[i] = 0xFF;
  return keep;
}();

// Up to `limit` (at most 16) glyphs from `from` into the cells at `to`, in one pass without a branch on the
// run's length: 16 input bytes and 16 cells are read, and only the cells of the run are changed. Returns
// how many were stored.
size_t StoreGlyphs16(const uint8_t* from, uint8_t* to, uint8_t attribute, size_t limit) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  // The first byte below 1Ch is nearly always where the run ends (an ESC or a line break); the bytes that
  // are not glyphs (00, 08, 09, 0A, 0C, 0D, 1A, 1B) are sorted out exactly only when it is not.
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1B)), v);
  auto stops = static_cast<unsigned>(_mm_movemask_epi8(low)) | 0x10000u;
  if (const unsigned first = static_cast<unsigned>(std::countr_zero(stops)); first < 16 && kGlyph[from[first]]) {
    const __m128i from_8 = _mm_sub_epi8(v, _mm_set1_epi8(8));
    const __m128i in_8_to_13 = _mm_cmpeq_epi8(_mm_min_epu8(from_8, _mm_set1_epi8(5)), from_8);
    __m128i stop = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0B)), in_8_to_13);
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)));
    stops = static_cast<unsigned>(_mm_movemask_epi8(stop)) | 0x10000u;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(std::countr_zero(stops)), limit);
  const __m128i a = _mm_set1_epi8(static_cast<char>(attribute));
  __m128i* const out = reinterpret_cast<__m128i*>(to);
  // The cells to change: the first n, two bytes each.
  const uint8_t* const keep = kKeepCells.data() + 32 - 2 * n;
  const __m128i keep_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep));
  const __m128i keep_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16));
  const __m128i old_low = _mm_loadu_si128(out);
  const __m128i old_high = _mm_loadu_si128(out + 1);
  _mm_storeu_si128(out,
                   _mm_or_si128(_mm_and_si128(keep_low, _mm_unpacklo_epi8(v, a)), _mm_andnot_si128(keep_low, old_low)));
  _mm_storeu_si128(
      out + 1, _mm_or_si128(_mm_and_si128(keep_high, _mm_unpackhi_epi8(v, a)), _mm_andnot_si128(keep_high, old_high)));
  return n;
}
#endif

// Glyphs from `from` into the cells at `to`, at most `room` of them and up to the first byte that is not one;
// returns how many were stored.
size_t StoreRun(const uint8_t* from, const uint8_t* end, uint8_t* to, const uint8_t* cells_end, size_t room,
                uint8_t attribute) {
  size_t n = 0;
#if defined(__SSE2__)
  // Most runs end within their first 16 bytes, so those are stored before the loop and its tests.
  if (end - from >= 16 && cells_end - to >= 32) {
    n = StoreGlyphs16(from, to, attribute, room);
    if (n < 16) return n;
    from += 16;
    to += 32;
  }
  while (n < room && end - from >= 16 && cells_end - to >= 32) {
    const size_t k = StoreGlyphs16(from, to, attribute, room - n);
    n += k;
    if (k < 16) return n;
    from += 16;
    to += 32;
  }
#endif
  const size_t most = std::min(room - n, size_t(end - from));
  size_t i = 0;
  while (i < most && kGlyph[from[i]]) {
    to[2 * i] = from[i];
    to[2 * i + 1] = attribute;
    ++i;
  }
  return n + i;
}

void EraseToEndOfRow(AnsiState& s) {
  for (int32_t c = s.column; c <= s.columns; ++c) StoreCell(s, static_cast<uint16_t>(c), s.row, kBlank, s.attribute);
}

void Tab(AnsiState& s) {
  if (s.column < s.columns - 8) s.column = static_cast<uint16_t>((s.column / 8 + 1) * 8);
}

// What each SGR value does to the attribute, as (attribute AND keep) OR set; values past 47 change nothing,
// and 7 (reverse) is the one that is not of that form.
struct SgrEffect {
  uint8_t keep = 0xFF;
  uint8_t set = 0x00;
};
constexpr uint16_t kSgrValues = 48;
constexpr std::array<SgrEffect, kSgrValues + 1> kSgr = [] {
  std::array<SgrEffect, kSgrValues + 1> sgr{};
  sgr[0] = {0x00, 0x07};
  sgr[1] = {0xFF, 0x08};
  sgr[5] = {0xFF, 0x80};
  sgr[25] = {0x7F, 0x00};
  for (size_t f = 0; f < 8; ++f) {
    sgr[30 + f] = {0xF8, kPcColour[f]};
    sgr[40 + f] = {0x8F, static_cast<uint8_t>(kPcColour[f] << 4)};
  }
  return sgr;
}();

// Which own colours each SGR value leaves: a palette colour, the bright bit, reverse and a reset give the cell
// back its palette colours.
constexpr std::array<uint8_t, kSgrValues + 1> kPenKeep = [] {
  std::array<uint8_t, kSgrValues + 1> keep{};
  keep.fill(picture::kOwnForeground | picture::kOwnBackground);
  keep[0] = 0;
  keep[7] = 0;
  for (const size_t v : {1, 30, 31, 32, 33, 34, 35, 36, 37, 39}) keep[v] = picture::kOwnBackground;
  for (const size_t v : {5, 40, 41, 42, 43, 44, 45, 46, 47}) keep[v] = picture::kOwnForeground;
  return keep;
}();

inline uint8_t ApplySgrValue(uint8_t a, uint16_t v) {
  if (v == 7) {
    // Reverse: the two colours change places; the bright and blink bits stay where they are.
    return static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  }
  const SgrEffect e = kSgr[std::min(v, kSgrValues)];
  return static_cast<uint8_t>((a & e.keep) | e.set);
}

// The 16 text colours as the adapter shows them without a palette of the picture's own, in the PC's order.
constexpr std::array<colour::Rgb8, 16> kTextColours = {{{0x00, 0x00, 0x00},
                                                        {0x00, 0x00, 0xAA},
                                                        {0x00, 0xAA, 0x00},
                                                        {0x00, 0xAA, 0xAA},
                                                        {0xAA, 0x00, 0x00},
                                                        {0xAA, 0x00, 0xAA},
                                                        {0xAA, 0x55, 0x00},
                                                        {0xAA, 0xAA, 0xAA},
                                                        {0x55, 0x55, 0x55},
                                                        {0x55, 0x55, 0xFF},
                                                        {0x55, 0xFF, 0x55},
                                                        {0x55, 0xFF, 0xFF},
                                                        {0xFF, 0x55, 0x55},
                                                        {0xFF, 0x55, 0xFF},
                                                        {0xFF, 0xFF, 0x55},
                                                        {0xFF, 0xFF, 0xFF}}};

}  // namespace

uint8_t NearestColour(colour::Rgb8 c, uint8_t choices) {
  uint8_t best = 0;
  int best_distance = 0;
  for (uint8_t i = 0; i < choices; ++i) {
    const int r = c.r - kTextColours[i].r;
    const int g = c.g - kTextColours[i].g;
    const int b = c.b - kTextColours[i].b;
    const int distance = r * r + g * g + b * b;
    if (i == 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

namespace {

// A colour picked for the foreground takes all four bits, the bright one too, so a dark pick after bold is
// dark and a later bold brightens it as it would any colour. A background takes bits 4-6, and bit 7 as its
// bright bit only where that bit is shown as one: where it blinks, the pick is of the eight dark colours and
// bit 7 stays as blinking left it.
uint8_t NearestNumber(colour::Rgb8 c, bool foreground, bool bright_backgrounds) {
  return NearestColour(c, foreground || bright_backgrounds ? 16 : 8);
}

uint8_t WithNumber(uint8_t a, uint8_t number, bool foreground, bool bright_backgrounds) {
  if (foreground) return static_cast<uint8_t>((a & 0xF0) | number);
  if (bright_backgrounds) return static_cast<uint8_t>((a & 0x0F) | number << 4);
  return static_cast<uint8_t>((a & 0x8F) | number << 4);
}

uint8_t NearestAttribute(uint8_t a, colour::Rgb8 c, bool foreground, bool bright_backgrounds) {
  return WithNumber(a, NearestNumber(c, foreground, bright_backgrounds), foreground, bright_backgrounds);
}

// The palette attribute with the nearest text colours of the pen's own in it.
uint8_t Composed(const AnsiState& s) {
  uint8_t a = s.palette_attribute;
  if ((s.pen.own & picture::kOwnForeground) != 0) a = WithNumber(a, s.pen_numbers[0], true, s.bright_backgrounds);
  if ((s.pen.own & picture::kOwnBackground) != 0) a = WithNumber(a, s.pen_numbers[1], false, s.bright_backgrounds);
  return a;
}

// The pen takes the colour itself, and the attribute the nearest text colour. Until the pen has a colour of
// its own the attribute is the palette one, which is kept from here on.
uint8_t WithColour(AnsiState& s, uint8_t a, colour::Rgb8 c, bool foreground) {
  if (s.pen.own == 0) s.palette_attribute = a;
  if (foreground) {
    s.pen.foreground = c;
    s.pen.own |= picture::kOwnForeground;
  } else {
    s.pen.background = c;
    s.pen.own |= picture::kOwnBackground;
  }
  s.pen_numbers[foreground ? 0 : 1] = NearestNumber(c, foreground, s.bright_backgrounds);
  return Composed(s);
}

// One SGR value on the attribute `a`: the palette codes act on the palette attribute, under the pen's own colours
// that they leave.
inline uint8_t SgrValue(AnsiState& s, uint8_t a, uint16_t v) {
  if (s.pen.own == 0) return ApplySgrValue(a, v);
  s.palette_attribute = ApplySgrValue(s.palette_attribute, v);
  s.pen.own &= kPenKeep[std::min(v, kSgrValues)];
  return Composed(s);
}

uint8_t Level(uint16_t value) { return static_cast<uint8_t>(std::min<uint16_t>(value, 0xFF)); }

// An entry of the 256-colour table past its first 16: the 6x6x6 cube, then 24 greys.
colour::Rgb8 Colour256(uint16_t index) {
  if (index < 232) {
    constexpr std::array<uint8_t, 6> kCubeLevels = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
    const int cube = index - 16;
    return {kCubeLevels[size_t(cube / 36)], kCubeLevels[size_t(cube / 6 % 6)], kCubeLevels[size_t(cube % 6)]};
  }
  const auto grey = static_cast<uint8_t>(8 + 10 * (std::min<uint16_t>(index, 255) - 232));
  return {grey, grey, grey};
}

// The parameters of an "m" sequence, in order, each on what the one before left. 38 and 48 take the values
// after them as a colour, 5 and an index or 2 and red, green and blue; one cut short by the sequence's end
// changes nothing.
// An index below 16 is a text colour, in ANSI order, as 30-37 and their bright forms pick one.
uint8_t ApplySgr(AnsiState& s, uint8_t a, uint8_t count) {
  const std::array<uint16_t, kMaxParameters + 1>& parameters = s.parameters;
  for (uint8_t i = 1; i <= count; ++i) {
    const uint16_t v = parameters[i];
    if ((v == 38 || v == 48) && i < count) {
      const bool foreground = v == 38;
      const uint16_t form = parameters[i + 1];
      if (form == 5) {
        if (i + 2 <= count) {
          const uint16_t index = parameters[i + 2];
          if (index >= 16) {
            a = WithColour(s, a, Colour256(index), foreground);
          } else {
            const colour::Rgb8 text = kTextColours[(index & 0x08) | kPcColour[index & 0x07]];
            const bool had_own = s.pen.own != 0;
            uint8_t& palette = had_own ? s.palette_attribute : a;
            palette = NearestAttribute(palette, text, foreground, s.bright_backgrounds);
            s.pen.own &= foreground ? picture::kOwnBackground : picture::kOwnForeground;
            if (had_own) a = Composed(s);
          }
        }
        i = static_cast<uint8_t>(std::min<int>(i + 2, count));
        continue;
      }
      if (form == 2) {
        if (i + 4 <= count) {
          const colour::Rgb8 c{Level(parameters[i + 2]), Level(parameters[i + 3]), Level(parameters[i + 4])};
          a = WithColour(s, a, c, foreground);
        }
        i = static_cast<uint8_t>(std::min<int>(i + 4, count));
        continue;
      }
    }
    a = SgrValue(s, a, v);
  }
  return a;
}

// The longest colour change ShortSgr reads: eight values of two digits, their separators and the final byte.
constexpr uint8_t kShortSgrValues = 8;
constexpr std::ptrdiff_t kShortSgrBytes = 3 * kShortSgrValues;

// A colour change of up to eight values of one or two digits each, none of them 38 or 48, read from `at` (just
// past the "ESC[") without a look at the buffer's end, which is at least kShortSgrBytes away: most of a file's
// sequences. Where it is one, `attribute` takes it and the byte after the "m" is returned; otherwise nothing
// is changed and nothing returned, for the sequence to be read in full.
inline const uint8_t* ShortSgr(AnsiState& s, const uint8_t* at, uint8_t& attribute) {
  std::array<uint8_t, kShortSgrValues> values{};
  uint8_t count = 0;
  for (;;) {
    const auto d0 = static_cast<uint8_t>(at[0] - '0');
    if (d0 >= 10) return nullptr;
    const auto d1 = static_cast<uint8_t>(at[1] - '0');
    uint8_t v = d0;
    ++at;
    if (d1 < 10) {
      v = static_cast<uint8_t>(d0 * 10 + d1);
      ++at;
    }
    if (v == 38 || v == 48) return nullptr;
    values[count++] = v;
    if (*at == 'm') break;
    if (*at != ';' || count == kShortSgrValues) return nullptr;
    ++at;
  }
  for (uint8_t i = 0; i < count; ++i) attribute = SgrValue(s, attribute, values[i]);
  return at + 1;
}

// The parameters of a "t" sequence on the attribute `a`: a 24-bit colour as ESC[0;R;G;Bt (the background) or
// ESC[1;R;G;Bt (the foreground); any other "t" is a terminal's window control.
uint8_t TrueColour(AnsiState& s, uint8_t a, uint8_t count) {
  const std::array<uint16_t, kMaxParameters + 1>& parameters = s.parameters;
  if (count != 4 || parameters[1] > 1) return a;
  const colour::Rgb8 c{Level(parameters[2]), Level(parameters[3]), Level(parameters[4])};
  return WithColour(s, a, c, parameters[1] == 1);
}

}  // namespace

uint8_t ColourSequence(AnsiState& s, uint8_t final_byte, uint8_t attribute) {
  if (final_byte == 'm') return ApplySgr(s, attribute, s.count);
  if (final_byte == 't') return TrueColour(s, attribute, s.count);
  return attribute;
}

namespace {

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
    case 'm':
    case 't': s.attribute = ColourSequence(s, final_byte, s.attribute); break;
    case 's':
      s.saved_column = s.column;
      s.saved_row = s.row;
      break;
    case 'u':
      s.column = s.saved_column;
      s.row = s.saved_row;
      break;
    default: break;  // 'h', the other finals and an ESC that cut the sequence short
  }
  s.parse = ParseState::kNormal;
}

// Sequence bytes from `at` on, up to and with the final byte; returns where it stopped, with `final_byte` set
// to it, or left 0 when the piece ended first. An ESC that cuts the sequence short is `final_byte` too, and is
// left unread to begin the next escape. The parameter being read is kept in `current` and stored when
// the next one starts; `count` and `current` carry a sequence over from one piece to the next.
inline const uint8_t* ReadSequence(std::array<uint16_t, kMaxParameters + 1>& parameters, uint8_t& count,
                                   uint16_t& current, const uint8_t* at, const uint8_t* const end,
                                   uint8_t& final_byte) {
  while (at < end) {
    const uint8_t c = *at++;
    // Digits first: they are most of a sequence.
    if (const auto digit = static_cast<uint8_t>(c - '0'); digit < 10) {
      count = std::max<uint8_t>(count, 1);
      current = static_cast<uint16_t>(current * 10 + digit);
      continue;
    }
    const SequenceClass k = kSequenceClass[c];
    if (k == kFinal) {
      final_byte = c;
      break;
    }
    if (k == kCutShort) {
      final_byte = c;
      --at;
      break;
    }
    if (k == kSeparator) {
      parameters[std::max<uint8_t>(count, 1)] = current;
      if (count < kMaxParameters) ++count;
      current = 0;
    } else if (k == kMark && count == 0) {
      count = 1;
    }
  }
  parameters[std::max<uint8_t>(count, 1)] = current;
  return at;
}

// The rest of a sequence a piece left unfinished.
const uint8_t* SequenceBytes(AnsiState& s, const uint8_t* at, const uint8_t* const end) {
  uint8_t count = s.count;
  uint16_t current = s.parameters[std::max<uint8_t>(count, 1)];
  uint8_t final_byte = 0;
  at = ReadSequence(s.parameters, count, current, at, end, final_byte);
  s.count = count;
  if (final_byte != 0) EndSequence(s, final_byte);
  return at;
}

const uint8_t* StartSequence(AnsiState& s, const uint8_t* at, const uint8_t* const end) {
  s.parse = ParseState::kSequence;
  s.count = 0;
  s.parameters[1] = 0;
  return SequenceBytes(s, at, end);
}

}  // namespace

void StartAnsi(AnsiState& state, uint16_t columns, int32_t max_rows, bool bright_backgrounds) {
  state = AnsiState{};
  state.bright_backgrounds = bright_backgrounds;
  state.columns = columns;
  state.max_rows = max_rows;
  state.canvas.columns = columns;
  // Address space for the whole canvas up front, where that is a sane amount, so that growing it never
  // copies; memory is only taken as rows are reached.
  if (const uint64_t cells = uint64_t(max_rows) * columns; cells <= kMostCellsReserved) {
    state.canvas.cells.reserve(static_cast<size_t>(cells));
    AdviseLargePages(state.canvas.cells.data(), state.canvas.cells.capacity() * sizeof(picture::Cell));
  }
}

bool FeedAnsi(AnsiState& s, std::span<const uint8_t> bytes) {
  if (s.ended) return false;
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  // What the last piece left unfinished.
  if (s.parse == ParseState::kSequence) at = SequenceBytes(s, at, end);
  if (s.parse == ParseState::kEscape && at < end) {
    if (*at == '[') {
      at = StartSequence(s, at + 1, end);
    } else {
      PutChar(s, kEsc);
      s.parse = ParseState::kNormal;
    }
  }
  if (s.parse != ParseState::kNormal) return true;

  // The Normal state, with each sequence read where it starts: most of a file is runs of glyphs between
  // short sequences. The cursor and attribute live in locals here, since a store into the canvas through a
  // byte pointer could alias every field of the state; the state is brought up to date around the rarer
  // steps, which work on it.
  const size_t columns = s.columns;
  const int32_t max_rows = s.max_rows;
  size_t column = 0;
  int32_t row = 0;
  uint8_t attribute = 0;
  int32_t rows_used = 0;
  int32_t written = 0;
  size_t text_columns = 0;
  auto save = [&] {
    s.column = static_cast<uint16_t>(column);
    s.row = row;
    s.attribute = attribute;
    s.rows_used = rows_used;
    s.written_rows = written;
    s.text_columns = static_cast<uint16_t>(text_columns);
  };
  uint8_t* cells = nullptr;
  uint8_t* cells_end = nullptr;
  int32_t canvas_rows = 0;
  size_t row_start = 0;  // the cursor row's first cell, in bytes from the canvas's start
  // After any step that may have grown the canvas too.
  auto load = [&] {
    column = s.column;
    row = s.row;
    row_start = (size_t(row) - 1) * columns * 2;
    attribute = s.attribute;
    rows_used = s.rows_used;
    written = s.written_rows;
    text_columns = s.text_columns;
    cells = reinterpret_cast<uint8_t*>(s.canvas.cells.data());
    cells_end = cells + s.canvas.cells.size() * 2;
    canvas_rows = s.canvas_rows;
  };
  load();
  while (at < end) {
    uint8_t b = *at;
    if (kGlyph[b]) {
      // A row's worth at a time straight into the canvas.
      do {
        if (row > canvas_rows) {
          GrowCanvas(s, row);
          cells = reinterpret_cast<uint8_t*>(s.canvas.cells.data());
          cells_end = cells + s.canvas.cells.size() * 2;
          canvas_rows = s.canvas_rows;
        }
        uint8_t* const to = cells + row_start + (column - 1) * 2;
        const size_t room = columns - column + 1;
        const size_t n = StoreRun(at, end, to, cells_end, room, attribute);
        PaintColours(s, (row_start >> 1) + column - 1, n);
        at += n;
        written = std::max(written, row);
        text_columns = std::max(text_columns, column + n - 1);
        if (n == room) {
          column = 1;
          if (row < max_rows - 1) {
            ++row;
            row_start += columns * 2;
          }
        } else {
          column += n;
        }
      } while (at < end && kGlyph[*at]);
      rows_used = std::max(rows_used, row);  // rows only grow along a run
      if (at == end) break;
      b = *at;
    }
    ++at;
    if (b == kEsc) {
      if (at == end) {
        s.parse = ParseState::kEscape;
        break;
      }
      if (*at != '[') {
        // A lone ESC shows as its glyph, and the byte after it is read as if no ESC had come.
        save();
        PutChar(s, kEsc);
        load();
        continue;
      }
      ++at;
      // The commonest shapes of colour change and cursor move, told apart by their first bytes.
      if (end - at >= kShortSgrBytes) {
        if (const uint8_t* const after = ShortSgr(s, at, attribute)) {
          at = after;
          continue;
        }
        const auto d0 = static_cast<uint8_t>(at[0] - '0');
        if (d0 < 10 && at[1] == 'C') {
          column = std::min(column + std::max<size_t>(1, d0), columns);
          at += 2;
          continue;
        }
      }
      // The sequence, read here whole when the piece holds it; the two commonest finals are done on the
      // cursor and attribute in locals.
      uint8_t count = 0;
      uint16_t current = 0;
      uint8_t final_byte = 0;
      at = ReadSequence(s.parameters, count, current, at, end, final_byte);
      s.count = count;
      if (final_byte == 'm') {
        if (count == 1) {
          attribute = SgrValue(s, attribute, current);
        } else {
          attribute = ApplySgr(s, attribute, count);
        }
      } else if (final_byte == 't') {
        attribute = TrueColour(s, attribute, count);
      } else if (final_byte == 'C') {
        const uint16_t p1 = count <= 1 ? current : s.parameters[1];
        column = std::min(column + std::max<size_t>(1, p1), columns);
      } else if (final_byte != 0) {
        save();
        EndSequence(s, final_byte);
        load();
      } else {
        s.parse = ParseState::kSequence;  // to be finished by the next piece
        break;
      }
      continue;
    }
    // Line breaks, the next commonest, on the cursor in locals as PutChar would do them.
    if (b == '\r') {
      column = 1;
      rows_used = std::max(rows_used, row);
      continue;
    }
    if (b == '\n') {
      if (row < max_rows) {
        ++row;
        row_start += columns * 2;
      }
      rows_used = std::max(rows_used, row);
      continue;
    }
    save();
    if (b == kEndOfFile) {
      s.ended = true;
      return false;
    }
    if (b == '\t') {
      Tab(s);
    } else {
      PutChar(s, b);
    }
    load();
  }
  save();
  return true;
}

picture::Picture FinishAnsi(AnsiState& s) {
  picture::Picture picture = std::move(s.canvas);
  picture.columns = s.columns;
  picture.rows = s.rows_used;
  picture.written_rows = s.written_rows;
  picture.text_columns = s.text_columns;
  picture.cells.resize(size_t(std::max(s.rows_used, s.written_rows)) * s.columns);
  if (!picture.colours.empty()) picture.colours.resize(picture.cells.size());
  s.canvas = {};
  s.canvas_rows = 0;
  return picture;
}

picture::Picture LoadAnsi(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows, bool bright_backgrounds) {
  AnsiState state;
  StartAnsi(state, columns, max_rows, bright_backgrounds);
  FeedAnsi(state, bytes);
  return FinishAnsi(state);
}

}  // namespace ansi
