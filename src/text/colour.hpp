#pragma once
// The two colour values every layer shares: a DAC entry, as the adapter and the art files hold it, and an
// 8-bit colour, as terminals, windows and PNGs take it.
#include <cstdint>

namespace colour {

struct Rgb6 {  // DAC components, 0..63 each
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A cell's colours of its own, for pictures with colours beyond the palette's: where a flag is clear, the
// attribute's colour is drawn. Seven bytes, as the view buffer's colour block and the colour plane beside the
// adapter's text memory hold them.
inline constexpr uint8_t kOwnForeground = 0x01;
inline constexpr uint8_t kOwnBackground = 0x02;
struct OwnColours {
  Rgb8 foreground;
  Rgb8 background;
  uint8_t own = 0;  // kOwnForeground, kOwnBackground
  friend bool operator==(const OwnColours&, const OwnColours&) = default;
};
static_assert(sizeof(OwnColours) == 7, "own colours are stored as seven bytes: foreground, background, flags");

// The one 6-to-8-bit scaling used by every display: a rounded multiply, so 63 gives 255 and 21 gives 85.
// It is the nearest 8-bit value to each nominal DAC level (level/63 of full scale); the shift-or
// (v<<2 | v>>4) is cheaper but misses by one on 10 of the 64 levels.
constexpr uint8_t Dac6To8(uint8_t level) { return static_cast<uint8_t>((level * 255 + 31) / 63); }
constexpr Rgb8 Dac6To8(Rgb6 c) { return {Dac6To8(c.r), Dac6To8(c.g), Dac6To8(c.b)}; }

}  // namespace colour
