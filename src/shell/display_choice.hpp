#pragma once
// Which display shows the program, from --display (or VELDRIX_DISPLAY) and where the program was started: the
// terminal it runs in, or a window of its own on the desktop.
#include <memory>
#include <string>
#include <string_view>

#include "display/terminal_display.hpp"
#include "platform/display.hpp"
#include "shell/command_line.hpp"

namespace display_choice {

enum class Kind { kTerminal, kWindow };

struct Choice {
  Kind kind = Kind::kTerminal;
  std::string error;  // a value we do not know, as one line for the user
};

// `requested` is "terminal", "window", "auto" or empty (auto), from `source` ("--display" or "VELDRIX_DISPLAY").
// Auto is the terminal when standard input and output are one, so a run from a shell stays in it; else, as
// from a desktop launcher, the window where there is a `desktop` (a display server named, and the window built
// in); else the terminal, which says why it cannot start.
Choice Choose(std::string_view requested, std::string_view source, bool on_terminal, bool desktop);

struct Opened {
  std::unique_ptr<platform::Display> display;
  std::string error;  // when there is no display: the line to print
  int exit_code = 0;  // and the exit code
};

// Chooses from the options, the environment and the standard descriptors, and opens the display: the terminal
// with `terminal`, or the window.
Opened Open(const command_line::Options& options, display::TerminalOptions terminal);

}  // namespace display_choice
