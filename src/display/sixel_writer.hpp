#pragma once
// Turns pixel frames into sixel images that bring the terminal from what it shows to the next frame: the
// screen scaled and centred as the layout says, on black, and of each frame only the rows of cells whose pixels
// changed, each run of them one image over those cells. The terminal's text erases the sixels it is written
// over, so no cells go beneath. No I/O.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/pixel_frame.hpp"
#include "display/sixel_graphics.hpp"

namespace display::terminal {

class SixelWriter {
 public:
  // Colour registers the terminal has (2 to 256 are used); the frames take as many as they have colours.
  explicit SixelWriter(int registers = 256);

  // The layout must leave the terminal's last line below the screen (sixel::kLinesLeftBelow).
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
  void Send(int first_cell_row, int last_cell_row, std::string& out);

  int registers_;
  bool known_ = false;
  bool all_changed_ = false;  // a register was given another colour: every row goes again
  PixelLayout layout_{};
  int width_ = 0;                      // the images' width, from the terminal's left edge to the screen's right one
  int height_ = 0;                     // whole cell rows, down to the one the screen ends in
  std::vector<colour::Rgb8> colours_;  // each register's colour; the first is the black around the screen
  std::vector<Converted> converted_, converting_;
  std::vector<uint8_t> shown_;  // what the terminal shows, as register numbers, or sixel::kTransparent
  std::vector<uint8_t> next_;
  sixel::BandEncoder bands_;
};

}  // namespace display::terminal
