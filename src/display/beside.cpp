/*
 * Prepares a picture to be shown next to the main screen in a terminal, as character cells or as
 * scaled pixels. For cells, CellsBeside makes a grid of fixed height and BesideWriter turns it
 * into escape sequences, remembering what it last wrote so that unchanged rows cost nothing. For
 * pixels, PixelsBeside draws the picture at full size and averages it down or repeats it up to the
 * wanted width. The two ways share the palette conversion but no state.
 */
#include "display/beside.hpp"

#include <algorithm>

#include "raster/raster.hpp"
#include "text/cp437.hpp"

namespace display::terminal {
namespace {

// clang-format off
constexpr std::string_view kSaveCursor = "\x1b" "7";
// The literals are split because a \x escape takes in all the hexadecimal digits that follow it;
// "\x1b8" would be read as one number.
constexpr std::string_view kRestoreCursor = "\x1b" "8";
// clang-format on

void AppendColour(std::string& out, colour::Rgb8 c, bool background, ColourDepth depth) {
  // Appends only the colour's parameters. The caller writes the opening "\x1b[" and the closing
  // "m", so that both colours can go into one sequence.
  switch (depth) {
    case ColourDepth::kTrueColour:
      out += (background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
             std::to_string(c.b);
      break;
    case ColourDepth::k256: out += (background ? "48;5;" : "38;5;") + std::to_string(Nearest256(c)); break;
    case ColourDepth::k16: {
      const int n = Nearest16(c);
      // Colours 0 to 7 use the codes from 30 or 40, and 8 to 15 the bright ones from 90 or 100:
      // foreground 12 gives 94, background 3 gives 43.
      out += std::to_string((n < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + n % 8);
      break;
    }
  }
}

}  // namespace

BesideCells CellsBeside(const picture::Picture* picture, int column, int width) {
  // The grid starts out blank and has its full size even without a picture. A smaller picture
  // leaves the rest blank, a larger one is cut at the right and the bottom.
  BesideCells beside{.column = column,
                     .width = width,
                     .cells = std::vector<Cell>(size_t(kRows) * size_t(width), Cell{' ', {}, {}, false})};
  if (picture == nullptr) return beside;
  const std::array<colour::Rgb8, 16> colours = raster::TextColours(picture->palette);
  const int rows = std::min(picture::StoredRows(*picture), kRows);
  const int columns = std::min<int>(picture->columns, width);
  // The browser shows attribute bit 7 as a bright background; a picture that blinks shows its cells lit.
  const uint8_t background_bits = picture->blinking ? 0x07 : 0x0F;
  for (int row = 0; row < rows; ++row) {
    for (int x = 0; x < columns; ++x) {
      // The source index steps by the picture's own columns, the target index by the width; the
      // two usually differ.
      const size_t at = size_t(row) * picture->columns + size_t(x);
      const picture::Cell cell = picture->cells[at];
      Cell& to = beside.cells[size_t(row) * size_t(width) + size_t(x)];
      to.character = cell.character;
      to.fg = colours[cell.attribute & 0x0F];
      // Attribute 9Fh gives background 9, or 1 when the picture blinks, since bit 7 then means
      // blinking and not brightness.
      to.bg = colours[cell.attribute >> 4 & background_bits];
      // The list of own colours may be empty or shorter than the cells; cells beyond it keep their
      // attribute's colours.
      if (at < picture->colours.size()) {
        const picture::OwnColours& own = picture->colours[at];
        if ((own.own & picture::kOwnForeground) != 0) to.fg = own.foreground;
        if ((own.own & picture::kOwnBackground) != 0) to.bg = own.background;
      }
    }
  }
  return beside;
}

void BesideWriter::Write(const BesideCells* next, std::string& out) {
  // known_ false means that the terminal's content is not known, so nothing can be skipped. Once
  // it is true, an empty shown_ means that nothing stands there.
  if (known_ && (next == nullptr ? !shown_ : shown_ && *shown_ == *next)) return;
  const bool same_place = known_ && shown_ && next != nullptr && shown_->column == next->column &&
                          shown_->width == next->width && shown_->left == next->left && shown_->top == next->top;
  out += kSaveCursor;
  // The old place is erased before the new one is drawn, because the two may overlap. Black is set
  // first, as the erase to the end of the line uses the current background on terminals that
  // support it.
  if (known_ && shown_ && !same_place) {
    // Erased to the black around the screen.
    for (int row = 0; row < kRows; ++row) {
      MoveTo(out, shown_->top + row, shown_->left + shown_->column);
      out += "\x1b[0;";
      AppendColour(out, {0, 0, 0}, true, depth_);
      out += "m\x1b[K";
    }
  }
  for (int row = 0; next != nullptr && row < kRows; ++row) {
    const auto first = next->cells.begin() + static_cast<std::ptrdiff_t>(row * next->width);
    // Rows can be compared at equal offsets because same_place includes the width.
    if (same_place && std::equal(first, first + next->width,
                                 shown_->cells.begin() + static_cast<std::ptrdiff_t>(row * next->width))) {
      continue;
    }
    MoveTo(out, next->top + row, next->left + next->column);
    // The pen is forgotten at each row, so the first cell drawn there sets both colours. After
    // that a sequence is written just where a colour changes.
    std::optional<Cell> pen;
    for (auto cell = first; cell != first + next->width; ++cell) {
      if (!pen || pen->fg != cell->fg || pen->bg != cell->bg) {
        out += "\x1b[0;";
        AppendColour(out, cell->fg, false, depth_);
        out += ';';
        AppendColour(out, cell->bg, true, depth_);
        out += 'm';
        pen = *cell;
      }
      cp437::AppendUtf8(out, cell->character == 0 ? uint8_t{' '} : cell->character);
    }
  }
  // Restoring the cursor also brings back the colours saved with it, so the output for the main
  // screen goes on undisturbed.
  out += kRestoreCursor;
  known_ = true;
  // Keeps a copy, as the caller's cells may change or be gone by the next call.
  shown_ = next == nullptr ? std::nullopt : std::optional<BesideCells>(*next);
}

// 80 columns are 640 pixels with 8-dot characters and 720 with 9-dot ones.
int PixelWidth(const picture::Picture& picture) { return picture.columns * (picture.eight_dot_clock ? 8 : 9); }

BesidePixels PixelsBeside(const picture::Picture& picture, std::span<const uint8_t> glyphs, int width, int max_height) {
  BesidePixels beside;
  const int source_width = PixelWidth(picture);
  if (width <= 0 || max_height <= 0 || source_width == 0) return beside;
  raster::PictureStyle style;
  style.glyphs = glyphs;
  // A picture's own font replaces the glyphs passed in, and its height goes with it.
  if (picture.font) {
    style.glyphs = picture.font->glyphs;
    style.glyph_height = picture.font->height;
  }
  style.colours = raster::TextColours(picture.palette);
  style.character_width = picture.eight_dot_clock ? 8 : 9;
  style.bright_background = !picture.blinking;
  // Only the rows the height shows are drawn.
  const int64_t lines_shown = (int64_t{max_height} * source_width + width - 1) / width;
  // Rounded up to whole text rows. For 720 source pixels shown at width 360 and height 100, 200
  // lines are needed, which with 16-line glyphs makes 13 rows.
  const int rows = std::min<int>(picture::StoredRows(picture),
                                 static_cast<int>((lines_shown + style.glyph_height - 1) / style.glyph_height));
  // A copy is trimmed, since the caller's picture must stay as it is. Its own colours are cut
  // along with the cells, unless there are none.
  picture::Picture top = picture;
  top.cells.resize(size_t(rows) * picture.columns);
  if (!top.colours.empty()) top.colours.resize(top.cells.size());
  top.rows = rows;
  std::vector<uint8_t> source;
  source.reserve(size_t(source_width) * size_t(rows) * size_t(style.glyph_height) * 3);
  raster::DrawPictureRgb(top, style,
                         [&](std::span<const uint8_t> line) { source.insert(source.end(), line.begin(), line.end()); });
  const int source_height = static_cast<int>(source.size() / (size_t(source_width) * 3));
  if (source_height == 0) return beside;
  beside.width = width;
  beside.height = std::min<int>(max_height, static_cast<int>(int64_t{source_height} * width / source_width));
  // A flat picture can shrink to nothing: 16 lines of 720 pixels at width 40 give 640 / 720 = 0.
  if (beside.height == 0) return {};
  beside.rgb.resize(size_t(beside.width) * size_t(beside.height) * 3);
  // Each pixel the mean of the source pixels it covers; one at least, so a larger scale repeats them.
  const auto span_of = [](int at, int size, int source_size) {
    // Halving 720 to 360, pixel 5 covers source pixels 10 and 11. Doubling 640 to 1280, pixels 2
    // and 3 both take source pixel 1. The 64-bit product avoids overflow.
    const int from = static_cast<int>(int64_t{at} * source_size / size);
    return std::pair{from, std::max(from + 1, static_cast<int>(int64_t{at + 1} * source_size / size))};
  };
  // The column ranges are the same for each output row, so they are worked out once.
  std::vector<std::pair<int, int>> columns(size_t(beside.width));
  for (int x = 0; x < beside.width; ++x) columns[size_t(x)] = span_of(x, beside.width, source_width);
  std::vector<uint32_t> sums(size_t(beside.width) * 3);
  uint8_t* out = beside.rgb.data();
  for (int y = 0; y < beside.height; ++y) {
    // Rows are scaled as columns are.
    const auto [top_line, end_line] = span_of(y, beside.width, source_width);
    std::fill(sums.begin(), sums.end(), 0);
    for (int line = top_line; line < std::min(end_line, source_height); ++line) {
      const uint8_t* row = source.data() + size_t(line) * size_t(source_width) * 3;
      for (int x = 0; x < beside.width; ++x) {
        for (int from = columns[size_t(x)].first; from < columns[size_t(x)].second; ++from) {
          for (int k = 0; k < 3; ++k) sums[size_t(x) * 3 + size_t(k)] += row[size_t(from) * 3 + size_t(k)];
        }
      }
    }
    const int lines = std::max(1, std::min(end_line, source_height) - top_line);
    for (int x = 0; x < beside.width; ++x) {
      const uint32_t n = uint32_t(lines) * uint32_t(columns[size_t(x)].second - columns[size_t(x)].first);
      // Adding n / 2 rounds to the nearest value: a sum of 510 over 4 pixels gives 512 / 4 = 128,
      // where plain division would give 127.
      for (int k = 0; k < 3; ++k) *out++ = static_cast<uint8_t>((sums[size_t(x) * 3 + size_t(k)] + n / 2) / n);
    }
  }
  return beside;
}

}  // namespace display::terminal
