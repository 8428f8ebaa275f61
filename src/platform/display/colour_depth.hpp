#pragma once
// Which colour sequences the terminal understands, and the 256-colour fallback for those that lack 24-bit colour.
#include <cstdint>
#include <string_view>

namespace platform::terminal {

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class ColourDepth { kTrueColour, k256 };

// From the TERM and COLORTERM environment variables (empty when unset). COLORTERM is lost over ssh, so a few
// TERM names that always mean 24-bit colour count as well.
ColourDepth ColourDepthFor(std::string_view term, std::string_view colorterm);

// The nearest xterm-256 entry by RGB distance, taken from the 6x6x6 cube (16-231) and the grey ramp (232-255).
// Entries 0-15 are never chosen: their colours come from the user's theme.
uint8_t Nearest256(Rgb colour);

}  // namespace platform::terminal
