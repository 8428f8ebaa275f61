// The kitty graphics commands, and the pixel frames made of them, read back through a model of a terminal
// that speaks the protocol and compared with the rasteriser's own screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/kitty_graphics.hpp"
#include "display/pixel_frame.hpp"
#include "display/pixel_writer.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "scrolled_vga.hpp"
#include "support/kitty_model.hpp"

namespace display::terminal {
namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(KittyGraphics, Base64AsRfc4648Has) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) {
    std::string encoded;
    kitty::AppendBase64(encoded, Bytes(in));
    EXPECT_EQ(encoded, out) << in;
  }
}

TEST(KittyGraphics, UploadsAreCutIntoChunksThatTheModelJoins) {
  // Sizes around one chunk (3072 bytes make 4096 of base64): one command, or m=1 on all but the last.
  for (const size_t size : {size_t{3}, size_t{3072}, size_t{3073}, size_t{10000}, size_t{3 * 3072}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> rgb(size / 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    std::string out;
    kitty::AppendUpload(out, {7, int(rgb.size() / 3), 1, false}, rgb);
    size_t commands = 0, at = 0;
    while ((at = out.find("\x1b_G", at)) != std::string::npos) {
      const size_t end = out.find("\x1b\\", at);
      const std::string body = out.substr(at + 3, end - at - 3);
      const std::string control = body.substr(0, body.find(';'));
      EXPECT_LE(body.size() - control.size() - 1, kitty::kChunkBytes);
      if (commands > 0) {
        EXPECT_TRUE(control == "m=1" || control == "m=0") << control;
      }
      ++commands;
      at = end;
    }
    const size_t chunks = (rgb.size() + 3071) / 3072;
    EXPECT_EQ(commands, chunks);
    EXPECT_EQ(out.find("m=") == std::string::npos, chunks == 1);
    if (chunks > 1) {
      EXPECT_NE(out.find("m=0;"), std::string::npos);
    }
    test_support::KittyModel model(8, 16);
    model.Feed(out);
    EXPECT_TRUE(model.Errors().empty()) << model.Errors().front();
    ASSERT_TRUE(model.Images().contains(7));
    EXPECT_EQ(model.Images().at(7).rgb, rgb);
  }
}

TEST(KittyGraphics, CommandsAskForNoReplyButTheQueries) {
  std::string out;
  kitty::AppendUpload(out, {5, 2, 1, true}, Bytes("zz"));
  EXPECT_EQ(out, "\x1b_Ga=t,t=d,f=24,i=5,s=2,v=1,o=z,q=2;eno=\x1b\\");
  out.clear();
  kitty::AppendPlacement(out, {.id = 5, .placement = 3, .source_y = 4, .source_height = 12, .offset_x = 1, .z = 2});
  EXPECT_EQ(out, "\x1b_Ga=p,i=5,p=3,y=4,h=12,X=1,z=2,C=1,q=2\x1b\\");
  out.clear();
  kitty::AppendDeletePlacement(out, 5, 3);
  kitty::AppendDeleteImage(out, 5);
  EXPECT_EQ(out, "\x1b_Ga=d,d=i,i=5,p=3,q=2\x1b\\\x1b_Ga=d,d=I,i=5,q=2\x1b\\");
  EXPECT_EQ(kitty::Query(31), "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
  EXPECT_EQ(kitty::FileQuery(32, "/tmp/x"), "\x1b_Gi=32,s=1,v=1,a=q,t=t,f=24;L3RtcC94\x1b\\");
}

TEST(PixelLayout, TheLargestWholeScaleThatFitsCentred) {
  struct Case {
    int columns, rows, cell_width, cell_height, dots;
    Stretch stretch;
    int scale, row_height, origin_x, origin_y;  // scale 0: does not fit
  };
  const Case cases[] = {
      {111, 38, 9, 18, 9, {}, 1, 16, 139, 142},
      {80, 25, 8, 16, 9, {}, 0, 0, 0, 0},             // 640 pixels across: a 9-dot screen does not fit
      {80, 25, 8, 16, 8, {}, 1, 16, 0, 0},            // an 8-dot one just does
      {250, 70, 9, 18, 9, {}, 3, 48, 45, 30},         // wide enough for 3, and tall enough
      {250, 50, 9, 18, 9, {}, 2, 32, 405, 50},        // wide enough for 3, tall enough for 2
      {111, 38, 9, 18, 9, {27, 20}, 1, 22, 139, 67},  // --aspect: 21.6 lines a row, rounded
      {111, 38, 9, 18, 8, {6, 5}, 1, 19, 179, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x"
                                    << c.cell_height << ", " << c.dots << " dots");
    const auto layout = LayoutFor(c.columns, c.rows, c.cell_width, c.cell_height, c.dots, c.stretch);
    ASSERT_EQ(layout.has_value(), c.scale != 0);
    if (!layout) continue;
    EXPECT_EQ(layout->scale, c.scale);
    EXPECT_EQ(layout->row_height, c.row_height);
    EXPECT_EQ(layout->screen_width, 80 * c.dots * c.scale);
    EXPECT_EQ(layout->origin_x, c.origin_x);
    EXPECT_EQ(layout->origin_y, c.origin_y);
  }
}

// The rasteriser's screen, scaled by a whole factor, where the layout puts it on a black terminal.
std::vector<uint8_t> Expected(const platform::Vga& vga, const PixelLayout& layout) {
  const raster::Image image = raster::DrawScreen(vga);
  const int width = layout.columns * layout.cell_width, height = layout.rows * layout.cell_height;
  std::vector<uint8_t> canvas(size_t(width) * size_t(height) * 3, 0);
  for (int y = 0; y < image.height * layout.scale; ++y) {
    for (int x = 0; x < image.width * layout.scale; ++x) {
      const colour::Rgb8 c =
          image.palette[image.pixels[size_t(y / layout.scale) * size_t(image.width) + size_t(x / layout.scale)]];
      uint8_t* to = &canvas[(size_t(layout.origin_y + y) * size_t(width) + size_t(layout.origin_x + x)) * 3];
      to[0] = c.r;
      to[1] = c.g;
      to[2] = c.b;
    }
  }
  return canvas;
}

// The first pixel where the pictures differ, for a readable failure.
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

struct Terminal {
  PixelLayout layout;
  PixelRows rows;
  PixelWriter writer;
  test_support::KittyModel model;

  Terminal(int columns, int rows_, int cell_width, int cell_height, size_t memory = 32 << 20)
      : layout(*LayoutFor(columns, rows_, cell_width, cell_height, 9, {})),
        writer(ColourDepth::kTrueColour, 1000, memory),
        model(cell_width, cell_height) {}

  // Shows the adapter's screen; returns the bytes it took.
  std::string Show(const platform::Vga& vga) {
    PixelFrame frame = rows.Frame(vga, platform::ColourPlane{}, layout);
    std::string out;
    writer.Write(frame, out);
    model.Feed(out);
    return out;
  }
  std::string Check(const platform::Vga& vga) const {
    if (!model.Errors().empty()) return model.Errors().front();
    const int width = layout.columns * layout.cell_width;
    return FirstDifference(model.Picture(width, layout.rows * layout.cell_height), Expected(vga, layout), width);
  }
};

TEST(PixelWriter, EveryFrameIsTheRasterisersScreenAndAScanLineScrollUploadsAtMostOneRow) {
  for (const auto& [columns, rows, cell_width, cell_height] :
       {std::tuple{111, 38, 9, 18}, std::tuple{170, 50, 9, 18}, std::tuple{90, 30, 10, 17}}) {
    SCOPED_TRACE(testing::Message() << columns << "x" << rows << " cells of " << cell_width << "x" << cell_height);
    Terminal terminal(columns, rows, cell_width, cell_height);
    platform::Vga vga = TestVga();
    terminal.Show(vga);
    EXPECT_EQ(terminal.model.Uploads(), 26) << "the cover and 25 rows";
    EXPECT_EQ(terminal.Check(vga), "");
    // Down a scan line at a time through two rows and a bit: each step moves placements, and a row comes in
    // from below only as its first line shows.
    for (int line = 1; line <= 36; ++line) {
      SCOPED_TRACE(line);
      const int uploads = terminal.model.Uploads();
      ScrollTo(vga, line / 16, line % 16);
      terminal.Show(vga);
      EXPECT_EQ(terminal.model.Uploads() - uploads, line % 16 == 1 ? 1 : 0);
      // The picture at the steps where rows come and go, and one between.
      if (line % 16 <= 1 || line % 16 == 7 || line % 16 == 15) {
        EXPECT_EQ(terminal.Check(vga), "");
      }
    }
    // Nothing changed: nothing sent.
    EXPECT_EQ(terminal.Show(vga), "");
  }
}

TEST(PixelWriter, AChangedRowIsOneUploadAndAMovedCursorTwo) {
  Terminal terminal(111, 38, 9, 18);
  platform::Vga vga = TestVga();
  terminal.Show(vga);
  const int uploads = terminal.model.Uploads();
  vga.TextMemory()[5 * 160 + 20 * 2 + 1] ^= 0x70;  // a bar's colour on row 5
  terminal.Show(vga);
  EXPECT_EQ(terminal.model.Uploads() - uploads, 1);
  EXPECT_EQ(terminal.Check(vga), "");
  vga.cursor.row = 20;
  terminal.Show(vga);
  EXPECT_EQ(terminal.model.Uploads() - uploads, 3);
  EXPECT_EQ(terminal.Check(vga), "");
}

TEST(PixelWriter, TheTerminalHoldsNoMoreRowsThanItsShareAndClearLeavesNone) {
  // Room for about 30 rows of 720x16: the writer keeps its floor of two screens' worth.
  Terminal terminal(111, 38, 9, 18, 30 * 720 * 16 * 4);
  platform::Vga vga = TestVga();
  for (int row = 0; row < 300; row += 7) {
    ScrollTo(vga, row, 0);
    terminal.Show(vga);
    EXPECT_LE(terminal.model.Images().size(), 2 * kPixelRows + 1) << row;
    EXPECT_EQ(terminal.Check(vga), "") << row;
  }
  std::string out;
  terminal.writer.Clear(out);
  terminal.model.Feed(out);
  EXPECT_TRUE(terminal.model.Images().empty());
  EXPECT_TRUE(terminal.model.Placements().empty());
  // And the next frame brings it all back.
  terminal.Show(vga);
  EXPECT_EQ(terminal.Check(vga), "");
}

TEST(PixelWriter, ANewLayoutOrAnUnknownTerminalStartsAfresh) {
  Terminal terminal(111, 38, 9, 18);
  platform::Vga vga = TestVga();
  terminal.Show(vga);
  terminal.layout = *LayoutFor(250, 70, 9, 18, 9, {});
  terminal.Show(vga);
  EXPECT_EQ(terminal.model.Images().size(), 26u) << "the old scale's rows deleted";
  EXPECT_EQ(terminal.Check(vga), "");
  terminal.writer.Invalidate();
  const int uploads = terminal.model.Uploads();
  terminal.Show(vga);
  EXPECT_EQ(terminal.model.Uploads() - uploads, 26);
  EXPECT_EQ(terminal.Check(vga), "");
}

}  // namespace
}  // namespace display::terminal
