/*
 * Drives the palette through the DAC ports and keeps one copy of the screen in a file. The fades
 * hold no state of their own: each step reads the colours back from the DAC, changes them and
 * writes them again. A caller that wants to fade back in must therefore call ReadPalette before
 * FadeOut and pass the result to FadeIn.
 */
#include "console/screen_services.hpp"

#include "console/file_services.hpp"
#include "console/text_console.hpp"

namespace screen_services {
namespace {

// c − round(c / (64 − step) + 1), halves upward, in integers: floor((2c + 3d) / 2d).
uint8_t FadeComponent(uint8_t c, int step) {
  // With c = 63 at step 1, d is 63 and k is 315 / 126 = 2, giving 61. k is at least 1, so a lit
  // component drops at each step.
  if (c == 0) return 0;
  const int d = kFadeSteps - step;
  // The last step has d = 0: it ends in black and must not reach the division.
  if (d <= 0) return 0;
  const int k = (2 * c + 3 * d) / (2 * d);
  return static_cast<uint8_t>(c > k ? c - k : 0);
}

// One unit a call. Components have 6 bits, so at most 63 steps are needed and the 64 of FadeIn
// reach the target from any start.
uint8_t Toward(uint8_t c, uint8_t target) { return c < target ? c + 1 : c > target ? c - 1 : c; }

}  // namespace

void WaitRetrace() { text_console::WaitRetrace(); }

void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  // The DAC takes one index, then red, green and blue in that order through the same data port.
  text_console::PortOut(platform::port::kDacWriteIndex, index);
  text_console::PortOut(platform::port::kDacData, r);
  text_console::PortOut(platform::port::kDacData, g);
  text_console::PortOut(platform::port::kDacData, b);
}

platform::Rgb6 GetDacEntry(uint8_t index) {
  text_console::PortOut(platform::port::kDacReadIndex, index);
  platform::Rgb6 c;
  c.r = text_console::PortIn(platform::port::kDacData);
  c.g = text_console::PortIn(platform::port::kDacData);
  c.b = text_console::PortIn(platform::port::kDacData);
  return c;
}

Palette ReadPalette() {
  Palette palette;
  for (int i = 0; i < kFadedEntries; ++i) palette[static_cast<size_t>(i)] = GetDacEntry(static_cast<uint8_t>(i));
  return palette;
}

void FadeOutStep(int step) {
  for (int i = 0; i < kFadedEntries; ++i) {
    const platform::Rgb6 c = GetDacEntry(static_cast<uint8_t>(i));
    SetDacEntry(static_cast<uint8_t>(i), FadeComponent(c.r, step), FadeComponent(c.g, step), FadeComponent(c.b, step));
  }
}

void FadeInStep(const Palette& to) {
  for (int i = 0; i < kFadedEntries; ++i) {
    const platform::Rgb6 c = GetDacEntry(static_cast<uint8_t>(i));
    const platform::Rgb6 t = to[static_cast<size_t>(i)];
    SetDacEntry(static_cast<uint8_t>(i), Toward(c.r, t.r), Toward(c.g, t.g), Toward(c.b, t.b));
  }
}

void FadeOut() {
  for (int step = 1; step <= kFadeSteps; ++step) {
    WaitRetrace();
    FadeOutStep(step);
  }
}

void FadeIn(const Palette& to) {
  for (int step = 1; step <= kFadeSteps; ++step) {
    WaitRetrace();
    FadeInStep(to);
  }
}

void SetBrightBackground() { text_console::SetBlinking(false); }
void ShowCursor() { text_console::SetCursorShape(text_console::kCursorShown); }
void HideCursor() { text_console::SetCursorShape(text_console::kCursorHidden); }

void StashScreen(bool save, platform::scratch_dir::ScratchDir& scratch) {
  const std::string path = scratch.PathOf(kStashFileName);
  file_services::File file;
  if (save) {
    file_services::CreateFile(file, path, "StashScreen");
    file_services::BlockWrite(file, text_console::Screen(), "StashScreen");
    file_services::CloseFile(file, "StashScreen");
  } else {
    // The file is read into a buffer first, and CopyScreenIn then puts it on the screen, because
    // that also notifies the display. Cursor position and current attribute are not part of the
    // stash.
    std::array<uint8_t, platform::kScreenBytes> cells{};
    file_services::OpenFile(file, path, platform::dos::Access::kRead, "StashScreen");
    file_services::BlockRead(file, cells, "StashScreen");
    file_services::CloseFile(file, "StashScreen");
    text_console::CopyScreenIn(cells);
    file_services::EraseFile(path, "StashScreen");
  }
}

}  // namespace screen_services
