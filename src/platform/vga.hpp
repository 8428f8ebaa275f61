#pragma once
// The text-mode display adapter: 32 KB of text memory and the register groups the program touches.
// Each group is a small device with its own state; Vga routes port I/O to them and can say at any moment
// what the 80x25 visible cells look like.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "text/colour.hpp"

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kTextMemoryBytes = 32 * 1024;                     // the B800h window
inline constexpr size_t kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000: character, attribute

// The DAC's entries are the colour values the art files hold and the displays scale.
using colour::Dac6To8;
using colour::Rgb6;
using colour::Rgb8;

// Port numbers, as the program addresses the adapter.
namespace port {
inline constexpr uint16_t kAttributeController = 0x3C0;  // index/data flip-flop on write
inline constexpr uint16_t kAttributeRead = 0x3C1;
inline constexpr uint16_t kMiscOutputWrite = 0x3C2;
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint16_t kDacReadIndex = 0x3C7;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kMiscOutputRead = 0x3CC;
inline constexpr uint16_t kCrtcIndex = 0x3D4;
inline constexpr uint16_t kCrtcData = 0x3D5;
inline constexpr uint16_t kInputStatus = 0x3DA;  // bit 3: vertical retrace; a read resets the 3C0h flip-flop
}  // namespace port

// 256 entries of 6-bit RGB. Writes go through a write index, reads through a separate read index; each
// advances to the next entry after the third component.
class Dac {
 public:
  void SetWriteIndex(uint8_t index);
  void SetReadIndex(uint8_t index);
  void WriteData(uint8_t value);  // only the low 6 bits are kept
  uint8_t ReadData();
  Rgb6 Entry(uint8_t index) const { return entries_[index]; }
  void SetEntry(uint8_t index, Rgb6 colour) { entries_[index] = colour; }
  void ResetToTextDefaults();  // entries 0..63: the 64 colours of text mode, rgbRGB bits; the rest black

 private:
  std::array<Rgb6, 256> entries_{};
  uint8_t write_index_ = 0;
  uint8_t read_index_ = 0;
  uint8_t write_component_ = 0;
  uint8_t read_component_ = 0;
  std::array<uint8_t, 3> pending_{};
};

// The attribute controller: 16 palette registers mapping a colour number to a DAC entry, the mode control
// register (bit 3: blink instead of bright background) and horizontal panning.
class AttributeController {
 public:
  static constexpr uint8_t kModeControl = 0x10;
  static constexpr uint8_t kHorizontalPanning = 0x13;
  static constexpr uint8_t kBlinkEnable = 0x08;   // in kModeControl
  static constexpr uint8_t kLineGraphics = 0x04;  // in kModeControl: the ninth column continues C0h-DFh

  void Write(uint8_t value);  // 3C0h: first an index, then data (flip-flop)
  uint8_t Read() const;       // 3C1h: the selected register
  void ResetFlipFlop() { expect_data_ = false; }
  uint8_t Register(uint8_t index) const { return registers_[index & 0x1F]; }
  void SetRegister(uint8_t index, uint8_t value) { registers_[index & 0x1F] = value; }
  uint8_t PaletteEntry(uint8_t colour) const { return registers_[colour & 0x0F] & 0x3F; }
  bool BlinkEnabled() const { return (registers_[kModeControl] & kBlinkEnable) != 0; }
  bool LineGraphics() const { return (registers_[kModeControl] & kLineGraphics) != 0; }
  void ResetToTextDefaults();

 private:
  std::array<uint8_t, 0x20> registers_{};
  uint8_t index_ = 0;
  bool expect_data_ = false;
};

// CRT controller registers reached through 3D4h/3D5h. Only their storage matters here; the displays read
// the offset (logical width) and preset row scan.
class Crtc {
 public:
  static constexpr uint8_t kPresetRowScan = 0x08;  // bits 0-4: scan lines the first row starts into
  static constexpr uint8_t kCursorStart = 0x0A;    // bits 0-4: first scan line; bit 5: cursor off
  static constexpr uint8_t kCursorEnd = 0x0B;      // bits 0-4: last scan line
  static constexpr uint8_t kStartAddressHigh = 0x0C;
  static constexpr uint8_t kStartAddressLow = 0x0D;
  static constexpr uint8_t kOffset = 0x13;  // logical width in units of 4 bytes (two cells)

  void SetIndex(uint8_t index) { index_ = index; }
  uint8_t Index() const { return index_; }
  void WriteData(uint8_t value) { registers_[index_ % registers_.size()] = value; }
  uint8_t ReadData() const { return registers_[index_ % registers_.size()]; }
  uint8_t Register(uint8_t index) const { return registers_[index % registers_.size()]; }
  void ResetToTextDefaults();

 private:
  std::array<uint8_t, 0x19> registers_{};
  uint8_t index_ = 0;
};

// Sequencer and miscellaneous output: together they choose 8- or 9-dot character cells.
class Clocking {
 public:
  static constexpr uint8_t kClockingMode = 0x01;  // bit 0 set: 8-dot characters
  void SetSequencerIndex(uint8_t index) { sequencer_index_ = index % 5; }
  void WriteSequencer(uint8_t value) { sequencer_[sequencer_index_] = value; }
  uint8_t ReadSequencer() const { return sequencer_[sequencer_index_]; }
  void WriteMiscOutput(uint8_t value) { misc_output_ = value; }
  uint8_t MiscOutput() const { return misc_output_; }
  int CharacterWidth() const { return (sequencer_[kClockingMode] & 1) ? 8 : 9; }
  void ResetToTextDefaults();

 private:
  std::array<uint8_t, 5> sequencer_{};
  uint8_t sequencer_index_ = 0;
  uint8_t misc_output_ = 0;
};

// 256 glyphs of 16 scan lines; bit 7 of a byte is the leftmost pixel.
class Font {
 public:
  static constexpr size_t kGlyphBytes = 16;
  static constexpr size_t kBytes = 256 * kGlyphBytes;
  void Load(std::span<const uint8_t, kBytes> glyphs);
  std::span<const uint8_t, kGlyphBytes> Glyph(uint8_t character) const;
  std::span<const uint8_t, kBytes> Glyphs() const { return glyphs_; }
  void ResetToTextDefaults();

 private:
  std::array<uint8_t, kBytes> glyphs_{};
};

// The cursor as the BIOS keeps it: position on page 0 and shape (start and end scan line).
struct Cursor {
  static constexpr uint16_t kDefaultShape = 0x0607;
  uint8_t column = 0;  // 0-based
  uint8_t row = 0;
  uint16_t shape = kDefaultShape;  // high byte: start line (bit 5 set hides it), low byte: end line
  bool Visible() const { return (shape & 0x2000) == 0; }
};

// One visible cell as a display shows it.
struct VisibleCell {
  uint8_t character = 0;
  uint8_t attribute = 0;
  Rgb6 foreground;
  Rgb6 background;
  bool blinks = false;  // attribute bit 7 with blinking enabled
  size_t offset = 0;    // of its character in text memory
};

class Vga {
 public:
  Vga() { SetTextMode(); }

  // Mode set 3: 80x25 colour text, default palette, the code page 437 font, registers and cursor, blank
  // screen.
  void SetTextMode();

  void Out(uint16_t port, uint8_t value);
  uint8_t In(uint16_t port);

  std::span<uint8_t, kTextMemoryBytes> TextMemory() { return text_memory_; }
  std::span<const uint8_t, kTextMemoryBytes> TextMemory() const { return text_memory_; }

  // Bytes from one text row to the next, from the logical width.
  size_t RowStrideBytes() const { return size_t{crtc.Register(Crtc::kOffset)} * 4; }
  size_t StartAddressBytes() const;
  uint8_t PresetRowScan() const { return crtc.Register(Crtc::kPresetRowScan) & 0x1F; }

  // The cell at 0-based (column, row) of the 80x25 screen, through logical width, palette and DAC.
  VisibleCell Visible(int column, int row) const;
  Rgb6 ColourOf(uint8_t colour_number) const { return dac.Entry(attributes.PaletteEntry(colour_number)); }

  // Bit 3 of the input status port; whoever keeps time (the display) supplies it.
  std::function<bool()> in_retrace = [] { return false; };

  Dac dac;
  AttributeController attributes;
  Crtc crtc;
  Clocking clocking;
  Font font;
  Cursor cursor;

 private:
  std::array<uint8_t, kTextMemoryBytes> text_memory_{};
};

}  // namespace platform
