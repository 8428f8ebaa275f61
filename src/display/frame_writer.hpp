#pragma once
// Turns the emulated 80x25 text screen into the bytes that bring a real terminal from what it shows to the
// next frame. No I/O: the caller sends the string.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "display/colour_depth.hpp"

namespace display::terminal {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// The cursor to the 0-based cell (row, column) of the terminal.
inline void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

struct Cell {
  uint8_t character;  // code page 437
  colour::Rgb8 fg;
  colour::Rgb8 bg;
  bool blink;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What should be on screen, its top-left cell at (left, top) of the terminal.
struct Frame {
  std::array<Cell, kColumns * kRows> cells;  // row by row
  int cursor_column;                         // 0-based, clamped to the frame
  int cursor_row;
  bool cursor_visible;
  int left = 0;
  int top = 0;
  bool surrounded = false;  // the terminal is larger than the frame: the rest of it is black
  friend bool operator==(const Frame&, const Frame&) = default;
};

class FrameWriter {
 public:
  // Without `scrolls` rows are never moved by scrolling the terminal, which would carry pictures placed over
  // them along.
  explicit FrameWriter(ColourDepth depth, bool scrolls = true);
  ~FrameWriter();
  FrameWriter(FrameWriter&&) noexcept;
  FrameWriter& operator=(FrameWriter&&) noexcept;

  // Appends the bytes that turn what the terminal shows (the last frame written, or anything after Invalidate)
  // into `next`. Nothing is appended when the terminal already shows `next`.
  void Write(const Frame& next, std::string& out);
  // Whether writing `next` starts by clearing the terminal: nothing known of it, or the frame moved.
  bool Clears(const Frame& next) const;

  // The terminal's contents, pen and cursor are unknown (after a resize, a resume, a switch of screens): the
  // next Write clears the screen and repaints everything.
  void Invalidate();

  // Whether rows may be moved by scrolling the terminal, which moves whatever is beside the frame too.
  void SetScrolls(bool scrolls);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace display::terminal
