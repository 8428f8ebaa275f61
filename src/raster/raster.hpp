#pragma once
// Text drawn as the VGA draws it: the adapter's visible screen, or a whole picture row by row.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "picture/picture.hpp"
#include "platform/colour_plane.hpp"
#include "platform/vga.hpp"
#include "text/colour.hpp"

namespace raster {

inline constexpr int kScreenHeight = 400;  // 25 rows of 16 scan lines

// Pixels are indexes into `palette`: for the adapter they are DAC entries, so a window or an indexed image
// takes them as they are.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major, one byte a pixel
  std::array<colour::Rgb8, 256> palette{};
  // Empty, or for a screen whose cells have colours of their own the pixels as they are shown: red, green and
  // blue bytes, row-major.
  std::vector<uint8_t> rgb;
};

// Where a frame is in the adapter's blink periods: the cursor is lit for 8 frames of every 16, blinking
// characters for 16 of every 32, each from the period's start.
struct BlinkPhase {
  bool cursor_lit = true;
  bool characters_lit = true;
  bool operator==(const BlinkPhase&) const = default;
};
inline constexpr uint64_t kCursorBlinkFrames = 16;
inline constexpr uint64_t kCharacterBlinkFrames = 32;
BlinkPhase PhaseOfFrame(uint64_t frame);

// 720x400 with 9-dot characters, 640x400 after the clock switch. A display that moves passes the phase of its
// frame; a still image takes both lit, so that it shows every character and where the cursor is. With a colour
// plane in use, the cells' own colours are drawn too, into `rgb`.
Image DrawScreen(const platform::Vga& vga, BlinkPhase phase = {}, const platform::ColourPlane* colours = nullptr);

struct PictureStyle {
  std::span<const uint8_t> glyphs;  // 256 glyphs of `glyph_height` bytes, or 512 (picture::Font says how)
  int glyph_height = 16;
  std::array<platform::Rgb8, 16> colours{};  // the 16 text colours
  int character_width = 9;                   // 8 or 9
  bool bright_background = false;            // attribute bit 7: bright background, or blinking drawn lit
};

// Which of a picture's scan lines to draw: `count` from `first` on (all of them by default). A call draws its
// own and keeps nothing, so calls for different lines may run at once.
struct Lines {
  uint64_t first = 0;
  uint64_t count = UINT64_MAX;
};

// The 16 text colours of a picture's palette, or of mode 3 when it has none.
std::array<colour::Rgb8, 16> TextColours(const std::optional<picture::Palette>& palette);

// Every row of `p`, one scan line at a time, top first: `line` gets columns * character_width pixels of
// colour numbers 0-15 and may keep nothing after it returns. Cells' own colours are not drawn.
void DrawPicture(const picture::Picture& p, const PictureStyle& style,
                 const std::function<void(std::span<const uint8_t> line)>& line, Lines lines = {});

// The colours a picture with colours of its own is drawn in: each one its cells use, and every cell's two as
// indexes into them; nothing when there are more than 256.
struct IndexedColours {
  std::vector<colour::Rgb8> table;
  std::vector<uint8_t> foreground;  // one for each cell stored
  std::vector<uint8_t> background;
};
std::optional<IndexedColours> IndexColours(const picture::Picture& p, const PictureStyle& style);

// As DrawPicture, with each cell in its own colours: pixels are indexes into `colours.table`.
void DrawPictureIndexed(const picture::Picture& p, const PictureStyle& style, const IndexedColours& colours,
                        const std::function<void(std::span<const uint8_t> line)>& line, Lines lines = {});

// As DrawPicture, with each cell in its own colours: pixels are red, green and blue bytes.
void DrawPictureRgb(const picture::Picture& p, const PictureStyle& style,
                    const std::function<void(std::span<const uint8_t> line)>& line, Lines lines = {});

}  // namespace raster
