/*
 * Port reads and writes are routed by number to small register groups, and the state they leave
 * decides how Visible turns two bytes of text memory into a character and its colours. An index is
 * written before its data, and a DAC entry takes three data accesses. A colour goes from the
 * attribute through a palette register to a DAC entry. SetTextMode resets all of this together.
 */
#include "platform/vga.hpp"

#include <algorithm>

#include "platform/psf.hpp"

namespace platform {

void Dac::SetWriteIndex(uint8_t index) {
  write_index_ = index;
  write_component_ = 0;
}

void Dac::SetReadIndex(uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
}

// Components wait in pending_, so an entry changes only once its third value arrives. Setting the
// write index halfway drops the values gathered so far.
void Dac::WriteData(uint8_t value) {
  pending_[write_component_] = value & 0x3F;
  if (++write_component_ == 3) {
    entries_[write_index_] = {pending_[0], pending_[1], pending_[2]};
    // The 8-bit index wraps from 255 to 0, which keeps it inside the 256 entries.
    ++write_index_;
    write_component_ = 0;
  }
}

uint8_t Dac::ReadData() {
  const Rgb6 e = entries_[read_index_];
  const uint8_t value = read_component_ == 0 ? e.r : read_component_ == 1 ? e.g : e.b;
  if (++read_component_ == 3) {
    ++read_index_;
    read_component_ = 0;
  }
  return value;
}

void Dac::ResetToTextDefaults() {
  // Entry bits are r g b R G B from bit 5 down to bit 0: the upper-case bit adds 2/3, the lower-case 1/3.
  entries_.fill({});
  // For i = 14h bits 4 and 2 are set: red gets 42 from bit 2, green 21 from bit 4, blue nothing,
  // which is the brown that palette register 6 selects.
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int high_bit, int low_bit) {
      return static_cast<uint8_t>(((i >> high_bit) & 1) * 42 + ((i >> low_bit) & 1) * 21);
    };
    entries_[static_cast<size_t>(i)] = {level(2, 5), level(1, 4), level(0, 3)};
  }
  write_index_ = read_index_ = 0;
  write_component_ = read_component_ = 0;
}

void AttributeController::Write(uint8_t value) {
  if (!expect_data_) {
    index_ = value & 0x1F;
  } else {
    registers_[index_] = value;
  }
  expect_data_ = !expect_data_;
}

uint8_t AttributeController::Read() const { return registers_[index_]; }

void AttributeController::ResetToTextDefaults() {
  registers_.fill(0);
  // Colour 6 is brown, not dark yellow: it points at DAC entry 14h.
  constexpr std::array<uint8_t, 16> kPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  std::copy(kPalette.begin(), kPalette.end(), registers_.begin());
  registers_[kModeControl] = 0x0C;        // line graphics, blinking on
  registers_[0x12] = 0x0F;                // all colour planes
  registers_[kHorizontalPanning] = 0x08;  // the ninth dot
  index_ = 0;
  expect_data_ = false;
}

void Crtc::ResetToTextDefaults() {
  registers_.fill(0);
  registers_[0x09] = 0x4F;     // 16 scan lines per row
  registers_[0x0A] = 0x0D;     // cursor start
  registers_[0x0B] = 0x0E;     // cursor end
  registers_[kOffset] = 0x28;  // 80 cells
  index_ = 0;
}

void Clocking::ResetToTextDefaults() {
  // Clocking mode 0 leaves the 8-dot bit clear, so CharacterWidth gives 9 and 80 cells make 720
  // pixels.
  sequencer_ = {0x03, 0x00, 0x03, 0x00, 0x02};
  sequencer_index_ = 0;
  misc_output_ = 0x67;  // 28 MHz clock for 720-pixel lines
}

void Font::Load(std::span<const uint8_t, kBytes> glyphs) { std::copy(glyphs.begin(), glyphs.end(), glyphs_.begin()); }

std::span<const uint8_t, Font::kGlyphBytes> Font::Glyph(uint8_t character) const {
  return std::span<const uint8_t, kGlyphBytes>(glyphs_.data() + size_t{character} * kGlyphBytes, kGlyphBytes);
}

void Font::ResetToTextDefaults() {
  // Without the font file the glyphs stay blank: the terminal draws its own, so nothing else needs them.
  const auto& font = psf::DefaultFont();
  // Glyph steps through the table 16 bytes at a time, so a font of another height would be cut in
  // the wrong places.
  if (font && font->height == kGlyphBytes) {
    std::copy(font->glyphs.begin(), font->glyphs.end(), glyphs_.begin());
  } else {
    glyphs_.fill(0);
  }
}

void Vga::SetTextMode() {
  dac.ResetToTextDefaults();
  attributes.ResetToTextDefaults();
  crtc.ResetToTextDefaults();
  clocking.ResetToTextDefaults();
  font.ResetToTextDefaults();
  cursor = Cursor{};
  text_memory_.fill(0);
  // The whole 32 KB is blanked, not just the 4000 visible bytes, so a moved start address shows
  // spaces too.
  for (size_t i = 0; i < kTextMemoryBytes; i += 2) {
    text_memory_[i] = ' ';
    text_memory_[i + 1] = 0x07;
  }
}

void Vga::Out(uint16_t p, uint8_t value) {
  switch (p) {
    case port::kAttributeController: attributes.Write(value); break;
    case port::kMiscOutputWrite: clocking.WriteMiscOutput(value); break;
    case port::kSequencerIndex: clocking.SetSequencerIndex(value); break;
    case port::kSequencerData: clocking.WriteSequencer(value); break;
    case port::kDacReadIndex: dac.SetReadIndex(value); break;
    case port::kDacWriteIndex: dac.SetWriteIndex(value); break;
    case port::kDacData: dac.WriteData(value); break;
    case port::kCrtcIndex: crtc.SetIndex(value); break;
    case port::kCrtcData: crtc.WriteData(value); break;
    default: break;
  }
}

uint8_t Vga::In(uint16_t p) {
  switch (p) {
    case port::kAttributeRead: return attributes.Read();
    case port::kSequencerData: return clocking.ReadSequencer();
    case port::kDacData: return dac.ReadData();
    case port::kMiscOutputRead: return clocking.MiscOutput();
    case port::kCrtcIndex: return crtc.Index();
    case port::kCrtcData: return crtc.ReadData();
    // The flip-flop is reset whatever in_retrace answers, so the next write to 3C0h is an index.
    // in_retrace must hold a function, as calling an empty std::function throws.
    case port::kInputStatus: attributes.ResetFlipFlop(); return in_retrace() ? 0x08 : 0x00;
    default: return 0xFF;
  }
}

size_t Vga::StartAddressBytes() const {
  // The start address counts cells; text memory holds two bytes a cell.
  return ((size_t{crtc.Register(Crtc::kStartAddressHigh)} << 8) | crtc.Register(Crtc::kStartAddressLow)) * 2;
}

VisibleCell Vga::Visible(int column, int row) const {
  // Each term is even and so is the memory size, so the wrapped offset is even too and offset + 1
  // stays inside.
  const size_t offset = (StartAddressBytes() + size_t(row) * RowStrideBytes() + size_t(column) * 2) % kTextMemoryBytes;
  VisibleCell cell;
  cell.offset = offset;
  cell.character = text_memory_[offset];
  cell.attribute = text_memory_[offset + 1];
  const bool blink_mode = attributes.BlinkEnabled();
  cell.foreground = ColourOf(cell.attribute & 0x0F);
  // Attribute 9Eh with blinking on is colour 14 on 1, blinking; with it off, bit 7 joins the
  // background and gives 14 on 9, steady.
  cell.background = ColourOf(blink_mode ? (cell.attribute >> 4) & 0x07 : cell.attribute >> 4);
  cell.blinks = blink_mode && (cell.attribute & 0x80) != 0;
  return cell;
}

}  // namespace platform
