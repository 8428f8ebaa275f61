/*
 * Replays a program's output onto a pixel grid the size of the screen, to show what its sixel
 * images leave visible. Feed follows the cursor through text and escape sequences; printed
 * characters blank their cells, and device control strings go to Image, which paints at the cursor
 * and moves it down. Since text and images share pixels_, whichever comes later wins. Faults in
 * the image data are gathered in errors_.
 */
#include "support/sixel_model.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace test_support {
namespace {

// A number at `at` in `text`, moving `at` past it; 0 when there is none.
int NumberAt(std::string_view text, size_t& at) {
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

// There is always at least one number, so callers may read the first unchecked: "" gives {0} and
// "5;" gives {5, 0}.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  size_t at = 0;
  for (;;) {
    numbers.push_back(NumberAt(text, at));
    if (at >= text.size() || text[at] != ';') return numbers;
    ++at;
  }
}

// Adding 50 before the division rounds to nearest: 50 percent becomes 12800 / 100 = 128.
uint8_t FromPercent(int percent) { return static_cast<uint8_t>((std::clamp(percent, 0, 100) * 255 + 50) / 100); }

}  // namespace

SixelModel::SixelModel(int width, int height, int cell_width, int cell_height)
    : width_(width),
      height_(height),
      cell_width_(cell_width),
      cell_height_(cell_height),
      pixels_(size_t(width) * size_t(height)) {}

bool SixelModel::AnyShown() const {
  return std::any_of(pixels_.begin(), pixels_.end(), [](const Pixel& p) { return p.shown; });
}

std::vector<uint8_t> SixelModel::Picture() const {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels_.size() * 3);
  for (const Pixel& p : pixels_) rgb.insert(rgb.end(), {p.r, p.g, p.b});
  return rgb;
}

// Resets one cell's pixels, with row and column from 0. The part past the right or bottom edge is
// cut off, so a cell wholly outside changes nothing.
void SixelModel::PrintAt(int row, int column) {
  for (int y = row * cell_height_; y < std::min(height_, (row + 1) * cell_height_); ++y) {
    for (int x = column * cell_width_; x < std::min(width_, (column + 1) * cell_width_); ++x) {
      pixels_[size_t(y) * size_t(width_) + size_t(x)] = {};
    }
  }
}

void SixelModel::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte != 0x1b) {
      // A carriage return and a line feed act separately: the feed moves down and keeps the
      // column.
      if (byte == '\r') column_ = 0;
      if (byte == '\n') ++row_;
      // A printed character: ASCII, or the first byte of a UTF-8 sequence.
      if ((byte >= 0x20 && byte < 0x7f) || byte >= 0xC0) {
        PrintAt(row_, column_);
        // There is no wrapping; past the right edge the column just grows, and PrintAt finds
        // nothing to clear.
        ++column_;
      }
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size()) return;
    const char next = bytes[i + 1];
    if (next == '7') {
      saved_row_ = row_;
      saved_column_ = column_;
      i += 2;
    } else if (next == '8') {
      row_ = saved_row_;
      column_ = saved_column_;
      i += 2;
    } else if (next == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) >= 0x20 && static_cast<uint8_t>(bytes[j]) < 0x40) ++j;
      if (j >= bytes.size()) return;
      Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
      i = j + 1;
    } else if (next == 'P' || next == '_' || next == ']') {
      size_t end = bytes.find("\x1b\\", i + 2);
      const size_t bell = next == ']' ? bytes.find('\a', i + 2) : std::string_view::npos;
      // npos is the largest value, so this picks the earlier terminator even when one of them is
      // absent. Only an OSC string may end in BEL.
      if (bell < end) end = bell;
      if (end == std::string_view::npos) return;
      const std::string_view body = bytes.substr(i + 2, end - i - 2);
      if (next == 'P') {
        const size_t q = body.find('q');
        if (q == std::string_view::npos) {
          errors_.push_back("a control string that is not an image");
        } else {
          Image(body.substr(0, q), body.substr(q + 1));
        }
      }
      // BEL is one byte, ESC and backslash are two.
      i = end + (bytes[end] == '\a' ? 1 : 2);
    } else {
      i += 2;
    }
  }
}

void SixelModel::Csi(std::string_view params, char final_byte) {
  if (final_byte == 'H') {
    const std::vector<int> n = Numbers(params);
    row_ = std::max(1, n[0]) - 1;
    column_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
  } else if (final_byte == 'J' && params == "2") {
    std::fill(pixels_.begin(), pixels_.end(), Pixel{});
  }
}

// Works in two passes, because the image's height may be known only at its end: the data is first
// read into `set` with positions relative to the image, then the covered cells are cleared and the
// pixels painted.
void SixelModel::Image(std::string_view params, std::string_view data) {
  ++images_;
  const std::vector<int> p = Numbers(params);
  if (p.size() < 2 || p[1] != 1) errors_.push_back("an image that fills its background: P2 is not 1");
  // Registers start out empty for each image, so colours defined by an earlier one do not count.
  std::array<std::optional<Pixel>, 256> registers{};
  struct Set {
    int x, y;
    Pixel pixel;
  };
  std::vector<Set> set;
  int current = -1, x = 0, band = 0, width = 0, height = 0;
  bool declared = false;
  const auto put = [&](int sixel, int count) {
    if (current < 0 || !registers[size_t(current)]) {
      errors_.push_back("a colour register used before it was defined");
      // Falling back to a freshly defined register 0 lets reading go on without the same error for
      // the sixels that follow.
      current = 0;
      registers[0] = Pixel{true};
    }
    for (int n = 0; n < count; ++n, ++x) {
      for (int k = 0; k < 6; ++k) {
        // The lowest bit is the top row of the band: 'D' is 5, which sets rows 0 and 2, so in band
        // 2 it gives y 12 and 14.
        if ((sixel >> k & 1) != 0) set.push_back({x, band * 6 + k, *registers[size_t(current)]});
      }
    }
    // Blank sixels count towards the width too.
    width = std::max(width, x);
    if (!declared) height = std::max(height, band * 6 + 6);
  };
  size_t at = 0;
  while (at < data.size()) {
    const char c = data[at];
    if (c >= '?' && c <= '~') {
      put(c - '?', 1);
      ++at;
    } else if (c == '!') {
      ++at;
      const int count = NumberAt(data, at);
      // In "!10~" the count is 10 and '~' the sixel drawn that often; a count with no sixel after
      // it ends the image.
      if (at >= data.size() || data[at] < '?' || data[at] > '~') {
        errors_.push_back("a repeat of no sixel");
        return;
      }
      put(data[at++] - '?', count);
    } else if (c == '#') {
      ++at;
      std::vector<int> n{NumberAt(data, at)};
      while (at < data.size() && data[at] == ';') {
        ++at;
        n.push_back(NumberAt(data, at));
      }
      // Checked before the number is used as an index into the 256 registers.
      if (n[0] > 255) {
        errors_.push_back("a colour register past 255");
        return;
      }
      current = n[0];
      // "#3" only selects register 3, while "#3;2;100;0;0" also defines it, here as full red.
      if (n.size() == 1) continue;
      if (n.size() != 5 || n[1] != 2) {
        errors_.push_back("a colour that is not RGB");
        return;
      }
      registers[size_t(current)] = Pixel{true, FromPercent(n[2]), FromPercent(n[3]), FromPercent(n[4])};
    } else if (c == '"') {
      ++at;
      const size_t from = at;
      while (at < data.size() && ((data[at] >= '0' && data[at] <= '9') || data[at] == ';')) ++at;
      // The height it says is the height it takes.
      const std::vector<int> raster = Numbers(data.substr(from, at - from));
      if (raster.size() == 4) {
        width = std::max(width, raster[2]);
        height = raster[3];
        declared = true;
      }
    } else if (c == '$') {
      // Going back to the left within the same band lets another colour be laid over it; '-' moves
      // on to the next band.
      x = 0;
      ++at;
    } else if (c == '-') {
      x = 0;
      ++band;
      ++at;
    } else {
      errors_.push_back(std::string("a byte an image does not hold: ") + std::to_string(int(uint8_t(c))));
      return;
    }
  }
  // Rounded up to whole cells: 20 pixels over cells 8 wide take 27 / 8 = 3 columns.
  const int columns = (width + cell_width_ - 1) / cell_width_, rows = (height + cell_height_ - 1) / cell_height_;
  // Clearing must come before painting, or it would wipe the new pixels.
  for (int r = row_; r < row_ + rows; ++r) {
    for (int col = column_; col < column_ + columns; ++col) PrintAt(r, col);
  }
  const int origin_x = column_ * cell_width_, origin_y = row_ * cell_height_;
  for (const Set& s : set) {
    // Bands are six rows high, so with a declared height of 10 the last two rows of the second
    // band are dropped.
    if (s.y >= height) continue;
    const int px = origin_x + s.x, py = origin_y + s.y;
    if (px >= width_ || py >= height_) {
      errors_.push_back("a pixel past the screen");
      return;
    }
    pixels_[size_t(py) * size_t(width_) + size_t(px)] = s.pixel;
  }
  // The cursor ends on the row below the image in the same column. On a 25-row screen, two rows
  // drawn from row 23 bring it to 25, which counts as scrolling.
  row_ += rows;
  if (row_ >= height_ / cell_height_) errors_.push_back("an image scrolled the screen");
}

}  // namespace test_support
