#pragma once
// The adapter's screen as pixels for a terminal that shows images: each text row drawn once as a strip of
// 16 scan lines, known by what decides its pixels (its cells, the font, the palette, the cursor on it), and
// where the strips go on the terminal. A frame is the 26 rows the screen shows (the preset row scan brings
// the 26th in from below) and how far they are shifted up.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "display/beside.hpp"
#include "display/frame_writer.hpp"
#include "platform/colour_plane.hpp"
#include "platform/vga.hpp"

namespace display::terminal {

inline constexpr int kRowLines = static_cast<int>(platform::Font::kGlyphBytes);
inline constexpr int kPixelRows = platform::kScreenRows + 1;
inline constexpr int kRowBytes = platform::kScreenColumns * 2;

// What decides a row's pixels.
struct RowKey {
  std::array<uint8_t, kRowBytes> cells{};   // character and attribute bytes
  std::vector<colour::OwnColours> colours;  // the cells' own, where the colour plane is in use
  uint64_t style = 0;          // hash of the font, palette and DAC, character width, blink and line graphics
  int16_t cursor_column = -1;  // where the cursor is drawn in the row, -1 for nowhere
  uint8_t cursor_first = 0;    // its scan lines
  uint8_t cursor_last = 0;
  bool blinking_hidden = false;  // the row's blinking characters are in the blink period that hides them
  friend bool operator==(const RowKey&, const RowKey&) = default;
};
struct RowKeyHash {
  size_t operator()(const RowKey& key) const;
};

// One text row as the rasteriser drew it: width x 16 pixels, 24-bit RGB.
struct RowPixels {
  RowKey key;
  int width = 0;
  std::vector<uint8_t> rgb;
};

// Output rows per scan line, as a fraction: the --aspect stretch, or 1.
struct Stretch {
  int num = 1;
  int den = 1;
  friend bool operator==(const Stretch&, const Stretch&) = default;
};

// Where the screen goes on the terminal, in its pixels: scaled by a whole factor (nearest neighbour, so
// cells stay sharp) and centred.
struct PixelLayout {
  int columns = 0;  // the terminal's size in cells, and of a cell in pixels
  int rows = 0;
  int cell_width = 0;
  int cell_height = 0;
  int scale = 1;         // pixels across per adapter pixel
  int row_height = 0;    // pixels down per text row: 16 scan lines scaled and stretched
  int screen_width = 0;  // 720 or 640, scaled
  int origin_x = 0;      // the screen's top left corner
  int origin_y = 0;
  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};
// The largest whole factor at which the screen (character_width dots a cell) fits the terminal, or none
// when it does not fit even unscaled.
std::optional<PixelLayout> LayoutFor(int columns, int rows, int cell_width, int cell_height, int character_width,
                                     Stretch stretch);

// A picture beside the screen, and where its top left corner goes in the terminal's pixels.
struct BesideImage {
  std::shared_ptr<const BesidePixels> pixels;
  int x = 0;
  int y = 0;
};

struct PixelFrame {
  Frame cells{};  // the same screen as text beneath the pictures, for whatever reads the terminal's cells
  PixelLayout layout;
  BesideImage beside;
  int shift = 0;  // pixels the rows are moved up: the preset row scan, scaled
  std::array<std::shared_ptr<const RowPixels>, kPixelRows> rows;
};

// Makes the rows of each frame, drawing through the rasteriser only those that the last frame did not have.
class PixelRows {
 public:
  // The adapter's screen (and the colours beside it) laid out by `layout`, its cells left for the caller;
  // blinking characters shown or hidden as `blinking_lit` says, where the adapter blinks them.
  PixelFrame Frame(const platform::Vga& vga, const platform::ColourPlane& colours, const PixelLayout& layout,
                   bool blinking_lit = true);
  std::array<std::shared_ptr<const RowPixels>, kPixelRows> Take(const platform::Vga& vga,
                                                                const platform::ColourPlane& colours,
                                                                bool blinking_lit = true);

 private:
  std::unordered_map<RowKey, std::shared_ptr<const RowPixels>, RowKeyHash> last_;
};

}  // namespace display::terminal
