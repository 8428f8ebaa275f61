#pragma once
// The display users run: a real terminal (xterm-compatible, truecolor or 256 colours, over ssh and in tmux).
//
// Line mode, at start and for the exit screen, writes the adapter's cursor row as the terminal's current
// line, in the standard text-mode colours, so start-up messages and the exit banner stay in the scrollback.
// Clearing the screen or copying a whole screen in switches to the alternate screen, where every frame is
// the adapter's 80x25 cells through its palette, sent as a diff from a thread of its own: the program never
// waits for a slow terminal, and a frame the terminal has not taken yet is replaced by the newest.
//
// Where the terminal speaks the kitty graphics protocol, full-screen frames are pixels instead: the adapter's
// screen as the rasteriser draws it, scaled by a whole factor and centred, the cells still written beneath
// for whatever reads the terminal's text. Where it draws sixel images instead, the same pixels go as those,
// with no cells beneath (its text would erase them).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display/pixel_frame.hpp"
#include "platform/display.hpp"

namespace display {

// The terminal display on standard input and output, or the reason there can be none (not a terminal,
// TERM unset or dumb), as one line for the user.
struct TerminalDisplayResult {
  std::unique_ptr<platform::Display> display;
  std::string error;
};
// --graphics: pixels where the terminal says it speaks the kitty graphics protocol, else sixel where it says it
// draws that; kitty's or sixel's always; or never.
enum class Graphics : uint8_t { kAuto, kKitty, kSixel, kOff };

struct TerminalOptions {
  Graphics graphics = Graphics::kAuto;
  // Output rows per scan line, for 8-dot [0] and 9-dot [1] characters: the --aspect stretch.
  std::array<terminal::Stretch, 2> stretch{};
};
TerminalDisplayResult OpenTerminalDisplay(TerminalOptions options = {});

}  // namespace display
