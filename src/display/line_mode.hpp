#pragma once
// Line mode, at start and for the exit screen: the adapter's cursor row is written as the terminal's current
// line, in the standard text-mode colours on the terminal's own background, so that start-up messages and the
// exit banner stay in the terminal's scrollback. No I/O: the caller sends the bytes.
#include <string>

#include "display/colour_depth.hpp"
#include "platform/vga.hpp"

namespace display::terminal {

class LineMode {
 public:
  explicit LineMode(ColourDepth depth) : depth_(depth) {}

  // The bytes that bring the terminal's line and cursor to the adapter's cursor row and column; empty when
  // the terminal shows them already.
  std::string Present(const platform::Vga& vga);
  // The cursor is about to leave its row downward: the row as it ends, then a new line.
  std::string LineBreak(const platform::Vga& vga);
  // The full screen takes over: the line shown stays in the scrollback, ended.
  std::string Leave();
  // What the terminal's line shows is unknown (after the full screen, a resize, a resume).
  void Forget();
  bool LineShown() const { return !shown_line_.empty(); }

 private:
  std::string RenderLine(const platform::Vga& vga, int row) const;

  ColourDepth depth_;
  std::string shown_line_;
  int shown_column_ = -1;
};

}  // namespace display::terminal
