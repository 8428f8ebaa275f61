#pragma once
// Which colour sequences the terminal understands, and the fallbacks for those that lack 24-bit colour: the
// 256-colour palette, and the 16 standard colours for terminals that know no more.
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/colour.hpp"

namespace display::terminal {

enum class ColourDepth { kTrueColour, k256, k16 };

// From the TERM and COLORTERM environment variables (empty when unset) and the colour count of TERM's terminfo
// entry (nullopt where there is no entry; -1 where it names no count). COLORTERM is lost over ssh, so a few TERM
// names that always mean 24-bit colour count as well. Without an entry, 256 colours, which most terminals have.
ColourDepth ColourDepthFor(std::string_view term, std::string_view colorterm,
                           std::optional<int> terminfo_colours = std::nullopt);

// The nearest xterm-256 entry by RGB distance, taken from the 6x6x6 cube (16-231) and the grey ramp (232-255).
// Entries 0-15 are never chosen: their colours come from the user's theme.
uint8_t Nearest256(colour::Rgb8 colour);

// The nearest of the 16 standard colours, numbered as SGR numbers them (0-7 for 30-37, 8-15 for 90-97), taken to
// be the text-mode palette's colours.
uint8_t Nearest16(colour::Rgb8 colour);
// Standard colour `number` (as Nearest16 numbers them, SGR 30-37 and 90-97) in the text-mode palette's colours.
colour::Rgb8 SgrColour(uint8_t number);

// The nearest of the 16 other than `taken`: a foreground that differs from its background stays readable where
// both would land on the same colour.
uint8_t Nearest16Apart(colour::Rgb8 colour, uint8_t taken);

}  // namespace display::terminal
