#pragma once
// Turns pixel frames into sixel images that bring the terminal from what it shows to the next frame: the
// screen scaled and centred as the layout says, on black, and of each frame only the bands of six pixel rows
// that changed. The terminal's text erases the sixels it is written over, so no cells go beneath. No I/O.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/pixel_frame.hpp"
#include "display/sixel_graphics.hpp"

namespace display::terminal {

class SixelWriter {
 public:
  // Colour registers the terminal has, at least 2; the frames use as many of them as they have colours.
  explicit SixelWriter(int registers = 256);

  void Write(const PixelFrame& next, std::string& out);
  // What the terminal shows is unknown: the next Write clears it and sends the whole screen.
  void Invalidate() { known_ = false; }
  // Erases the sixels, and the screen with them.
  void Clear(std::string& out);

 private:
  struct Converted {
    std::shared_ptr<const RowPixels> row;
    std::vector<uint8_t> registers;  // the row's pixels as register numbers
  };

  uint8_t RegisterOf(colour::Rgb8 rgb);
  const std::vector<uint8_t>& Registers(const std::shared_ptr<const RowPixels>& row);
  void Compose(const PixelFrame& next);

  int registers_;
  bool known_ = false;
  bool all_changed_ = false;  // a register was given another colour: every band goes again
  PixelLayout layout_{};
  int width_ = 0;
  int height_ = 0;
  std::vector<colour::Rgb8> colours_;  // each register's colour, in the order they were taken
  std::vector<Converted> converted_, converting_;
  std::vector<uint8_t> shown_;  // what the terminal shows, register numbers or sixel::kTransparent
  std::vector<uint8_t> next_;
  sixel::BandEncoder bands_;
};

}  // namespace display::terminal
