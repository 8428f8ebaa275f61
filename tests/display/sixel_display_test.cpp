// Sixel images made of pixel frames, read back through a model of a terminal that draws them and compared
// with the rasteriser's own screen; the terminal's word that it draws them; blinking in the pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/pixel_frame.hpp"
#include "display/pixel_writer.hpp"
#include "display/sixel_graphics.hpp"
#include "display/sixel_writer.hpp"
#include "display/terminal_input.hpp"
#include "display/terminal_state.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "scrolled_vga.hpp"
#include "support/kitty_model.hpp"
#include "support/sixel_model.hpp"

namespace display::terminal {
namespace {

// A channel as it comes back from sixel's percent.
uint8_t ThroughPercent(uint8_t v) { return sixel::FromPercent(sixel::Percent(v)); }

// The rasteriser's screen scaled by the layout's whole factor, with its rows stretched as the layout says,
// where it puts it on a black terminal, in the colours sixel can carry.
std::vector<uint8_t> Expected(const platform::Vga& vga, const PixelLayout& layout, raster::BlinkPhase phase = {}) {
  // The pixels are palette indices, one byte each, and turn into colours only below, so both blink
  // phases can be drawn from the same Vga.
  const raster::Image image = raster::DrawScreen(vga, phase);
  const int width = layout.columns * layout.cell_width, height = layout.rows * layout.cell_height;
  // Filled with zeros, so whatever the screen does not cover is expected to be black; a stray
  // pixel in the border fails the comparison too.
  std::vector<uint8_t> canvas(size_t(width) * size_t(height) * 3, 0);
  for (int y = 0; y < layout.row_height * 25; ++y) {
    const int within = y % layout.row_height;
    const int scan = y / layout.row_height * 16 + std::min((2 * within + 1) * 16 / (2 * layout.row_height), 15);
    for (int x = 0; x < image.width * layout.scale; ++x) {
      const colour::Rgb8 c = image.palette[image.pixels[size_t(scan) * size_t(image.width) + size_t(x / layout.scale)]];
      uint8_t* to = &canvas[(size_t(layout.origin_y + y) * size_t(width) + size_t(layout.origin_x + x)) * 3];
      // Both sides of the comparison must have gone through the percent rounding, or colours that
      // sixel cannot carry exactly would count as differences.
      to[0] = ThroughPercent(c.r);
      to[1] = ThroughPercent(c.g);
      to[2] = ThroughPercent(c.b);
    }
  }
  return canvas;
}

// Returns an empty string when the pictures agree, so that a failed EXPECT_EQ against "" prints
// the place. The width is in pixels of three bytes: at width 999, byte 3000 is pixel 1000, which
// is x 1, y 1.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t pixel = i / 3;
      return "first difference at x " + std::to_string(pixel % size_t(width)) + ", y " +
             std::to_string(pixel / size_t(width));
    }
  }
  return "";
}

// One terminal as the display sees it: rows makes frames, writer turns them into bytes, and model
// draws those bytes. All three keep their state from one Show to the next, which is what lets a
// test measure how little a small change sends. The sizes given must be ones LayoutFor has a
// layout for.
struct SixelTerminal {
  PixelLayout layout;
  PixelRows rows;
  SixelWriter writer;
  test_support::SixelModel model;

  SixelTerminal(int columns, int rows_, int cell_width, int cell_height, Stretch stretch = {}, int registers = 256)
      : layout(*LayoutFor(columns, rows_, cell_width, cell_height, 9, stretch)),
        writer(registers),
        model(columns * cell_width, rows_ * cell_height, cell_width, cell_height) {}

  // Returns just this frame's bytes, while the model goes on drawing over what earlier frames
  // left.
  std::string Show(const platform::Vga& vga) {
    std::string out;
    writer.Write(rows.Frame(vga, platform::ColourPlane{}, layout), out);
    model.Feed(out);
    return out;
  }
  // A parse error is reported ahead of any pixel difference, as it is the likelier cause of one.
  // The picture is compared in the default blink phase.
  std::string Check(const platform::Vga& vga) const {
    if (!model.Errors().empty()) return model.Errors().front();
    return FirstDifference(model.Picture(), Expected(vga, layout), layout.columns * layout.cell_width);
  }
};

// The cell rows the images of `out` cover, as their raster attributes say.
int CellRowsSent(const std::string& out, int cell_height) {
  int rows = 0;
  // The text searched for is six characters long, so the image's width starts at `at + 6` and its
  // height after the next semicolon. For `q"1;1;999;36` and cells 18 high the height is 36 and two
  // rows are added; atoi stops at the first byte that is no digit.
  for (size_t at = out.find("q\"1;1;"); at != std::string::npos; at = out.find("q\"1;1;", at + 1)) {
    const size_t height = out.find(';', at + 6) + 1;
    rows += std::atoi(out.c_str() + height) / cell_height;
  }
  return rows;
}

// The cases vary the cell's shape, the room around the screen and the stretch. 170 by 50 cells of
// 9 by 18 make 1530 by 900 pixels, room for a 720 by 400 screen doubled both ways.
TEST(SixelWriter, EveryFrameIsTheRasterisersScreenAndAStillOneSendsNothing) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    Stretch stretch;
  };
  for (const Case& c : {Case{111, 38, 9, 18, {}}, Case{170, 50, 9, 18, {}}, Case{90, 30, 10, 17, {}},
                        Case{130, 40, 6, 13, {}}, Case{111, 38, 9, 18, {27, 20}}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x"
                                    << c.cell_height << ", stretch " << c.stretch.num << "/" << c.stretch.den);
    SixelTerminal terminal(c.columns, c.rows, c.cell_width, c.cell_height, c.stretch);
    platform::Vga vga = TestVga();
    terminal.Show(vga);
    EXPECT_EQ(terminal.Check(vga), "");
    // A scan line at a time through a row and a bit: every step the whole picture moves.
    for (int line = 1; line <= 20; ++line) {
      ScrollTo(vga, line / 16, line % 16);
      terminal.Show(vga);
      // (A stretched screen's rows move by whole output lines, not as the adapter's own scroll stretched.)
      if (c.stretch == Stretch{} && (line % 16 <= 1 || line % 16 == 7)) {
        EXPECT_EQ(terminal.Check(vga), "") << line;
      }
    }
    EXPECT_EQ(terminal.Show(vga), "");
  }
}

TEST(SixelWriter, AChangedRowSendsOnlyTheCellRowsItCovers) {
  SixelTerminal terminal(111, 38, 9, 18);
  platform::Vga vga = TestVga();
  const std::string whole = terminal.Show(vga);
  // The first frame covers every cell row from the top of the terminal to the last one the 400
  // lines touch, hence the rounding up: an origin_y of 142 would give 559 / 18 = 31.
  EXPECT_EQ(CellRowsSent(whole, 18), (terminal.layout.origin_y + 400 + 17) / 18);
  // A bar's colour under an "A" on row 5: its 16 lines lie in one or two rows of cells.
  vga.TextMemory()[5 * 160 + 20 * 2] = 'A';
  // Shown before the colour changes, so that the next frame differs by the attribute alone.
  terminal.Show(vga);
  // Flips the three background bits and leaves the letter's colour: row 5 holds 56h from TestVga,
  // which becomes 26h.
  vga.TextMemory()[5 * 160 + 20 * 2 + 1] ^= 0x70;
  const std::string bar = terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
  EXPECT_EQ(CellRowsSent(bar, 18), 2);
  EXPECT_LT(bar.size() * 5, whole.size());
  // Two rows apart: two images.
  vga.TextMemory()[5 * 160 + 20 * 2 + 1] ^= 0x70;
  vga.TextMemory()[9 * 160 + 20 * 2 + 1] ^= 0x70;
  const std::string two = terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
  EXPECT_EQ(CellRowsSent(two, 18), 4);
  // One image each for the whole screen, the letter and the bar, and two for the last frame.
  EXPECT_EQ(terminal.model.Images(), 5);
}

TEST(SixelWriter, ClearLeavesNoImageAndTheNextFrameBringsItAllBack) {
  SixelTerminal terminal(111, 38, 9, 18);
  platform::Vga vga = TestVga();
  terminal.Show(vga);
  std::string out;
  terminal.writer.Clear(out);
  terminal.model.Feed(out);
  EXPECT_FALSE(terminal.model.AnyShown());
  // The same frame as before: the writer must have forgotten what it sent, or an unchanged screen
  // would bring nothing back.
  terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
  // Printed text erases the pixels beneath it; an unknown terminal is drawn anew.
  terminal.model.Feed("\x1b[10;20Hsome text");
  // The text went straight to the model, so the writer cannot know of the hole; without this call
  // it would send nothing for the unchanged frame.
  terminal.writer.Invalidate();
  terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
}

TEST(SixelWriter, FewerRegistersThanTheColoursSeenStartThemAfreshAndTheScreenIsRight) {
  // 16 registers: a palette of 16 other colours (a fade's step) takes them all anew.
  SixelTerminal terminal(111, 38, 9, 18, {}, 16);
  platform::Vga vga = TestVga();
  terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
  // A palette register of the attribute controller holds six bits, so these 64 entries include
  // whichever 16 the screen's colours use.
  for (uint8_t i = 0; i < 64; ++i) {
    const colour::Rgb6 e = vga.dac.Entry(i);
    vga.dac.SetEntry(i, {static_cast<uint8_t>(e.r / 2), static_cast<uint8_t>(e.g / 2), static_cast<uint8_t>(e.b / 2)});
  }
  const std::string faded = terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
  // Sixteen registers are numbered 0 to 15; the search would also catch 160 to 169.
  EXPECT_EQ(faded.find("#16"), std::string::npos);
}

TEST(SixelDetection, DeviceAttributesSayWhetherSixelIsDrawnAndXtsmgraphicsHowMuch) {
  struct Case {
    std::string_view bytes;
    InputEvent::Type type;
    bool ok;
    uint32_t id, width, height;
  };
  // In the replies ending in c, a parameter of exactly 4 means sixel: 64 and 44 must not match. In
  // those ending in S come the item, a status where 0 is success, and the values: item 1 puts the
  // register count in width, item 2 the largest size in width and height.
  const Case cases[] = {
      {"\x1b[?63;1;2;4;6;9;15;16;22;28c", InputEvent::Type::kDeviceAttributesReply, true, 0, 0, 0},
      {"\x1b[?62;1;2;6;7;8;9;15;18;21;22c", InputEvent::Type::kDeviceAttributesReply, false, 0, 0, 0},
      {"\x1b[?64;44c", InputEvent::Type::kDeviceAttributesReply, false, 0, 0, 0},
      {"\x1b[?4c", InputEvent::Type::kDeviceAttributesReply, true, 0, 0, 0},
      {"\x1b[?1;0;256S", InputEvent::Type::kGraphicsAttributesReply, true, 1, 256, 0},
      {"\x1b[?2;0;780;520S", InputEvent::Type::kGraphicsAttributesReply, true, 2, 780, 520},
      {"\x1b[?2;3;0S", InputEvent::Type::kGraphicsAttributesReply, false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    // The Esc is dropped so that the trace does not send a control sequence to whoever reads the
    // log.
    SCOPED_TRACE(std::string(c.bytes.substr(1)));
    InputDecoder decoder;
    std::vector<InputEvent> out;
    decoder.Feed(c.bytes, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, c.type);
    EXPECT_EQ(out[0].ok, c.ok);
    EXPECT_EQ(out[0].id, c.id);
    EXPECT_EQ(out[0].width, c.width);
    EXPECT_EQ(out[0].height, c.height);
  }
}

TEST(SixelRestore, TheImagesAreErasedOnTheAlternateScreenBeforeItIsLeft) {
  const std::string bytes(MakeRestoreBytes(true, false, false, 0, true).View());
  const size_t erase = bytes.find("\x1b[2J"), leave = bytes.find("\x1b[?1049l");
  ASSERT_NE(erase, std::string::npos);
  // The other way round, the erase would wipe the user's main screen instead of the alternate one.
  EXPECT_LT(erase, leave);
  EXPECT_EQ(std::string(MakeRestoreBytes(true, false, false, 0, false).View()).find("\x1b[2J"), std::string::npos);
}

// A screen of blinking cells among still ones, the adapter blinking them.
platform::Vga BlinkingVga() {
  platform::Vga vga = TestVga();
  // Bit 7 of the attribute means blinking while the adapter has blinking on, and a bright
  // background otherwise; the end of the next test relies on both readings.
  for (int column = 0; column < 80; ++column) vga.TextMemory()[7 * 160 + column * 2 + 1] |= 0x80;
  vga.cursor.shape = 0x2000;
  return vga;
}

TEST(PixelBlink, BothPhasesAreTheRasterisersAndFlippingBackSendsNoUpload) {
  platform::Vga vga = BlinkingVga();
  ASSERT_TRUE(vga.attributes.BlinkEnabled());
  // 80 by 25 cells of 9 by 16 are exactly 720 by 400, so the model's picture can be held against
  // the rasteriser's image with no scaling or border.
  const PixelLayout layout = *LayoutFor(80, 25, 9, 16, 9, {});
  PixelRows rows;
  PixelWriter writer(ColourDepth::kTrueColour, 1000, 32 << 20);
  test_support::KittyModel model(9, 16);
  const auto show = [&](bool lit) {
    std::string out;
    writer.Write(rows.Frame(vga, platform::ColourPlane{}, layout, lit), out);
    model.Feed(out);
  };
  const auto picture = [&](raster::BlinkPhase phase) {
    const raster::Image image = raster::DrawScreen(vga, phase);
    std::vector<uint8_t> rgb;
    for (const uint8_t p : image.pixels)
      rgb.insert(rgb.end(), {image.palette[p].r, image.palette[p].g, image.palette[p].b});
    return rgb;
  };
  const std::vector<uint8_t> lit = picture({true, true}), hidden = picture({true, false});
  // Were the phases alike, everything below would pass without testing any blinking.
  ASSERT_NE(lit, hidden);
  show(true);
  EXPECT_EQ(FirstDifference(model.Picture(720, 400), lit, 720), "");
  const int uploads = model.Uploads();
  show(false);
  EXPECT_EQ(FirstDifference(model.Picture(720, 400), hidden, 720), "");
  EXPECT_EQ(model.Uploads() - uploads, 1) << "the one row that blinks";
  show(true);
  show(false);
  EXPECT_EQ(model.Uploads() - uploads, 1) << "both phases kept";
  EXPECT_EQ(FirstDifference(model.Picture(720, 400), hidden, 720), "");

  // Where the adapter shows bright backgrounds instead, nothing blinks.
  vga.attributes.SetRegister(platform::AttributeController::kModeControl,
                             vga.attributes.Register(platform::AttributeController::kModeControl) &
                                 ~platform::AttributeController::kBlinkEnable);
  show(true);
  // Counted after a frame in the new mode, as the mode change itself may need an upload; only the
  // flip that follows must be free.
  const int still = model.Uploads();
  show(false);
  EXPECT_EQ(model.Uploads(), still);
}

TEST(PixelBlink, SixelFramesBlinkToo) {
  platform::Vga vga = BlinkingVga();
  SixelTerminal terminal(111, 38, 9, 18);
  std::string out;
  terminal.writer.Write(terminal.rows.Frame(vga, platform::ColourPlane{}, terminal.layout, false), out);
  terminal.model.Feed(out);
  // The frame's false stands for the hidden phase, and 999 is 111 columns of 9 pixels.
  EXPECT_EQ(FirstDifference(terminal.model.Picture(), Expected(vga, terminal.layout, {true, false}), 999), "");
  out.clear();
  terminal.writer.Write(terminal.rows.Frame(vga, platform::ColourPlane{}, terminal.layout, true), out);
  terminal.model.Feed(out);
  EXPECT_EQ(FirstDifference(terminal.model.Picture(), Expected(vga, terminal.layout), 999), "");
  EXPECT_LE(CellRowsSent(out, 18), 2) << "only the blinking row's cells";
}

}  // namespace
}  // namespace display::terminal
