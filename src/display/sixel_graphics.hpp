#pragma once
// Sixel's commands as bytes: a DCS q image of bands six pixels high, each band a line of sixels per colour
// register, run-length coded. No I/O. An image goes where the cursor is, over the cells it covers; some
// terminals keep nothing of those cells beneath it, so an image sets every pixel of its own.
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
// An image moves the cursor to the line below it, scrolling the screen when there is none: it leaves the
// terminal's last line alone.
inline constexpr int kLinesLeftBelow = 1;

// XTSMGRAPHICS: the number of colour registers in use, and the largest image the terminal can take at all
// (what it takes now is only as large as its window at start-up, which may be made larger later).
inline constexpr std::string_view kQueries = "\x1b[?1;1;0S\x1b[?2;4;0S";
inline constexpr int kRegistersItem = 1;
inline constexpr int kGeometryItem = 2;

// A channel as sixel's percent, and back as a terminal takes it.
int Percent(uint8_t channel);
uint8_t FromPercent(int percent);

// The image's start: a width x height raster, pixels left as they were where no colour is set (P2 = 1).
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
