#pragma once
// The browser's preview beside the 80x25 screen in a terminal: as cells right of the screen, or as one image
// beside the screen's pixels. No I/O.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/colour_depth.hpp"
#include "display/frame_writer.hpp"
#include "picture/picture.hpp"

namespace display::terminal {

// The room cells need: this many columns right of the screen, of which the first and the terminal's last are
// left empty.
inline constexpr int kBesideColumns = 40;
inline constexpr int kBesideGap = 1;
// Where the screen is pixels: the room beside it must be a quarter of the screen's width, and it is used up to
// a whole screen's width.
inline constexpr int kBesideQuarters = 4;

// The cells right of the screen: the picture's top rows as they fit, black where it has none.
struct BesideCells {
  int column = 0;  // from the screen's left edge, from 0
  int width = 0;
  std::vector<Cell> cells;  // kRows rows of `width`
  int left = 0;             // where the screen's left edge and top row are in the terminal
  int top = 0;
  friend bool operator==(const BesideCells&, const BesideCells&) = default;
};
// A null picture leaves the room black.
BesideCells CellsBeside(const picture::Picture* picture, int column, int width);

// Writes the cells beside the screen after each frame: a row again only when it changed, every row after
// Invalidate, and the room erased when there is nothing beside the screen any more. The cursor and the pen are
// left as the frame writer left them.
class BesideWriter {
 public:
  explicit BesideWriter(ColourDepth depth) : depth_(depth) {}
  void Write(const BesideCells* next, std::string& out);
  // The terminal was cleared, or may show anything.
  void Invalidate() { known_ = false; }

 private:
  ColourDepth depth_;
  bool known_ = false;
  std::optional<BesideCells> shown_;
};

// The picture's top drawn as the rasteriser draws it (in its own font, else in `glyphs`, 256 of 16 lines),
// scaled to `width` pixels across (each pixel the mean of those it covers where it is smaller) and cut at
// `max_height`: 24-bit RGB.
struct BesidePixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
BesidePixels PixelsBeside(const picture::Picture& picture, std::span<const uint8_t> glyphs, int width, int max_height);
// The picture's width in the adapter's pixels.
int PixelWidth(const picture::Picture& picture);

}  // namespace display::terminal
