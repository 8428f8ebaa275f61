/*
 * Draws hand-filled text screens and pictures, then checks chosen pixels or compares one way of
 * drawing with another. The Screen tests set the registers, font, cursor and cells of one Vga, and
 * DrawScreen turns that state into an image, optionally with a blink phase and a plane of own
 * colours. Its pixels are palette indexes, with white as 0x3F, while DrawPicture hands lines of
 * colour numbers to a callback, with white as 15. Register writes last for the rest of a test, so
 * a later draw depends on the earlier ones.
 */
#include "raster/raster.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "picture/adf.hpp"
#include "raster/cell.hpp"

namespace raster {
namespace {

using platform::Vga;

// Every glyph has one full scan line, line 8, so the ninth column is visible wherever it is copied.
std::array<uint8_t, platform::Font::kBytes> BarFont() {
  std::array<uint8_t, platform::Font::kBytes> glyphs{};
  for (size_t c = 0; c < 256; ++c) glyphs[c * 16 + 8] = 0xFF;
  return glyphs;
}

void Put(Vga& vga, int column, int row, uint8_t character, uint8_t attribute) {
  // A cell is two bytes, character first, in rows of 80: column 1 of row 1 is cell 81, bytes 162
  // and 163. This fits the screen only at the 80-cell width, so the test that widens the rows
  // writes its byte directly.
  const size_t at = (size_t(row) * platform::kScreenColumns + size_t(column)) * 2;
  vga.TextMemory()[at] = character;
  vga.TextMemory()[at + 1] = attribute;
}

// The value is an index into the image's palette, not a colour number. Nothing checks the bounds,
// so x and y must lie inside the image.
uint8_t At(const Image& image, int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; }

// Googletest builds a new fixture for each test, so register writes do not carry over to the next.
// Tests that look at the cursor put a default one back first.
struct Screen : ::testing::Test {
  Screen() {
    vga.font.Load(BarFont());
    vga.cursor.shape = 0x2000;  // hidden, out of the way of the cells
  }
  Vga vga;
};

TEST_F(Screen, NinthColumnCopiedOnlyForLineGraphicsCharactersWhileTheBitIsSet) {
  struct Case {
    uint8_t character;
    bool line_graphics;
    bool copied;
  };
  // 0xC0 and 0xDF are the ends of the range whose ninth dot repeats the eighth; 0xBF and 0xE0 lie
  // just outside it. The last case is a line character with the bit clear, which must not be
  // copied either.
  for (const Case c : {Case{0xC4, true, true}, Case{0xC0, true, true}, Case{0xDF, true, true}, Case{0x41, true, false},
                       Case{0xBF, true, false}, Case{0xE0, true, false}, Case{0xC4, false, false}}) {
    // Bit 2 turns on the ninth-column copy and bit 3 blinking. Blinking is set in both values, so
    // only the copy differs between the cases.
    vga.attributes.SetRegister(platform::AttributeController::kModeControl, c.line_graphics ? 0x0C : 0x08);
    Put(vga, 0, 0, c.character, 0x1F);  // white on blue
    const Image image = DrawScreen(vga);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    EXPECT_EQ(At(image, 7, 8), 0x3F) << int{c.character};
    EXPECT_EQ(At(image, 8, 8), c.copied ? 0x3F : 0x01) << int{c.character};
    EXPECT_EQ(At(image, 8, 7), 0x01) << int{c.character};  // the glyph's blank lines stay background
  }
}

TEST_F(Screen, EightDotCellsAfterTheClockSwitch) {
  // The index port picks the register that the data port then writes, so the order matters. Bit 0
  // of the clocking mode selects 8-dot cells: 80 * 8 = 640 pixels across.
  vga.Out(platform::port::kSequencerIndex, platform::Clocking::kClockingMode);
  vga.Out(platform::port::kSequencerData, 0x01);
  Put(vga, 0, 0, 0xC4, 0x1F);
  Put(vga, 1, 0, 0x41, 0x4E);  // yellow on red
  const Image image = DrawScreen(vga);
  ASSERT_EQ(image.width, 640);
  EXPECT_EQ(At(image, 7, 8), 0x3F);
  EXPECT_EQ(At(image, 8, 8), 0x3E);  // the next cell's first dot, no ninth column between
  EXPECT_EQ(At(image, 8, 0), 0x04);
  EXPECT_EQ(At(image, 639, 0), 0x00);
}

TEST_F(Screen, AttributeBit7IsABrightBackgroundOnlyWithBlinkingOff) {
  Put(vga, 0, 0, ' ', 0xC7);
  EXPECT_EQ(At(DrawScreen(vga), 0, 0), 0x04);  // blinking: red, the character drawn lit
  vga.attributes.SetRegister(platform::AttributeController::kModeControl, 0x04);
  const Image bright = DrawScreen(vga);
  EXPECT_EQ(At(bright, 0, 0), 0x3C);
  EXPECT_EQ(bright.palette[0x3C], (platform::Rgb8{255, 85, 85}));
}

TEST_F(Screen, BlinkingCharactersAndTheCursorGoOutInTheirHalfOfThePeriod) {
  vga.cursor = platform::Cursor{};
  vga.cursor.column = 2;
  Put(vga, 0, 0, 'A', 0x9E);  // blinking yellow on blue
  Put(vga, 1, 0, 'A', 0x1E);
  Put(vga, 2, 0, ' ', 0x1E);
  // The cursor changes every 8 frames and the characters every 16, so the pattern repeats after
  // 32. The frames sit on both sides of a change: 7 and 8 for the cursor, 15 and 16 for both.
  struct Case {
    uint64_t frame;
    bool cursor, characters;
  } cases[] = {{0, true, true},   {7, true, true},    {8, false, true},   {15, false, true},
               {16, true, false}, {24, false, false}, {31, false, false}, {32, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const BlinkPhase phase = PhaseOfFrame(c.frame);
    EXPECT_EQ(phase.cursor_lit, c.cursor);
    EXPECT_EQ(phase.characters_lit, c.characters);
    const Image image = DrawScreen(vga, phase);
    EXPECT_EQ(At(image, 0, 8), c.characters ? 0x3E : 0x01);
    EXPECT_EQ(At(image, 9, 8), 0x3E);  // not blinking
    EXPECT_EQ(At(image, 18, 13), c.cursor ? 0x3E : 0x01);
  }
  // With bit 7 a bright background there is nothing to blink.
  vga.attributes.SetRegister(platform::AttributeController::kModeControl, 0x04);
  // Frame 16 is in the characters' dark half, yet the glyph stays lit, since 0x9E now means colour
  // 14 on background 9.
  EXPECT_EQ(At(DrawScreen(vga, PhaseOfFrame(16)), 0, 8), 0x3E);
}

TEST_F(Screen, PresetRowScanMovesThePictureUpAndShowsTheTopOfThe26thRow) {
  // Backgrounds run from 1 to 7 and repeat, so neighbouring rows differ and bit 7 stays clear. Row
  // 25 is below the 25 rows shown, and is filled because the shift brings its top lines into view.
  for (int row = 0; row < 26; ++row) Put(vga, 0, row, ' ', static_cast<uint8_t>((row % 7 + 1) << 4 | 0x0F));
  const Image still = DrawScreen(vga);
  vga.crtc.SetIndex(platform::Crtc::kPresetRowScan);
  vga.crtc.WriteData(8);
  const Image moved = DrawScreen(vga);
  // Moving up by 8 lines makes line y show what stood at y + 8, which `still` can supply only up
  // to y 391. The last eight lines come from row 25, so they are checked against its background,
  // 25 % 7 + 1 = 5.
  for (int y = 0; y < 392; ++y) ASSERT_EQ(At(moved, 0, y), At(still, 0, y + 8)) << y;
  for (int y = 392; y < 400; ++y) EXPECT_EQ(At(moved, 0, y), vga.attributes.PaletteEntry(25 % 7 + 1)) << y;
  EXPECT_EQ(At(moved, 0, 0), 0x3F);  // the first row's bar, its line 8, is now the top line
  EXPECT_EQ(At(moved, 0, 1), vga.attributes.PaletteEntry(1));
  EXPECT_EQ(At(moved, 0, 8), vga.attributes.PaletteEntry(2));
  EXPECT_EQ(At(moved, 0, 16), 0x3F);
}

TEST_F(Screen, StartAddressAndLogicalWidthChooseTheCells) {
  vga.crtc.SetIndex(platform::Crtc::kOffset);
  // The register counts in units of two cells: 0x50 is 80, which makes 160.
  vga.crtc.WriteData(0x50);  // 160 cells a row
  vga.crtc.SetIndex(platform::Crtc::kStartAddressLow);
  vga.crtc.WriteData(3);
  // The start address counts cells and moves every row: the second begins at cell 160 + 3 = 163,
  // whose attribute is byte 327. Its first scan line is y 16.
  vga.TextMemory()[(160 + 3) * 2 + 1] = 0x20;  // second row, first visible cell: green background
  EXPECT_EQ(At(DrawScreen(vga), 0, 16), 0x02);
}

TEST_F(Screen, CursorFillsItsLinesInTheCellsForeground) {
  vga.cursor = platform::Cursor{};
  vga.cursor.column = 2;
  Put(vga, 2, 0, ' ', 0x1E);
  const Image image = DrawScreen(vga);
  EXPECT_EQ(At(image, 18, 12), 0x01);
  EXPECT_EQ(At(image, 18, 13), 0x3E);
  EXPECT_EQ(At(image, 26, 14), 0x3E);
  EXPECT_EQ(At(image, 18, 15), 0x01);
}

// Own colours equal to the attribute's draw what the attribute draws, dot for dot: the lit dots, the ninth
// column, the cursor and blinking all chosen as the indexed pixels are. Colours of their own then take the place
// of the foreground or the background alone.
TEST_F(Screen, CellsOwnColoursTakeThePlaceOfTheAttributesDotForDot) {
  const Vga rom;  // the font with every glyph's own dots
  vga.font = rom.font;
  vga.attributes.SetRegister(platform::AttributeController::kModeControl, 0x0C);  // blinking, line graphics
  vga.cursor = platform::Cursor{};
  vga.cursor.column = 5;
  platform::ColourPlane plane;
  plane.Use();
  uint32_t seed = 7;
  // The fixed seed gives the same cells on every run. Bits 16 to 23 are used because the low bits
  // of such a generator repeat after short periods.
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345, static_cast<uint8_t>(seed >> 16); };
  for (int row = 0; row < 26; ++row) {
    for (int column = 0; column < 80; ++column) {
      const uint8_t character = next(), attribute = next();
      Put(vga, column, row, character, attribute);
      const size_t at = size_t(row) * 80 + size_t(column);
      // The foreground is the attribute's low four bits, the background only three, as blinking
      // takes bit 7. The flags leave a cell with neither, one or both colours of its own, and the
      // picture must come out the same.
      plane.Cells()[at] = {platform::Dac6To8(vga.ColourOf(attribute & 0x0F)),
                           platform::Dac6To8(vga.ColourOf((attribute >> 4) & 0x07)), static_cast<uint8_t>(next() & 3)};
    }
  }
  // Frame 0 has characters and cursor lit; frame 20 has blinking characters dark while the cursor
  // is lit.
  for (const uint64_t frame : {0, 20}) {
    const Image image = DrawScreen(vga, PhaseOfFrame(frame), &plane);
    ASSERT_EQ(image.rgb.size(), image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      const platform::Rgb8 c = image.palette[image.pixels[i]];
      ASSERT_EQ((platform::Rgb8{image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]}), c)
          << "x " << i % 720 << ", y " << i / 720 << ", frame " << frame;
    }
  }
  EXPECT_TRUE(DrawScreen(vga).rgb.empty());

  vga.font.Load(BarFont());
  Put(vga, 0, 0, 'A', 0x1E);  // yellow on blue
  Put(vga, 1, 0, 'A', 0x1E);
  // Each cell sets one flag, so the empty colour beside it must be ignored: cell 0 keeps its blue
  // background and cell 1 its yellow foreground. The cursor, at column 5, touches neither.
  plane.Cells()[0] = {{1, 2, 3}, {}, colour::kOwnForeground};
  plane.Cells()[1] = {{}, {4, 5, 6}, colour::kOwnBackground};
  const Image image = DrawScreen(vga, {}, &plane);
  const auto rgb = [&](int x, int y) {
    const size_t at = (size_t(y) * 720 + size_t(x)) * 3;
    return platform::Rgb8{image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
  };
  EXPECT_EQ(rgb(0, 8), (platform::Rgb8{1, 2, 3}));
  EXPECT_EQ(rgb(0, 7), (platform::Rgb8{0, 0, 170}));
  EXPECT_EQ(rgb(9, 8), (platform::Rgb8{255, 255, 85}));
  EXPECT_EQ(rgb(9, 7), (platform::Rgb8{4, 5, 6}));
}

// The word-at-a-time cell against the dots read one bit at a time, for every scan line a glyph can have.
TEST(CellLine, EveryScanLineAsItsDotsInBothWidths) {
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (const uint8_t character : {uint8_t{0x41}, kLineGraphicsFirst, uint8_t{0xC4}, kLineGraphicsLast}) {
      for (const bool line_graphics : {false, true}) {
        for (const int width : {8, 9}) {
          // The buffer is longer than either width, so a write past the cell shows up: bytes 8 and
          // 9 must keep 0xAA at width 8, byte 9 at width 9.
          std::array<uint8_t, 10> out;
          out.fill(0xAA);
          DrawCellLine(ColoursOf(character, 0x0E, 0x01, line_graphics), static_cast<uint8_t>(bits), width, out.data());
          std::array<uint8_t, 10> expected;
          expected.fill(0xAA);
          // The top bit is the leftmost dot: bits 0x01 light dot 7 alone, and dot 8 with it when
          // the ninth column is copied.
          for (int x = 0; x < 8; ++x) expected[size_t(x)] = (bits >> (7 - x) & 1) != 0 ? 0x0E : 0x01;
          if (width == 9) {
            const bool copies = line_graphics && character >= 0xC0 && character <= 0xDF;
            expected[8] = copies ? expected[7] : 0x01;
          }
          ASSERT_EQ(out, expected) << "bits " << bits << " character " << int{character} << " width " << width
                                   << " line graphics " << line_graphics;
        }
      }
    }
  }
}

TEST(Picture, AdfGlyphAndPaletteEntryRowByRow) {
  std::vector<uint8_t> adf_bytes(adf::kPictureOffset + 2 * adf::kRowBytes, 0);
  // The palette position of text colour 9 is looked up in kTextColours. Components have 6 bits and
  // are widened to 8: 63 becomes 255, and 32 becomes 32 * 4 + 2 = 130.
  const size_t entry = adf::kPaletteOffset + 3 * adf::kTextColours[9];
  adf_bytes[entry] = 63, adf_bytes[entry + 1] = 32, adf_bytes[entry + 2] = 0;
  adf_bytes[adf::kFontOffset + 'A' * 16 + 3] = 0x81;
  const size_t second_row = adf::kPictureOffset + adf::kRowBytes;
  adf_bytes[second_row + 2] = 'A', adf_bytes[second_row + 3] = 0x89;  // colour 9 on blue
  const auto p = adf::LoadAdf(adf_bytes, 100);
  ASSERT_TRUE(p);

  const PictureStyle style{p->font->glyphs, p->font->height, TextColours(p->palette), 8, p->bright_background};
  EXPECT_EQ(style.colours[9], (platform::Rgb8{255, 130, 0}));
  std::vector<std::vector<uint8_t>> lines;
  DrawPicture(*p, style, [&](std::span<const uint8_t> line) { lines.emplace_back(line.begin(), line.end()); });
  ASSERT_EQ(lines.size(), 32u);
  ASSERT_EQ(lines[0].size(), 640u);
  const std::vector<uint8_t> glyph_line = {9, 8, 8, 8, 8, 8, 8, 9};  // bright background: colour 8
  EXPECT_EQ(std::vector<uint8_t>(lines[16 + 3].begin() + 8, lines[16 + 3].begin() + 16), glyph_line);
  EXPECT_EQ(lines[16 + 4][8], 8);
}

TEST(Picture, AnyWidthInNineDotCellsWithLineGraphicsAndBlinkDrawnLit) {
  picture::Picture p;
  p.columns = 3;
  p.rows = 2;
  p.cells = {{0xC4, 0x9F}, {0x41, 0x0F}, {0xC4, 0x0F}, {' ', 0x00}, {' ', 0x00}, {' ', 0x00}};
  const auto glyphs = BarFont();
  const PictureStyle style{glyphs, 16, TextColours(std::nullopt), 9, false};
  EXPECT_EQ(style.colours[6], (platform::Rgb8{170, 85, 0}));
  int count = 0;
  DrawPicture(p, style, [&](std::span<const uint8_t> line) {
    ASSERT_EQ(line.size(), 27u);
    if (count++ != 8) return;
    EXPECT_EQ(line[8], 15);  // C4h continues
    EXPECT_EQ(line[17], 0);  // 41h does not
    EXPECT_EQ(line[26], 15);
    EXPECT_EQ(line[0], 15);  // blinking, drawn lit
  });
  EXPECT_EQ(count, 32);
}

// Any run of scan lines, from any line of a cell row to any other, is that run of the whole picture's lines,
// in each of the three ways of drawing; past the end there are none.
TEST(Picture, ARunOfLinesIsThatPartOfTheWhole) {
  picture::Picture p;
  p.columns = 2;
  p.rows = 3;
  p.cells = {{'A', 0x1E}, {0xDB, 0x4F}, {0xB1, 0x2C}, {'x', 0x07}, {0xC4, 0x70}, {'!', 0x9A}};
  p.colours = {{}, {{1, 2, 3}, {4, 5, 6}, picture::kOwnForeground | picture::kOwnBackground}, {}, {}, {}, {}};
  std::array<uint8_t, platform::Font::kBytes> glyphs{};
  // A varied pattern, so that a run begun at the wrong scan line is unlikely to match by chance.
  for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(i * 37 + i / 16);
  const PictureStyle style{glyphs, 16, TextColours(std::nullopt), 9, true};
  const std::optional<IndexedColours> indexed = IndexColours(p, style);
  ASSERT_TRUE(indexed);
  using Draw = std::function<void(const std::function<void(std::span<const uint8_t>)>&, Lines)>;
  const struct {
    const char* what;
    Draw draw;
  } ways[] = {
      {"palette", [&](const auto& line, Lines lines) { DrawPicture(p, style, line, lines); }},
      {"indexed", [&](const auto& line, Lines lines) { DrawPictureIndexed(p, style, *indexed, line, lines); }},
      {"rgb", [&](const auto& line, Lines lines) { DrawPictureRgb(p, style, line, lines); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    std::vector<std::vector<uint8_t>> whole;
    way.draw([&](std::span<const uint8_t> line) { whole.emplace_back(line.begin(), line.end()); }, {});
    ASSERT_EQ(whole.size(), 48u);
    for (const Lines lines : {Lines{0, 48}, Lines{5, 1}, Lines{15, 2}, Lines{7, 30}, Lines{40, 100}, Lines{48, 3}}) {
      SCOPED_TRACE(lines.first);
      std::vector<std::vector<uint8_t>> part;
      way.draw([&](std::span<const uint8_t> line) { part.emplace_back(line.begin(), line.end()); }, lines);
      const size_t end = std::min<size_t>(48, lines.first + lines.count);
      EXPECT_EQ(part, std::vector(whole.begin() + ptrdiff_t(lines.first), whole.begin() + ptrdiff_t(end)));
    }
  }
}

}  // namespace
}  // namespace raster
