/*
 * Turns a frame from the rasteriser into the pixels a texture holds. FrameRows() gives the height
 * to allow for, and ToArgb() fills exactly that many rows, so both must be given the same image
 * height and stretch.
 */
#include "display/window_frame.hpp"

#include <array>
#include <cstring>

namespace display::window {

int FrameRows(int image_height, scale::RowStretch stretch) {
  return static_cast<int>(scale::OutputRows(static_cast<uint32_t>(image_height), stretch));
}

void ToArgb(const raster::Image& image, scale::RowStretch stretch, uint8_t* out, size_t pitch_bytes) {
  std::array<uint32_t, 256> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    const colour::Rgb8 c = image.palette[i];
    // Opaque alpha on top, then red, green, blue: a palette entry of AAh, 55h, 00h becomes
    // 0xFFAA5500.
    colours[i] = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | uint32_t{c.b};
  }
  const int rows = FrameRows(image.height, stretch);
  const size_t row_bytes = size_t(image.width) * sizeof(uint32_t);
  // Matches no row of an image, so the first row is always converted and the copy below never
  // reads from before `out`.
  uint32_t last_source = UINT32_MAX;
  for (int y = 0; y < rows; ++y, out += pitch_bytes) {
    const uint32_t source = scale::SourceRow(static_cast<uint32_t>(y), static_cast<uint32_t>(image.height), stretch);
    if (source == last_source) {
      std::memcpy(out, out - pitch_bytes, row_bytes);
      continue;
    }
    last_source = source;
    auto* row = reinterpret_cast<uint32_t*>(out);
    if (!image.rgb.empty()) {
      const uint8_t* in = image.rgb.data() + size_t(source) * size_t(image.width) * 3;
      for (int x = 0; x < image.width; ++x, in += 3) {
        row[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | uint32_t{in[2]};
      }
      continue;
    }
    const uint8_t* in = image.pixels.data() + size_t(source) * size_t(image.width);
    for (int x = 0; x < image.width; ++x) row[x] = colours[in[x]];
  }
}

}  // namespace display::window
