#pragma once
// PNG files read back with the real decoder, so a test sees what any viewer would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct PngColour {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;    // as stored, before unpacking
  int color_type = -1;  // as stored
  std::vector<PngColour> palette;
  std::vector<std::vector<uint8_t>> rows;  // palette images only: one index a byte, whatever the bit depth
  std::vector<uint32_t> rgb;               // every pixel as 0xRRGGBB, row after row
  uint32_t At(uint32_t x, uint32_t y) const { return rgb.at(size_t(y) * width + x); }
};

// The file's image data: its IDAT chunks' bytes joined, without their framing.
std::string ImageData(const std::string& file);

// How many bytes zlib's default level packs the image data's rows into, as one stream; 0 when the data does
// not inflate.
size_t SizeAtZlibsDefaultLevel(const std::string& image_data);

// Decodes the whole file, checksums included; fails the calling test on any error and then returns an empty
// image.
PngImage ReadPng(const std::string& path);

}  // namespace test_support
