/*
 * Turns the adapter's text screen into strips of RGB pixels, one per text row, and works out where
 * they go on the terminal. Take builds a key for each row, reuses a strip whose key matches one
 * from this frame or the last, and calls the rasteriser when some row is left without one. Frame
 * adds the layout and the upward shift to those strips. The strips themselves are neither scaled
 * nor shifted, so a new layout or row scan does not by itself make them stale.
 */
#include "display/pixel_frame.hpp"

#include <algorithm>

#include "raster/raster.hpp"

namespace display::terminal {
namespace {

// The running hash goes in and comes out, so calls can be chained, and the order of the pieces
// matters.
uint64_t Mix(uint64_t hash, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3;  // FNV-1a
  return hash;
}

// Whatever changes a row's pixels beyond its own cells, colours, cursor and blink state must be
// folded in here, or Take would return a strip drawn under the old setting.
uint64_t StyleOf(const platform::Vga& vga) {
  uint64_t hash = 0xCBF29CE484222325;
  for (int c = 0; c < 256; ++c) hash = Mix(hash, vga.font.Glyph(static_cast<uint8_t>(c)));
  for (int i = 0; i < 256; ++i) {
    const colour::Rgb6 e = vga.dac.Entry(static_cast<uint8_t>(i));
    const uint8_t rgb[] = {e.r, e.g, e.b};
    hash = Mix(hash, rgb);
  }
  uint8_t registers[19];
  for (uint8_t i = 0; i < 16; ++i) registers[i] = vga.attributes.PaletteEntry(i);
  registers[16] = static_cast<uint8_t>(vga.clocking.CharacterWidth());
  registers[17] = vga.attributes.BlinkEnabled() ? 1 : 0;
  registers[18] = vga.attributes.LineGraphics() ? 1 : 0;
  return Mix(hash, registers);
}

// The adapter with its screen starting `rows_down` rows further and no preset row scan: its rows are then
// whole from the top.
platform::Vga Unscrolled(const platform::Vga& vga, int rows_down) {
  platform::Vga copy = vga;
  // The start address registers count cells of two bytes, hence the halving: from start 0 with a
  // stride of 160 bytes, one row down gives 80, written as high byte 0 and low byte 0x50.
  const size_t start_cells = (vga.StartAddressBytes() + size_t(rows_down) * vga.RowStrideBytes()) / 2;
  const uint8_t preset = copy.crtc.Register(platform::Crtc::kPresetRowScan);
  copy.crtc.SetIndex(platform::Crtc::kPresetRowScan);
  // Clears the row scan in the low five bits and keeps the upper three.
  copy.crtc.WriteData(preset & 0xE0);
  copy.crtc.SetIndex(platform::Crtc::kStartAddressHigh);
  copy.crtc.WriteData(static_cast<uint8_t>(start_cells >> 8));
  copy.crtc.SetIndex(platform::Crtc::kStartAddressLow);
  copy.crtc.WriteData(static_cast<uint8_t>(start_cells));
  return copy;
}

}  // namespace

size_t RowKeyHash::operator()(const RowKey& key) const {
  uint64_t hash = Mix(key.style, key.cells);
  // The colours are hashed as raw bytes, which relies on equal colours having equal bytes;
  // otherwise equal keys could hash apart and a kept row would be missed.
  if (!key.colours.empty()) {
    hash =
        Mix(hash, {reinterpret_cast<const uint8_t*>(key.colours.data()), key.colours.size() * sizeof key.colours[0]});
  }
  const uint8_t cursor[] = {static_cast<uint8_t>(key.cursor_column), key.cursor_first, key.cursor_last,
                            static_cast<uint8_t>(key.blinking_hidden)};
  return static_cast<size_t>(Mix(hash, cursor));
}

std::optional<PixelLayout> LayoutFor(int columns, int rows, int cell_width, int cell_height, int character_width,
                                     Stretch stretch) {
  if (columns <= 0 || rows <= 0 || cell_width <= 0 || cell_height <= 0 || stretch.num <= 0 || stretch.den <= 0) {
    return std::nullopt;
  }
  const int64_t width = int64_t{columns} * cell_width, height = int64_t{rows} * cell_height;
  const int64_t screen = int64_t{platform::kScreenColumns} * character_width;
  const auto row_height = [&](int64_t scale) {
    // Rounds to the nearest pixel, halves up: at scale 2 and stretch 6/5, 16 lines make 38.4, and
    // (2 * 16 * 2 * 6 + 5) / 10 gives 38.
    return (2 * kRowLines * scale * stretch.num + stretch.den) / (2 * stretch.den);
  };
  // Width sets the first guess and the loop lowers it until 25 rows fit. With 2000 x 1000 pixels,
  // 9-dot characters and no stretch, 2000 / 720 gives 2, and 25 rows of 32 take 800, so 2 stays;
  // the origin becomes 280, 100.
  int64_t scale = width / screen;
  while (scale > 0 && row_height(scale) * platform::kScreenRows > height) --scale;
  if (scale == 0) return std::nullopt;
  PixelLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  layout.cell_width = cell_width;
  layout.cell_height = cell_height;
  layout.scale = static_cast<int>(scale);
  layout.row_height = static_cast<int>(row_height(scale));
  layout.screen_width = static_cast<int>(screen * scale);
  layout.origin_x = static_cast<int>((width - layout.screen_width) / 2);
  layout.origin_y = static_cast<int>((height - int64_t{layout.row_height} * platform::kScreenRows) / 2);
  return layout;
}

PixelFrame PixelRows::Frame(const platform::Vga& vga, const platform::ColourPlane& colours, const PixelLayout& layout,
                            bool blinking_lit) {
  PixelFrame frame;
  frame.layout = layout;
  // The row scan counts unscaled lines, so it is scaled by row_height / 16 and rounded: scan 4
  // with rows of 32 pixels shifts by 8.
  frame.shift = (2 * vga.PresetRowScan() * layout.row_height + kRowLines) / (2 * kRowLines);
  frame.rows = Take(vga, colours, blinking_lit);
  return frame;
}

std::array<std::shared_ptr<const RowPixels>, kPixelRows> PixelRows::Take(const platform::Vga& vga,
                                                                         const platform::ColourPlane& colours,
                                                                         bool blinking_lit) {
  const auto text = vga.TextMemory();
  const uint64_t style = StyleOf(vga);
  // Counted from the start of text memory, not from the screen's first row, and wrapped as the
  // cells are, so it can be compared with a cell's offset below.
  const size_t cursor_offset =
      (size_t{vga.cursor.row} * platform::kScreenColumns + vga.cursor.column) * 2 % platform::kTextMemoryBytes;
  const uint8_t cursor_start = vga.crtc.Register(platform::Crtc::kCursorStart);
  const bool cursor_on = vga.cursor.Visible() && (cursor_start & 0x20) == 0;
  const bool hide_blinking = !blinking_lit && vga.attributes.BlinkEnabled();
  // The cursor stays lit, as it always has in these pixels; only the characters blink.
  const raster::BlinkPhase phase{true, !hide_blinking};

  std::array<std::shared_ptr<const RowPixels>, kPixelRows> rows;
  std::array<RowKey, kPixelRows> keys;
  std::unordered_map<RowKey, std::shared_ptr<const RowPixels>, RowKeyHash> now;
  bool need_screen = false, need_last = false;
  // Without a row scan nothing comes in from below, and the 26th slot stays null.
  const int shown_rows = vga.PresetRowScan() > 0 ? kPixelRows : platform::kScreenRows;
  for (int r = 0; r < shown_rows; ++r) {
    RowKey& key = keys[size_t(r)];
    key.style = style;
    const size_t row_offset = vga.StartAddressBytes() + size_t(r) * vga.RowStrideBytes();
    for (int i = 0; i < kRowBytes; ++i)
      key.cells[size_t(i)] = text[(row_offset + size_t(i)) % platform::kTextMemoryBytes];
    if (colours.InUse()) {
      key.colours.resize(platform::kScreenColumns);
      for (int column = 0; column < platform::kScreenColumns; ++column) {
        key.colours[size_t(column)] = *colours.At(row_offset + size_t(column) * 2);
      }
    }
    // Odd bytes are attributes, whose top bit marks a blinking character. A row with none keeps
    // the same key in both blink periods and is not redrawn.
    for (int i = 1; hide_blinking && i < kRowBytes && !key.blinking_hidden; i += 2) {
      key.blinking_hidden = (key.cells[size_t(i)] & 0x80) != 0;
    }
    // A row without the cursor keeps the default cursor fields, so moving or reshaping the cursor
    // changes the keys of just the rows it leaves or enters.
    for (int column = 0; cursor_on && column < platform::kScreenColumns; ++column) {
      if ((row_offset + size_t(column) * 2) % platform::kTextMemoryBytes != cursor_offset) continue;
      key.cursor_column = static_cast<int16_t>(column);
      key.cursor_first = cursor_start & 0x1F;
      key.cursor_last = vga.crtc.Register(platform::Crtc::kCursorEnd) & 0x1F;
    }
    // This frame's strips are tried first, then the last frame's; a strip taken from the last is
    // carried into `now` so that it survives the swap at the end.
    if (const auto found = now.find(key); found != now.end()) {
      rows[size_t(r)] = found->second;
    } else if (const auto kept = last_.find(key); kept != last_.end()) {
      rows[size_t(r)] = kept->second;
      now.emplace(key, kept->second);
    } else if (r < platform::kScreenRows) {
      need_screen = true;
    } else {
      need_last = true;
    }
  }
  // Drawn whole, as the rasteriser draws the screen: rows 0-24 unscrolled, and the 26th as the last of a screen
  // one row further on.
  const auto cut = [&](const raster::Image& screen, int from_row, int to_slot) {
    // The slot was filled from the cache or by an identical row cut earlier.
    if (rows[size_t(to_slot)] != nullptr) return;
    auto row = std::make_shared<RowPixels>();
    row->key = keys[size_t(to_slot)];
    row->width = screen.width;
    row->rgb.resize(size_t(screen.width) * kRowLines * 3);
    const size_t first_pixel = size_t(from_row) * kRowLines * size_t(screen.width);
    if (!screen.rgb.empty()) {
      std::copy_n(screen.rgb.begin() + static_cast<std::ptrdiff_t>(first_pixel * 3), row->rgb.size(), row->rgb.begin());
    } else {
      // Without RGB data the image holds palette indices, which are expanded here so that strips
      // have one format.
      uint8_t* out = row->rgb.data();
      const uint8_t* in = screen.pixels.data() + first_pixel;
      for (size_t i = 0; i < size_t(screen.width) * kRowLines; ++i) {
        const colour::Rgb8 c = screen.palette[in[i]];
        *out++ = c.r;
        *out++ = c.g;
        *out++ = c.b;
      }
    }
    now.emplace(row->key, row);
    rows[size_t(to_slot)] = row;
    // Identical new rows all missed the cache above, since nothing was drawn yet; they share this
    // one strip.
    for (int r = to_slot + 1; r < shown_rows; ++r) {
      if (rows[size_t(r)] == nullptr && keys[size_t(r)] == row->key) rows[size_t(r)] = row;
    }
  };
  if (need_screen) {
    const raster::Image screen = raster::DrawScreen(Unscrolled(vga, 0), phase, &colours);
    for (int r = 0; r < platform::kScreenRows; ++r) cut(screen, r, r);
  }
  // The slot is tested again because the first drawing may have filled it, when the 26th row
  // equals a new row above it; that saves a second drawing.
  if (need_last && rows[platform::kScreenRows] == nullptr)
    cut(raster::DrawScreen(Unscrolled(vga, 1), phase, &colours), platform::kScreenRows - 1, platform::kScreenRows);
  // Strips this frame did not use drop out of the cache here, which keeps it to one frame's rows.
  last_ = std::move(now);
  return rows;
}

}  // namespace display::terminal
