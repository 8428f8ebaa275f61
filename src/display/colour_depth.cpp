#include "display/colour_depth.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace display::terminal {
namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The cube levels are uneven (0, then steps of 40 from 95), so the nearest one is found from the midpoints.
constexpr std::array<uint8_t, 256> kNearestCubeIndex = [] {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40);
  return table;
}();

// The ramp runs 8, 18, ..., 238; the grey nearest to a colour is the one nearest to its mean, found here from the
// sum of its components.
constexpr std::array<uint8_t, 3 * 255 + 1> kNearestGreyIndex = [] {
  std::array<uint8_t, 3 * 255 + 1> table{};
  for (int sum = 0; sum <= 3 * 255; ++sum) table[sum] = static_cast<uint8_t>(std::clamp((sum - 9) / 30, 0, 23));
  return table;
}();

int Square(int v) { return v * v; }

// SGR's order (black, red, green, yellow, blue, magenta, cyan, white; then the bright ones) in the text-mode
// palette's colours, so that a DOS colour lands on its own number.
constexpr std::array<colour::Rgb8, 16> kStandardColours = {{
    {0x00, 0x00, 0x00},
    {0xAA, 0x00, 0x00},
    {0x00, 0xAA, 0x00},
    {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA},
    {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0xFF, 0x55, 0x55},
    {0x55, 0xFF, 0x55},
    {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF},
    {0xFF, 0x55, 0xFF},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

// Nearest by RGB distance; among equals the lower number.
uint8_t Nearest16Except(colour::Rgb8 colour, int taken) {
  int best = -1, best_distance = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == taken) continue;
    const colour::Rgb8 s = kStandardColours[static_cast<size_t>(i)];
    const int distance = Square(colour.r - s.r) + Square(colour.g - s.g) + Square(colour.b - s.b);
    if (best < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

ColourDepth ColourDepthFor(std::string_view term, std::string_view colorterm, std::optional<int> terminfo_colours) {
  if (EqualsIgnoringCase(colorterm, "truecolor") || EqualsIgnoringCase(colorterm, "24bit")) {
    return ColourDepth::kTrueColour;
  }
  // terminfo names its direct-colour entries "<name>-direct".
  if (term.ends_with("-direct")) return ColourDepth::kTrueColour;
  for (const std::string_view name : {"xterm-kitty", "foot", "foot-extra", "wezterm", "alacritty", "xterm-ghostty"}) {
    if (term == name) return ColourDepth::kTrueColour;
  }
  if (!terminfo_colours) return ColourDepth::k256;
  // Direct-colour entries count 2^24 colours.
  if (*terminfo_colours >= 1 << 24) return ColourDepth::kTrueColour;
  if (*terminfo_colours >= 256) return ColourDepth::k256;
  // 8, 16, 88, or no count at all: the 16 standard colours are what such terminals show, the bright ones too.
  return ColourDepth::k16;
}

uint8_t Nearest256(colour::Rgb8 colour) {
  const int r = colour.r, g = colour.g, b = colour.b;
  const int ri = kNearestCubeIndex[r], gi = kNearestCubeIndex[g], bi = kNearestCubeIndex[b];
  const int cube_distance = Square(r - kCubeLevels[ri]) + Square(g - kCubeLevels[gi]) + Square(b - kCubeLevels[bi]);
  const int grey_index = kNearestGreyIndex[r + g + b];
  const int grey = 8 + 10 * grey_index;
  const int grey_distance = Square(r - grey) + Square(g - grey) + Square(b - grey);
  if (grey_distance < cube_distance) return static_cast<uint8_t>(232 + grey_index);
  return static_cast<uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

uint8_t Nearest16(colour::Rgb8 colour) { return Nearest16Except(colour, -1); }

colour::Rgb8 SgrColour(uint8_t number) { return kStandardColours[number % kStandardColours.size()]; }

uint8_t Nearest16Apart(colour::Rgb8 colour, uint8_t taken) { return Nearest16Except(colour, taken); }

}  // namespace display::terminal
