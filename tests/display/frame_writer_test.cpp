/*
 * Checks the terminal frame writer by feeding its bytes to a libvterm emulator and comparing the
 * emulated screen with the wanted frame, cell by cell, at three colour depths. The fixture keeps
 * one writer and its terminals in step: Show writes a frame, feeds the same bytes to the terminals
 * and compares, so the string it returns is the step from the previous frame to this one. Writer
 * and terminals must therefore see the same history, and anything fed behind the writer's back has
 * to be followed by Invalidate. The tests after the fixture's check the colour depth choice,
 * terminfo counts and nearest-colour functions directly.
 */
#include "display/frame_writer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "display/terminfo.hpp"
#include "platform/vga.hpp"
#include "text/cp437.hpp"

namespace display::terminal {
namespace {

// The sixteen text-mode colours, as the adapter shows them.
const std::array<colour::Rgb8, 16> kTextModePalette = [] {
  const platform::Vga vga;
  std::array<colour::Rgb8, 16> palette{};
  // The index is the DOS colour number, not the SGR one: blue is 1 here and 4 in SGR. Dac6To8 is
  // needed because frames hold 8-bit components.
  for (uint8_t i = 0; i < 16; ++i) palette[i] = colour::Dac6To8(vga.ColourOf(i));
  return palette;
}();

// A libvterm screen fed with the writer's output.
class Terminal {
 public:
  Terminal(int rows, int columns) : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    // Glyphs arrive as UTF-8; without this libvterm would take each byte of a sequence as a
    // character of its own.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Cursor visibility is not part of a screen cell, so it is caught here as the terminal
    // property changes. Returning 1 tells libvterm the change was handled.
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Terminal*>(user)->cursor_visible_ = value->boolean != 0;
      return 1;
    };
    // Set before the reset, so that properties the reset announces already reach this object.
    // libvterm keeps both pointers, so callbacks_ and this object must stay where they are.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  // Frees the screen too, which belongs to the VTerm.
  ~Terminal() { vterm_free(vt_); }
  // A copy would free vt_ twice and leave the callbacks pointing at the other object.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Every cell of the frame with its glyph, explicit colours and blink at its place, nothing outside the frame
  // (black there when it is surrounded), and the cursor where the frame puts it.
  testing::AssertionResult Shows(const Frame& frame, ColourDepth depth) const {
    std::string faults;
    int count = 0;
    const auto fault = [&](int row, int column, const std::string& what) {
      // Counts every fault but describes only the first five, so that a wholly wrong screen still
      // gives a readable message.
      if (++count <= 5) faults += " (" + std::to_string(row) + "," + std::to_string(column) + "): " + what;
    };
    // Walks the whole terminal, not just the frame, so that output spilling past the frame's edges
    // is found as well.
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        VTermScreenCell got;
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &got);
        // With top 7 and left 20, terminal cell (7,20) is frame cell (0,0); cells above or left of
        // the frame come out negative.
        const int frame_row = row - frame.top, frame_column = column - frame.left;
        if (frame_row < 0 || frame_row >= kRows || frame_column < 0 || frame_column >= kColumns) {
          // An erased cell holds 0 and a written blank holds a space; both count as empty.
          if (got.chars[0] != 0 && got.chars[0] != ' ') fault(row, column, "text outside the frame");
          // A surrounded frame needs an explicit black around it, while otherwise the terminal's
          // own default background must have been left or restored.
          if (frame.surrounded ? !Black(got.bg) : !VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) {
            fault(row, column, "background outside the frame");
          }
          continue;
        }
        const Cell& want = frame.cells[frame_row * kColumns + frame_column];
        // A second character in the cell would be a combining mark, which no CP437 glyph needs.
        if (got.chars[0] != cp437::ToUnicode(want.character) || got.chars[1] != 0) fault(row, column, "glyph");
        // At sixteen colours the expected foreground depends on the background as well, so the two
        // are worked out together rather than each from its own colour.
        if (depth == ColourDepth::k16) {
          if (!SameStandardColour(got.fg, Standard16(want.fg, want.bg))) fault(row, column, "foreground");
          if (!SameStandardColour(got.bg, Nearest16(want.bg))) fault(row, column, "background");
        } else {
          if (!SameColour(got.fg, want.fg, depth)) fault(row, column, "foreground");
          if (!SameColour(got.bg, want.bg, depth)) fault(row, column, "background");
        }
        if (got.attrs.blink != want.blink) fault(row, column, "blink");
        if (got.attrs.bold || got.attrs.underline || got.attrs.reverse || got.attrs.italic) {
          fault(row, column, "stray attribute");
        }
      }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    // The position is compared even when the cursor is hidden, so the writer has to move a hidden
    // cursor too.
    if (cursor.row != frame.top + frame.cursor_row || cursor.col != frame.left + frame.cursor_column) {
      fault(cursor.row, cursor.col, "cursor position");
    }
    if (cursor_visible_ != frame.cursor_visible) fault(cursor.row, cursor.col, "cursor visibility");
    if (count == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " faults in " << rows_ << "x" << columns_ << ":" << faults;
  }

 private:
  // Takes the colour by value because the conversion to RGB overwrites its argument. A default
  // background fails even if the terminal happens to show it as black.
  bool Black(VTermColor colour) const {
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return false;
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return colour.rgb.red == 0 && colour.rgb.green == 0 && colour.rgb.blue == 0;
  }

  static bool SameColour(const VTermColor& got, colour::Rgb8 want, ColourDepth depth) {
    // The default marks are flags beside the colour's type and value, so a default colour could
    // otherwise pass by having the right numbers.
    if (VTERM_COLOR_IS_DEFAULT_FG(&got) || VTERM_COLOR_IS_DEFAULT_BG(&got)) return false;
    // The colour must also have been sent in the form the depth calls for: a palette index at 256
    // colours, direct RGB at true colour.
    if (depth == ColourDepth::k256) return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == Nearest256(want);
    return VTERM_COLOR_IS_RGB(&got) && colour::Rgb8{got.rgb.red, got.rgb.green, got.rgb.blue} == want;
  }

  // The foreground's standard colour: its nearest, or the next nearest where that is the background's and the
  // two colours differ.
  static uint8_t Standard16(colour::Rgb8 fg, colour::Rgb8 bg) {
    const uint8_t nearest = Nearest16(fg), under = Nearest16(bg);
    // For example 0xF0F0F0 on pure white: both are nearest to 15, so the text is expected in 7.
    // Equal colours stay equal, which keeps a solid cell solid.
    return nearest == under && fg != bg ? Nearest16Apart(fg, under) : nearest;
  }

  static bool SameStandardColour(const VTermColor& got, uint8_t want) {
    return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == want;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
};

// The writer's output fed to a terminal exactly the frame's size and to a larger one.
class FrameWriterTest : public testing::TestWithParam<ColourDepth> {
 protected:
  // Writes the frame, checks both terminals show it, and returns the bytes.
  std::string Show(const Frame& frame) {
    std::string out;
    writer_.Write(frame, out);
    // The same bytes go to both sizes, so a sequence that works only because the screen ends at
    // the frame's edge shows up on the larger one.
    for (Terminal* terminal : terminals_) {
      terminal->Feed(out);
      EXPECT_TRUE(terminal->Shows(frame, GetParam()));
    }
    return out;
  }

  // Leaves stray text, colours and attributes on the terminals, then tells the writer.
  void Scribble() {
    for (Terminal* terminal : terminals_) {
      // Leaves bold, underline, reverse and both colours switched on. The second text lands
      // outside the frame on the 30x100 terminal; on the exact one its position is clamped to the
      // last cell.
      terminal->Feed("\x1b[1;4;7;38;5;200;48;2;9;9;9m\x1b[3;70Hstray text\x1b[28;90Hbelow\x1b[?25h");
    }
    // Without this the writer would compare with a screen that no longer exists and leave the
    // stray text standing.
    writer_.Invalidate();
  }

  FrameWriter writer_{GetParam()};
  Terminal exact_{kRows, kColumns};
  Terminal larger_{30, 100};
  // The terminals Show feeds and checks; RandomWalk replaces them with one of its own.
  std::vector<Terminal*> terminals_{&exact_, &larger_};
};

Frame Uniform(uint8_t character, colour::Rgb8 fg, colour::Rgb8 bg) {
  Frame frame{};
  frame.cells.fill(Cell{character, fg, bg, false});
  return frame;
}

// Half the characters are shades and blocks, the rest any code. A quarter of the colours are
// arbitrary and the others come from the sixteen, so that equal neighbours and colours without an
// exact palette entry both turn up.
Cell RandomCell(std::mt19937& rng) {
  static constexpr std::array<uint8_t, 6> kShades = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF};
  const auto below = [&](unsigned n) { return static_cast<int>(rng() % n); };
  const uint8_t character = below(2) == 0 ? kShades[below(6)] : static_cast<uint8_t>(below(256));
  const auto colour = [&] {
    const auto component = [&] { return static_cast<uint8_t>(rng()); };
    if (below(4) == 0) return colour::Rgb8{component(), component(), component()};
    return kTextModePalette[below(16)];
  };
  // Braces evaluate left to right, so a seed gives the same cell each time; function arguments
  // would not promise that order.
  return Cell{character, colour(), colour(), below(8) == 0};
}

Frame RandomFrame(std::mt19937& rng) {
  Frame frame{};
  for (Cell& cell : frame.cells) cell = RandomCell(rng);
  return frame;
}

// The frame moved by `shift` rows (up when positive) within rows [top, bottom], exposed rows filled by `fill`.
template <typename Fill>
Frame Shifted(const Frame& frame, int shift, int top, int bottom, Fill fill) {
  // Starts from a copy, so rows outside the band and the cursor and placement stay as they were.
  // Cells are read from `frame`, not `next`, so no row is read after being overwritten.
  Frame next = frame;
  for (int row = top; row <= bottom; ++row) {
    // With shift 1 over rows 0 to 24, row 0 takes row 1 and row 24 would take row 25, so it is
    // filled. With shift -3, rows 0 to 2 are filled.
    const int from = row + shift;
    for (int column = 0; column < kColumns; ++column) {
      next.cells[row * kColumns + column] =
          from >= top && from <= bottom ? frame.cells[from * kColumns + column] : fill(row, column);
    }
  }
  return next;
}

TEST_P(FrameWriterTest, FullRepaintShowsEveryGlyphWithoutControlCodes) {
  Frame frame{};
  // The 2000 cells run through all 256 codes several times, and each foreground meets each
  // background, equal pairs included.
  for (int i = 0; i < kColumns * kRows; ++i) {
    frame.cells[i] =
        Cell{static_cast<uint8_t>(i), kTextModePalette[i % 16], kTextModePalette[(i / 16 + 3) % 16], i % 7 == 0};
  }
  frame.cursor_row = 24;
  frame.cursor_column = 79;
  // The second round sends the same frame over scribbled terminals, so it must be painted in full
  // again rather than skipped as unchanged.
  for (int round = 0; round < 2; ++round) {
    const std::string out = Show(frame);
    for (const char c : out) {
      // UTF-8 bytes of 0x80 and up are negative where char is signed, and would fail the
      // comparison with 0x20. Codes below 0x20 and 0x7F are glyphs in CP437 and must have been
      // sent as Unicode.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || byte == 0x1B || byte == '\r' || byte == '\n') << int(byte);
      EXPECT_NE(byte, 0x7F);
    }
    Scribble();
  }
}

TEST_P(FrameWriterTest, PenIsTrackedAcrossTheFrame) {
  // Black on black still names its colours: the terminal's defaults are never relied on.
  const Frame frame = Uniform(0xDB, colour::Rgb8{0, 0, 0}, colour::Rgb8{0, 0, 0});
  const std::string out = Show(frame);
  size_t sgr_count = 0;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    // Parameters are digits, semicolons and a question mark, so the first letter found ends the
    // sequence. A new kind of sequence needs its final letter in this set, or the search runs on
    // into later output.
    const size_t end = out.find_first_of("ABCDHJSTmrhl", at + 2);
    ASSERT_NE(end, std::string::npos);
    if (out[end] == 'm') ++sgr_count;
  }
  EXPECT_EQ(sgr_count, 2u) << "one reset, one colour change";
  EXPECT_EQ(Show(frame), "") << "an equal frame sends nothing";
}

TEST_P(FrameWriterTest, SmallChangesSendOnlyTheirCells) {
  std::mt19937 rng(7);
  const Frame art = RandomFrame(rng);
  Show(art);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // row, column
    // One limit for all three depths, so it has to hold for the longest colour sequences, those of
    // true colour.
    size_t max_bytes;
  };
  const std::vector<Case> cases = {
      {"one cell", {{12, 40}}, 60},
      {"end of one row and start of the next", {{5, 79}, {6, 0}}, 100},
      {"last cell of the frame", {{24, 79}}, 60},
      {"cells with a short gap", {{3, 10}, {3, 12}, {3, 14}}, 150},
      {"cells far apart on a row", {{20, 2}, {20, 70}}, 110},
  };
  // Changes pile up from case to case, since the writer compares with the last frame shown and not
  // with `art`.
  Frame frame = art;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [row, column] : c.cells) {
      Cell& cell = frame.cells[row * kColumns + column];
      // Wraps from 255 to 0, so the cell differs from what is on screen whatever its old character
      // was.
      cell.character = static_cast<uint8_t>(cell.character + 1);
      cell.fg = colour::Rgb8{cell.bg.g, cell.fg.b, 77};
    }
    EXPECT_LE(Show(frame).size(), c.max_bytes);
  }
  // The pen still has the colours of the last cell written.
  frame.cells[20 * kColumns + 70].character = 'x';
  // Row 20, column 70 is 21;71 counted from one, and the final sequence takes the cursor back to
  // the frame's 0,0. No colour is sent only because the last case ended on this very cell, so a
  // case added after it would break this.
  EXPECT_EQ(Show(frame), "\x1b[21;71Hx\x1b[H");
}

TEST_P(FrameWriterTest, CursorShownAndHiddenOnlyOnChange) {
  Frame frame = Uniform('.', colour::Rgb8{170, 170, 170}, colour::Rgb8{0, 0, 170});
  frame.cursor_visible = true;
  frame.cursor_row = 3;
  frame.cursor_column = 5;
  EXPECT_NE(Show(frame).find("\x1b[?25h"), std::string::npos);
  frame.cursor_column = 6;
  // The dot in column 5 has the pen's colours, so printing it again moves to column 6 in one byte,
  // where ESC [ C takes three.
  EXPECT_EQ(Show(frame), ".") << "rewriting the cell is shorter than a cursor move";
  frame.cursor_row = 10;
  frame.cursor_column = 0;
  // Row 10 is 11 counted from one; column 1 is the default and is left out.
  EXPECT_EQ(Show(frame), "\x1b[11H");
  frame.cursor_visible = false;
  EXPECT_EQ(Show(frame), "\x1b[?25l");
  frame.cursor_row = 0;
  // The cursor is still hidden here, yet its move is sent, as Shows expects.
  EXPECT_EQ(Show(frame), "\x1b[H");
}

TEST_P(FrameWriterTest, ShiftedFramesScroll) {
  std::mt19937 rng(11);
  const auto random_cell = [&](int, int) { return RandomCell(rng); };
  const Cell blank{' ', colour::Rgb8{170, 170, 170}, colour::Rgb8{0, 0, 0}, false};
  const auto blank_cell = [&](int, int) { return blank; };
  struct Case {
    const char* name;
    int shift, top, bottom;
    bool blank_fill;
    const char* command;
  };
  // Each command sets the scrolling region, scrolls up with S or down with T, and resets the
  // region. Rows count from one, so 1 to 23 become 2;24, and a distance of one is left out.
  for (const Case c : {
           Case{"up one", 1, 0, 24, false, "\x1b[1;25r\x1b[S\x1b[r"},
           Case{"down three", -3, 0, 24, false, "\x1b[1;25r\x1b[3T\x1b[r"},
           Case{"up 24", 24, 0, 24, false, "\x1b[1;25r\x1b[24S\x1b[r"},
           Case{"down 24", -24, 0, 24, false, "\x1b[1;25r\x1b[24T\x1b[r"},
           Case{"above a status row", 2, 0, 23, false, "\x1b[1;24r\x1b[2S\x1b[r"},
           Case{"between title and status rows", -1, 1, 23, false, "\x1b[2;24r\x1b[T\x1b[r"},
           // The exposed row equals what was there before, but scrolling blanked it.
           Case{"blank rows in", 1, 0, 24, true, "\x1b[1;25r\x1b[S\x1b[r"},
       }) {
    SCOPED_TRACE(c.name);
    Frame before = RandomFrame(rng);
    if (c.blank_fill) {
      for (int column = 0; column < kColumns; ++column) before.cells[24 * kColumns + column] = blank;
    }
    Show(before);
    const Frame after = c.blank_fill ? Shifted(before, c.shift, c.top, c.bottom, blank_cell)
                                     : Shifted(before, c.shift, c.top, c.bottom, random_cell);
    std::string repaint;
    // A new writer knows no earlier frame, so this is the cost of a full repaint to measure the
    // scroll against.
    FrameWriter(GetParam()).Write(after, repaint);
    const std::string out = Show(after);
    EXPECT_NE(out.find(c.command), std::string::npos);
    // Not much more than the exposed rows' share of a full repaint.
    const size_t exposed_rows = static_cast<size_t>(std::abs(c.shift));
    // A shift of 1 may cost 2/25 of a repaint plus 60 bytes; a shift of 24 may cost 25/25 plus 60,
    // so there only the command checked above shows that it scrolled. Multiplying before dividing
    // keeps the fraction from rounding to 0.
    EXPECT_LT(out.size(), repaint.size() * (exposed_rows + 1) / kRows + 60);
  }
}

// Frames at the terminal's corner, and centred in a larger terminal on black.
struct Placement {
  // Offsets in cells, counted from zero, from the terminal's top left corner to the frame's.
  int left, top;
  bool surrounded;
};

// Runs 300 random steps for each placement, one writer carrying its state through, to reach
// sequences of changes the single-purpose tests do not. The fixed seed makes a failing step
// repeatable.
TEST_P(FrameWriterTest, RandomWalk) {
  // The surrounded placement has to come last: terminals_ then points at a terminal that lives for
  // one pass of the loop only.
  for (const Placement placement : {Placement{0, 0, false}, Placement{20, 7, true}}) {
    SCOPED_TRACE(placement.left);
    // Centring 80x25 in 120x40 leaves 20 columns on the left and 7 rows above, the half row being
    // dropped.
    Terminal centred(40, 120);
    if (placement.surrounded) terminals_ = {&centred};
    // The second pass moves to a new terminal, which shows nothing of what the writer last drew.
    writer_.Invalidate();
    std::mt19937 rng(2024);
    const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Frame frame = RandomFrame(rng);
    frame.left = placement.left;
    frame.top = placement.top;
    frame.surrounded = placement.surrounded;
    Show(frame);
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      Frame next = frame;
      const int kind = below(8);
      const auto random_cell = [&](int, int) { return RandomCell(rng); };
      switch (kind) {
        case 0:
          for (int n = 1 + below(8); n > 0; --n) next.cells[below(kColumns * kRows)] = RandomCell(rng);
          break;
        case 1: {
          // From 1 to 24 rows either way, never 0, so at least one of the 25 rows survives the
          // scroll.
          const int shift = (1 + below(24)) * (below(2) == 0 ? 1 : -1);
          next = Shifted(frame, shift, 0, kRows - 1, random_cell);
          // Sometimes the scroll comes with a change elsewhere.
          if (below(2) == 0) next.cells[below(kColumns * kRows)] = RandomCell(rng);
          break;
        }
        case 2: {
          // The top is row 0 to 2 and the bottom 22 to 24, and the shift is at most their
          // difference, so a row of the band always remains.
          const int top = below(3), bottom = kRows - 1 - below(3);
          const int shift = (1 + below(bottom - top)) * (below(2) == 0 ? 1 : -1);
          next = Shifted(frame, shift, top, bottom, random_cell);
          break;
        }
        case 3:
          // Darkens the whole frame to three quarters, as one step of a fade. The division rounds
          // down, so 1 becomes 0 and repeated fades reach black.
          for (Cell& cell : next.cells) {
            for (colour::Rgb8* rgb : {&cell.fg, &cell.bg}) {
              *rgb = colour::Rgb8{static_cast<uint8_t>(rgb->r * 3 / 4), static_cast<uint8_t>(rgb->g * 3 / 4),
                                  static_cast<uint8_t>(rgb->b * 3 / 4)};
            }
          }
          break;
        case 4:
          next.cursor_row = below(kRows);
          next.cursor_column = below(kColumns);
          next.cursor_visible = below(2) == 0;
          break;
        case 5: break;
        // The frame itself stays the same, but the terminals no longer show it, so this step must
        // send output.
        case 6: Scribble(); break;
        case 7: {
          const int row = below(kRows);
          for (int column = below(kColumns); column < kColumns; ++column) {
            next.cells[row * kColumns + column].blink = below(2) == 0;
          }
          break;
        }
      }
      const std::string out = Show(next);
      // Tests equality rather than the kind of step, because a random cursor or blink change can
      // also come out equal to the frame before.
      if (next == frame && kind != 6) {
        EXPECT_EQ(out, "");
      }
      frame = next;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, FrameWriterTest,
                         testing::Values(ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16),
                         [](const testing::TestParamInfo<ColourDepth>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names.
                           return param.param == ColourDepth::kTrueColour ? "TrueColour"
                                  : param.param == ColourDepth::k256      ? "Palette256"
                                                                          : "Standard16";
                         });

TEST(ColourDepth, FromEnvironment) {
  struct Case {
    std::string_view term, colorterm;
    ColourDepth depth;
  };
  // A colorterm of truecolor, in either case, or 24bit decides by itself, and another value such
  // as "yes" is ignored. After that the terminal's name counts, and an empty one gives 256
  // colours.
  for (const Case c : {
           Case{"xterm-256color", "truecolor", ColourDepth::kTrueColour},
           Case{"xterm-256color", "24bit", ColourDepth::kTrueColour},
           Case{"tmux-256color", "TrueColor", ColourDepth::kTrueColour},
           Case{"xterm-256color", "", ColourDepth::k256},
           Case{"screen-256color", "", ColourDepth::k256},
           Case{"xterm-256color", "yes", ColourDepth::k256},
           Case{"xterm-direct", "", ColourDepth::kTrueColour},
           Case{"xterm-kitty", "", ColourDepth::kTrueColour},
           Case{"foot", "", ColourDepth::kTrueColour},
           Case{"", "", ColourDepth::k256},
       }) {
    EXPECT_EQ(ColourDepthFor(c.term, c.colorterm), c.depth) << c.term << " / " << c.colorterm;
  }
}

TEST(ColourDepth, FromTerminfo) {
  struct Case {
    std::string_view term, colorterm;
    std::optional<int> colours;
    ColourDepth depth;
  };
  // The same two settings still come before the count: xterm-kitty is true colour despite its 256.
  // Otherwise a count below 256 gives sixteen colours, so 88 does too, as does -1, while no count
  // at all gives 256.
  for (const Case c : {
           Case{"xterm", "truecolor", 8, ColourDepth::kTrueColour},
           Case{"linux", "24bit", 8, ColourDepth::kTrueColour},
           Case{"xterm-kitty", "", 256, ColourDepth::kTrueColour},
           Case{"xterm-direct", "", 16777216, ColourDepth::kTrueColour},
           Case{"mystery-direct", "", 16777216, ColourDepth::kTrueColour},
           Case{"xterm-256color", "", 256, ColourDepth::k256},
           Case{"tmux-256color", "yes", 256, ColourDepth::k256},
           Case{"xterm", "", 8, ColourDepth::k16},
           Case{"linux", "", 8, ColourDepth::k16},
           Case{"xterm-16color", "", 16, ColourDepth::k16},
           Case{"rxvt-88color", "", 88, ColourDepth::k16},
           Case{"vt100", "", -1, ColourDepth::k16},
           Case{"unknown", "", std::nullopt, ColourDepth::k256},
       }) {
    // Prints a missing count as -100, to tell it from the -1 of a real case.
    EXPECT_EQ(ColourDepthFor(c.term, c.colorterm, c.colours), c.depth)
        << c.term << " / " << c.colorterm << " / " << c.colours.value_or(-100);
  }
}

TEST(Terminfo, ColourCounts) {
  // The counts come from the system's terminfo database, so without this entry there is nothing to
  // compare with.
  if (!TerminfoColours("xterm-256color")) GTEST_SKIP() << "no terminfo entry for xterm-256color on this system";
  EXPECT_EQ(TerminfoColours("xterm-256color"), 256);
  EXPECT_EQ(TerminfoColours("xterm"), 8);
  EXPECT_EQ(TerminfoColours("no-such-terminal-anywhere"), std::nullopt);
}

TEST(Nearest16, TextModeColoursAndReadableForegrounds) {
  // The text-mode palette in DOS order lands on its own SGR numbers, bright white on bright white included.
  const std::array<int, 16> sgr = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // DOS numbers have blue as bit 0 and red as bit 2, SGR the other way round, so 1 maps to 4, 3 to
  // 6, and 2 stays 2.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Nearest16(kTextModePalette[i]), sgr[i]) << i;
  EXPECT_EQ(Nearest16({0xF0, 0xF0, 0xF0}), 15);
  EXPECT_EQ(Nearest16({0x20, 0x20, 0x20}), 0);
  // The nearest number, 15, is ruled out by the second argument, which leaves the light grey.
  EXPECT_EQ(Nearest16Apart({0xF0, 0xF0, 0xF0}, 15), 7);
  EXPECT_EQ(Nearest16Apart({0x20, 0x20, 0x20}, 0), 8);
}

TEST(Nearest256, ReferenceColours) {
  struct Case {
    colour::Rgb8 colour;
    int entry;
  };
  // The cube is 16 + 36r + 6g + b over levels 0 to 5: (0,95,135) has levels 0, 1, 2 and gives 24.
  // The grey ramp starts at 232 with 8 and rises by 10, so 128 is 244. (3,3,3) is nearer to the
  // cube's black than to 8, hence 16.
  for (const Case c : {
           Case{{0, 0, 0}, 16},
           Case{{255, 255, 255}, 231},
           Case{{255, 0, 0}, 196},
           Case{{0, 95, 135}, 24},
           Case{{128, 128, 128}, 244},
           Case{{8, 8, 8}, 232},
           Case{{238, 238, 238}, 255},
           Case{{95, 95, 95}, 59},
           Case{{3, 3, 3}, 16},
           Case{{250, 250, 250}, 231},
       }) {
    EXPECT_EQ(Nearest256(c.colour), c.entry) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
  }
  // The text-mode palette lands on its cube and ramp counterparts: brown stays brown, the greys stay grey.
  const std::array<int, 16> text_mode = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Nearest256(kTextModePalette[i]), text_mode[i]) << i;
}

TEST(Nearest256, NoEntryIsCloser) {
  // Gives the RGB of a palette entry, for 16 to 255 only. Entry 130 is 114 into the cube, so
  // levels 3, 1, 0 and the colour (175,95,0).
  const auto entry = [](int n) {
    static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
    if (n >= 232) return std::array<int, 3>{8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
    return std::array<int, 3>{kLevels[(n - 16) / 36], kLevels[(n - 16) / 6 % 6], kLevels[(n - 16) % 6]};
  };
  const auto distance = [&](colour::Rgb8 c, int n) {
    const auto e = entry(n);
    return (c.r - e[0]) * (c.r - e[0]) + (c.g - e[1]) * (c.g - e[1]) + (c.b - e[2]) * (c.b - e[2]);
  };
  // The uneven strides sample about 46,000 colours at differing offsets from the cube levels, as
  // trying all 16 million against 240 entries would take far too long.
  for (int r = 0; r < 256; r += 7) {
    for (int g = 0; g < 256; g += 11) {
      for (int b = 0; b < 256; b += 5) {
        const colour::Rgb8 c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        const int chosen = Nearest256(c);
        // An assertion that stops the test, because a lower number would make `entry` index its
        // table with a negative value.
        ASSERT_GE(chosen, 16);
        int best = distance(c, 16);
        for (int n = 17; n < 256; ++n) best = std::min(best, distance(c, n));
        // Compares distances, not entry numbers, since two entries can be equally near and either
        // is then right.
        ASSERT_EQ(distance(c, chosen), best) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace display::terminal
