#pragma once
// Where the adapter's picture goes in the window: whole factors only, so that every pixel of a glyph stays
// the same size, centred on black.
namespace display::window {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Placement&) const = default;
};

// The factor a window opens at: the largest at which `image` fits in `desktop`, and 1 where none does.
int OpeningFactor(Size image, Size desktop);

// The image in a drawable area of `area`: the largest whole factor that fits, centred. An area smaller than the
// image itself shows it shrunk to fit, its shape kept.
Placement Place(Size image, Size area);

}  // namespace display::window
