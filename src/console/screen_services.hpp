#pragma once
// Palette fades, bright backgrounds, the two cursor shapes, and the one-level screen stash that keeps the
// browser's screen while a modal screen covers it.
#include <array>
#include <cstdint>

#include "platform/scratch_dir.hpp"
#include "platform/vga.hpp"

namespace screen_services {

inline constexpr int kFadeSteps = 64;
inline constexpr int kFadedEntries = 64;
inline constexpr const char* kStashFileName = "VELDRIX.$$$";

void WaitRetrace();
void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
platform::Rgb6 GetDacEntry(uint8_t index);

// The entries a fade goes through, as a fade out finds them and a fade in takes them back.
using Palette = std::array<platform::Rgb6, kFadedEntries>;
Palette ReadPalette();
// Each fade step starts at a retrace, so a fade lasts 64 frames.
void FadeOut();
void FadeIn(const Palette& to);
// One step of each, for the tests of their arithmetic.
void FadeOutStep(int step);
void FadeInStep(const Palette& to);

void SetBrightBackground();
void ShowCursor();
void HideCursor();

// true: the visible screen goes to the stash file in `scratch`; false: it comes back and the file is deleted.
void StashScreen(bool save, platform::scratch_dir::ScratchDir& scratch);

}  // namespace screen_services
