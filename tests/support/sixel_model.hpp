#pragma once
// What a terminal that draws sixel images would show after a program's output: the pixels its images set,
// over a screen of width x height pixels in cells of cell_width x cell_height. Followed: DCS q images (P2 = 1,
// raster attributes, RGB colour registers, repeats, band controls) at the cursor, each taking the place of
// whatever the cells it covers showed (as mlterm does: pixels it leaves unset show nothing), then moving the
// cursor below it (scrolling the screen past the last line is an error); the cursor as CUP, DECSC/DECRC and
// printed text move it; text erasing the pixels of the cells it is printed in, and ED 2 erasing them all.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class SixelModel {
 public:
  SixelModel(int width, int height, int cell_width, int cell_height);

  void Feed(std::string_view bytes);

  int Images() const { return images_; }
  // Whether any pixel of an image is shown.
  bool AnyShown() const;
  // Images that asked for what the model does not know, set pixels past the screen, used a colour register
  // they did not define or scrolled the screen; empty when all is well.
  const std::vector<std::string>& Errors() const { return errors_; }
  // The shown pixels on black, 24-bit RGB.
  std::vector<uint8_t> Picture() const;
  std::array<uint8_t, 3> At(int x, int y) const {
    const Pixel& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
    return {p.r, p.g, p.b};
  }

 private:
  struct Pixel {
    bool shown = false;
    uint8_t r = 0, g = 0, b = 0;
  };
  void Image(std::string_view params, std::string_view data);
  void Csi(std::string_view params, char final_byte);
  void PrintAt(int row, int column);

  int width_, height_, cell_width_, cell_height_;
  int row_ = 0, column_ = 0, saved_row_ = 0, saved_column_ = 0;
  int images_ = 0;
  std::vector<Pixel> pixels_;
  std::vector<std::string> errors_;
};

}  // namespace test_support
