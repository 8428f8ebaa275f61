#pragma once
// Sixel's commands as bytes: a DCS q image of bands six pixels high, each band a line of sixels per colour
// register, run-length coded. No I/O. Images go to the screen's top left corner with sixel scrolling off
// (DECSDM), so that a place is chosen to the pixel and no image scrolls the screen; pixels no colour sets are
// left as they were, so an image may carry only the bands that changed.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/colour.hpp"

namespace display::sixel {

inline constexpr int kBandLines = 6;
// A pixel no colour is sent for.
inline constexpr uint8_t kTransparent = 0xFF;

// Sixel scrolling off (images at the screen's top left), and back on as terminals start.
inline constexpr std::string_view kFixedPlace = "\x1b[?80h";
inline constexpr std::string_view kScrolling = "\x1b[?80l";

// XTSMGRAPHICS: the number of colour registers, and the largest image the terminal takes now.
inline constexpr std::string_view kQueries = "\x1b[?1;1;0S\x1b[?2;1;0S";
inline constexpr int kRegistersItem = 1;
inline constexpr int kGeometryItem = 2;

// A channel as sixel's percent, and back as a terminal takes it.
int Percent(uint8_t channel);
uint8_t FromPercent(int percent);

// The image's start: a width x height raster, pixels left alone where no colour is set (P2 = 1).
void AppendStart(std::string& out, int width, int height);
// Colour register `index` defined as `rgb`.
void AppendColour(std::string& out, int index, colour::Rgb8 rgb);
// Bands: `lines` (up to six, each `width` register numbers or kTransparent) as a line of sixels for each
// register they use. Keeps its buffers from one band to the next.
class BandEncoder {
 public:
  void Append(std::string& out, std::span<const uint8_t* const> lines, int width);

 private:
  std::array<std::string, 256> bits_;
};
// To the next band.
inline void AppendNextBand(std::string& out) { out += '-'; }
void AppendEnd(std::string& out);

}  // namespace display::sixel
