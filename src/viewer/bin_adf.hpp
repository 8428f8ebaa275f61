#pragma once
// What BIN and ADF pictures ask of the viewer: a BIN's width, picked in a small menu, and for an ADF the
// adapter's 8-pixel character cells and the file's font while it is shown.
#include <cstdint>
#include <span>

#include "platform/vga.hpp"

namespace bin_adf {

// The width menu; the bytes per row of the item picked, 2 × the typed number for the third.
uint16_t AskBinWidth();
void SetEightDotClock();
void LoadFont(std::span<const uint8_t, platform::Font::kBytes> font);

}  // namespace bin_adf
