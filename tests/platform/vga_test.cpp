/*
 * Drives the VGA model mostly through port writes and reads, as a program would, and checks the
 * result through the ports or the model's own accessors. Each test builds a fresh Vga, which must
 * already hold the standard text colours. Several ports are indexed, so the index has to be
 * written before the data and the order of the Out calls matters.
 */
#include "platform/vga.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Level 32 works out at 129.52 and must come out as 130; dropping the fraction would give 129.
TEST(Vga, DacLevelsScaleWithARoundedMultiply) {
  // Every 6-bit level against the reference formula round(level * 255 / 63).
  for (int level = 0; level < 64; ++level) {
    EXPECT_EQ(Dac6To8(static_cast<uint8_t>(level)), static_cast<int>(level * 255.0 / 63.0 + 0.5)) << level;
  }
}

TEST(Vga, DacPortsAutoIncrementSeparatelyForReadAndWrite) {
  Vga vga;
  vga.Out(port::kDacWriteIndex, 0x10);
  // The index moves on after three components, so six writes fill entries 0x10 and 0x11.
  for (int v : {1, 2, 3, 4, 5, 0xFF}) vga.Out(port::kDacData, static_cast<uint8_t>(v));
  EXPECT_EQ(vga.dac.Entry(0x10), (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga.dac.Entry(0x11), (Rgb6{4, 5, 63}));  // only 6 bits are kept

  vga.Out(port::kDacReadIndex, 0x11);
  EXPECT_EQ(vga.In(port::kDacData), 4);
  // A new write index in the middle of a read does not disturb the read sequence.
  vga.Out(port::kDacWriteIndex, 0x20);
  EXPECT_EQ(vga.In(port::kDacData), 5);
  EXPECT_EQ(vga.In(port::kDacData), 63);
  // Three reads have used up entry 0x11, so the fourth gives the red of 0x12, not of 0x20.
  EXPECT_EQ(vga.In(port::kDacData), vga.dac.Entry(0x12).r);
}

TEST(Vga, TextModeColoursAreTheSixteenStandardOnes) {
  const Vga vga;
  const Rgb6 expected[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                             {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                             {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (uint8_t colour = 0; colour < 16; ++colour) EXPECT_EQ(vga.ColourOf(colour), expected[colour]) << int(colour);
}

TEST(Vga, VisibleCellsFollowLogicalWidthBlinkAndPalette) {
  Vga vga;
  auto mem = vga.TextMemory();
  // Row 1 of a 160-column layout starts 320 bytes in.
  mem[320] = 'X';
  mem[321] = 0x9E;  // bit 7, background 1, foreground 14
  vga.Out(port::kCrtcIndex, Crtc::kOffset);
  // One unit is four bytes here: 80 makes a row 320 bytes.
  vga.Out(port::kCrtcData, 80);
  VisibleCell cell = vga.Visible(0, 1);
  EXPECT_EQ(cell.character, 'X');
  EXPECT_TRUE(cell.blinks);
  EXPECT_EQ(cell.background, vga.ColourOf(1));

  // Blinking off: bit 7 selects the bright background.
  vga.attributes.SetRegister(AttributeController::kModeControl, 0x04);
  cell = vga.Visible(0, 1);
  EXPECT_FALSE(cell.blinks);
  // With all four high bits in use, 0x9E gives background 9.
  EXPECT_EQ(cell.background, vga.ColourOf(9));

  // Palette register 14 pointed at another DAC entry changes the foreground.
  vga.Out(port::kInputStatus, 0);
  // Reading the status port makes the next attribute port write an index; the write after it is
  // the data.
  vga.In(port::kInputStatus);
  vga.Out(port::kAttributeController, 14);
  vga.Out(port::kAttributeController, 0x01);
  EXPECT_EQ(vga.Visible(0, 1).foreground, vga.dac.Entry(1));
}

// Each setting is first moved off its default, or the checks below would pass even if SetTextMode
// left it alone.
TEST(Vga, ModeSetRestoresEverything) {
  Vga vga;
  vga.TextMemory()[0] = 'Q';
  vga.Out(port::kCrtcIndex, Crtc::kOffset);
  vga.Out(port::kCrtcData, 80);
  vga.Out(port::kCrtcIndex, Crtc::kPresetRowScan);
  vga.Out(port::kCrtcData, 7);
  vga.dac.SetEntry(7, {1, 1, 1});
  vga.cursor.shape = 0x2000;
  vga.clocking.SetSequencerIndex(1);
  vga.clocking.WriteSequencer(1);
  vga.attributes.SetRegister(AttributeController::kModeControl, 0);

  vga.SetTextMode();
  EXPECT_EQ(vga.TextMemory()[0], ' ');
  EXPECT_EQ(vga.TextMemory()[1], 0x07);
  EXPECT_EQ(vga.RowStrideBytes(), 160u);
  EXPECT_EQ(vga.PresetRowScan(), 0);
  EXPECT_EQ(vga.dac.Entry(7), (Rgb6{42, 42, 42}));
  EXPECT_EQ(vga.cursor.shape, Cursor::kDefaultShape);
  EXPECT_EQ(vga.clocking.CharacterWidth(), 9);
  EXPECT_TRUE(vga.attributes.BlinkEnabled());
}

TEST(Vga, InputStatusShowsTheRetraceSource) {
  Vga vga;
  bool retrace = false;
  // The lambda holds retrace by reference, so the change below reaches the next read as bit 3.
  vga.in_retrace = [&] { return retrace; };
  EXPECT_EQ(vga.In(port::kInputStatus) & 0x08, 0);
  retrace = true;
  EXPECT_EQ(vga.In(port::kInputStatus) & 0x08, 0x08);
}

}  // namespace
}  // namespace platform
