#pragma once
// The rasteriser's frame as the window's texture takes it: 32-bit ARGB, rows stretched for --aspect.
#include <cstddef>
#include <cstdint>

#include "raster/raster.hpp"
#include "raster/scale.hpp"

namespace display::window {

// The texture's height for a frame of `image_height` rows.
int FrameRows(int image_height, scale::RowStretch stretch);

// Writes FrameRows() rows of image.width pixels, each 0xAARRGGBB, `pitch_bytes` apart from `out`. The palette is
// looked up once a pixel (the image's own colours taken instead where it has them) and a row shown twice is
// copied, not converted again.
void ToArgb(const raster::Image& image, scale::RowStretch stretch, uint8_t* out, size_t pitch_bytes);

}  // namespace display::window
