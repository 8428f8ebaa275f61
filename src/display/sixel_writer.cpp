#include "display/sixel_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/frame_writer.hpp"

namespace display::terminal {
namespace {

// clang-format off
constexpr std::string_view kSaveCursor = "\x1b" "7";
constexpr std::string_view kRestoreCursor = "\x1b" "8";
// clang-format on
// The screen erased to black, which takes every sixel on it away.
constexpr std::string_view kBlackScreen = "\x1b[0;40m\x1b[2J\x1b[0m";
constexpr colour::Rgb8 kBlack{0, 0, 0};

int Distance(colour::Rgb8 a, colour::Rgb8 b) {
  const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
  return r * r + g * g + bl * bl;
}

}  // namespace

SixelWriter::SixelWriter(int registers) : registers_(std::clamp(registers, 2, 256)), colours_{kBlack} {}

void SixelWriter::Clear(std::string& out) {
  out += kBlackScreen;
  known_ = false;
}

// Registers keep their colours from frame to frame, so that a terminal whose registers all images share shows
// the bands sent before in the colours they were sent in. Once all are taken a new colour starts them afresh,
// or, within one frame, takes the nearest.
uint8_t SixelWriter::RegisterOf(colour::Rgb8 rgb) {
  for (size_t i = 0; i < colours_.size(); ++i) {
    if (colours_[i] == rgb) return static_cast<uint8_t>(i);
  }
  if (colours_.size() == size_t(registers_)) {
    if (!all_changed_) {
      colours_.assign(1, kBlack);
      converted_.clear();
      converting_.clear();
      all_changed_ = true;
    } else {
      size_t best = 0;
      for (size_t i = 1; i < colours_.size(); ++i) {
        if (Distance(colours_[i], rgb) < Distance(colours_[best], rgb)) best = i;
      }
      return static_cast<uint8_t>(best);
    }
  }
  colours_.push_back(rgb);
  return static_cast<uint8_t>(colours_.size() - 1);
}

const std::vector<uint8_t>& SixelWriter::Registers(const std::shared_ptr<const RowPixels>& row) {
  for (const auto* list : {&converting_, &converted_}) {
    for (const Converted& c : *list) {
      if (c.row == row) {
        if (list == &converted_) converting_.push_back(c);
        return list == &converted_ ? converting_.back().registers : c.registers;
      }
    }
  }
  Converted c{row, std::vector<uint8_t>(row->rgb.size() / 3)};
  for (size_t i = 0; i < c.registers.size(); ++i) {
    c.registers[i] = RegisterOf({row->rgb[i * 3], row->rgb[i * 3 + 1], row->rgb[i * 3 + 2]});
  }
  converting_.push_back(std::move(c));
  return converting_.back().registers;
}

// The screen's pixels where the layout puts them, scaled as the kitty rows are: each pixel `scale` times
// across, and each output line the scan line its centre falls in.
void SixelWriter::Compose(const PixelFrame& next) {
  const PixelLayout& layout = next.layout;
  converting_.clear();
  converting_.reserve(2 * kPixelRows);
  std::array<const std::vector<uint8_t>*, kPixelRows> rows{};
  for (size_t r = 0; r < rows.size(); ++r) {
    if (next.rows[r] != nullptr) rows[r] = &Registers(next.rows[r]);
  }
  if (all_changed_) {
    // The registers were started afresh part way: every row again, in the new ones.
    converting_.clear();
    for (size_t r = 0; r < rows.size(); ++r) {
      if (next.rows[r] != nullptr) rows[r] = &Registers(next.rows[r]);
    }
  }
  converted_ = std::move(converting_);
  converting_.clear();
  std::fill(next_.begin(), next_.end(), uint8_t{0});
  for (int y = 0; y < layout.row_height * platform::kScreenRows; ++y) {
    const int line = y + next.shift;
    const size_t r = size_t(line / layout.row_height);
    if (r >= rows.size() || rows[r] == nullptr) continue;
    const int within = line % layout.row_height;
    const int scan = std::min((2 * within + 1) * kRowLines / (2 * layout.row_height), kRowLines - 1);
    const int source_width = next.rows[r]->width;
    const uint8_t* from = rows[r]->data() + size_t(scan) * size_t(source_width);
    uint8_t* to = next_.data() + size_t(layout.origin_y + y) * size_t(width_) + size_t(layout.origin_x);
    for (int x = 0; x < source_width; ++x) {
      for (int k = 0; k < layout.scale; ++k) *to++ = from[x];
    }
  }
}

void SixelWriter::Send(int first_cell_row, int last_cell_row, std::string& out) {
  const int top = first_cell_row * layout_.cell_height, bottom = (last_cell_row + 1) * layout_.cell_height;
  std::array<bool, 256> used{};
  for (size_t i = size_t(top) * size_t(width_); i < size_t(bottom) * size_t(width_); ++i) used[next_[i]] = true;
  MoveTo(out, first_cell_row, 0);
  sixel::AppendStart(out, width_, bottom - top);
  for (size_t i = 0; i < colours_.size(); ++i) {
    if (used[i]) sixel::AppendColour(out, static_cast<int>(i), colours_[i]);
  }
  for (int y = top; y < bottom; y += sixel::kBandLines) {
    if (y > top) sixel::AppendNextBand(out);
    const int lines = std::min(sixel::kBandLines, bottom - y);
    std::array<const uint8_t*, sixel::kBandLines> at{};
    for (int k = 0; k < lines; ++k) at[size_t(k)] = next_.data() + size_t(y + k) * size_t(width_);
    bands_.Append(out, std::span(at.data(), size_t(lines)), width_);
  }
  sixel::AppendEnd(out);
}

void SixelWriter::Write(const PixelFrame& next, std::string& out) {
  const PixelLayout& layout = next.layout;
  if (!known_ || !(layout == layout_)) {
    layout_ = layout;
    width_ = layout.origin_x + layout.screen_width;
    const int cell_rows =
        (layout.origin_y + layout.row_height * platform::kScreenRows + layout.cell_height - 1) / layout.cell_height;
    height_ = cell_rows * layout.cell_height;
    out += kBlackScreen;
    shown_.assign(size_t(width_) * size_t(height_), sixel::kTransparent);
    next_.resize(shown_.size());
    known_ = true;
  }
  all_changed_ = false;
  Compose(next);

  // Runs of cell rows that changed, each one image; a still picture sends nothing at all.
  const size_t row_pixels = size_t(layout.cell_height) * size_t(width_);
  const auto changed = [&](int cell_row) {
    const size_t from = size_t(cell_row) * row_pixels;
    return all_changed_ || std::memcmp(&shown_[from], &next_[from], row_pixels) != 0;
  };
  const int cell_rows = height_ / layout.cell_height;
  const size_t before = out.size();
  for (int row = 0; row < cell_rows;) {
    if (!changed(row)) {
      ++row;
      continue;
    }
    int last = row;
    while (last + 1 < cell_rows && changed(last + 1)) ++last;
    if (out.size() == before) out += kSaveCursor;
    Send(row, last, out);
    row = last + 1;
  }
  if (out.size() != before) out += kRestoreCursor;
  shown_.swap(next_);
}

}  // namespace display::terminal
