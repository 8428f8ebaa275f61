#pragma once
// The colours of cells beyond the palette's, beside the adapter's text memory. No VGA has such a thing: it is
// the machine's one departure from the PC, there only while a picture with colours of its own is shown, and
// laid out as text memory is (one entry for each two-byte cell, at the cell's offset over two), so a display
// finds a visible cell's colours where the adapter finds its character and attribute.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/vga.hpp"
#include "text/colour.hpp"

namespace platform {

inline constexpr size_t kTextMemoryCells = kTextMemoryBytes / 2;

class ColourPlane {
 public:
  bool InUse() const { return !cells_.empty(); }
  // Every entry without colours of its own.
  void Use() { cells_.assign(kTextMemoryCells, colour::OwnColours{}); }
  void Release() { std::vector<colour::OwnColours>().swap(cells_); }
  // Empty while not in use.
  std::span<colour::OwnColours> Cells() { return cells_; }
  // The colours of the cell at `text_offset` of text memory; none while not in use.
  const colour::OwnColours* At(size_t text_offset) const {
    return cells_.empty() ? nullptr : &cells_[text_offset / 2 % kTextMemoryCells];
  }

 private:
  std::vector<colour::OwnColours> cells_;
};

}  // namespace platform
