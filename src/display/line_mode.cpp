/*
 * Renders one row of the adapter as a coloured line and rewrites the terminal's current line with
 * it. Present remembers the line and column it last sent, so a repeated call with the same ones
 * costs no output. LineBreak and Leave end the line with a new line and drop that memory, while
 * Forget drops it without writing anything.
 */
#include "display/line_mode.hpp"

#include <cstdio>
#include <string_view>

#include "text/cp437.hpp"

namespace display::terminal {
namespace {

// The standard text-mode colours: line-mode text keeps them whatever the DAC holds at the time.
colour::Rgb8 StandardColour(uint8_t colour) {
  static const platform::Vga standard;
  return colour::Dac6To8(standard.ColourOf(colour));
}

// A line written over the terminal's current one: back to its start, the text, the rest erased.
std::string LineBytes(std::string_view line, std::string_view after) {
  std::string bytes;
  // The 4 covers the carriage return and the three bytes of the erase sequence.
  bytes.reserve(line.size() + after.size() + 4);
  bytes += '\r';
  bytes += line;
  bytes += "\x1b[K";
  bytes += after;
  return bytes;
}

std::string Sgr(ColourDepth depth, bool foreground, colour::Rgb8 c) {
  char buffer[32];
  if (depth == ColourDepth::kTrueColour) {
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;2;%d;%d;%dm", foreground ? 38 : 48, c.r, c.g, c.b);
  } else if (depth == ColourDepth::k16) {
    const int n = Nearest16(c);
    // Colours 0 to 7 use the normal codes and 8 to 15 the bright ones: foreground 12 becomes 90 +
    // 4 = 94.
    const int base = n < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
    std::snprintf(buffer, sizeof buffer, "\x1b[%dm", base + n % 8);
  } else {
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;5;%dm", foreground ? 38 : 48, Nearest256(c));
  }
  return buffer;
}

}  // namespace

std::string LineMode::Present(const platform::Vga& vga) {
  std::string line = RenderLine(vga, vga.cursor.row);
  const int column = vga.cursor.column;
  if (line == shown_line_ && column == shown_column_) return {};
  std::string bytes = LineBytes(line, "\r");
  // Skipped at column 0, since terminals take a move of 0 as a move of 1.
  if (column > 0) bytes += "\x1b[" + std::to_string(column) + "C";
  bytes += vga.cursor.Visible() ? "\x1b[?25h" : "\x1b[?25l";
  shown_line_ = std::move(line);
  shown_column_ = column;
  return bytes;
}

std::string LineMode::LineBreak(const platform::Vga& vga) {
  shown_line_.clear();
  return LineBytes(RenderLine(vga, vga.cursor.row), "\r\n");
}

std::string LineMode::Leave() {
  std::string bytes = shown_line_.empty() ? std::string() : LineBytes(shown_line_, "\r\n");
  shown_line_.clear();
  return bytes;
}

void LineMode::Forget() {
  shown_line_.clear();
  // No real column is -1, so the next Present writes even when the row is empty.
  shown_column_ = -1;
}

// The adapter's row as terminal text: standard colours, the terminal's own background for black.
std::string LineMode::RenderLine(const platform::Vga& vga, int row) const {
  // Trailing blanks on black are dropped, but a space on a coloured background counts as visible.
  // A wholly blank row gives an empty string, which LineShown reports as no line.
  int last = platform::kScreenColumns - 1;
  while (last >= 0) {
    const platform::VisibleCell c = vga.Visible(last, row);
    if ((c.character != ' ' && c.character != 0) || (c.attribute & 0x70) != 0) break;
    --last;
  }
  if (last < 0) return {};
  std::string out = "\x1b[0m";
  // -1 matches no colour, so the first cell sets both; after that codes are sent only on a change.
  int fg = -1, bg = -1;
  for (int col = 0; col <= last; ++col) {
    const platform::VisibleCell c = vga.Visible(col, row);
    const int f = c.attribute & 0x0F;
    const int b = (c.attribute >> 4) & 0x07;
    if (f != fg) {
      out += Sgr(depth_, true, StandardColour(static_cast<uint8_t>(f)));
      fg = f;
    }
    if (b != bg) {
      out += b == 0 ? std::string("\x1b[49m") : Sgr(depth_, false, StandardColour(static_cast<uint8_t>(b)));
      bg = b;
    }
    cp437::AppendUtf8(out, c.character);
  }
  // Resets before LineBytes erases the rest of the line, which many terminals would otherwise fill
  // with the last cell's background.
  out += "\x1b[0m";
  return out;
}

}  // namespace display::terminal
