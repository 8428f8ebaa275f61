/*
 * Checks that font data is read into a height and the rows of 256 glyphs, using fonts built by
 * hand in both PSF versions, and that data too short, too wide or of another kind is refused.
 * Gunzip is tested on its own. The last test reads the installed console font, if there is one,
 * and compares it with what a new Vga holds.
 */
#include "platform/psf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vga.hpp"

namespace platform::psf {
namespace {

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Least significant byte first: 257 is stored as 01 01 00 00.
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A PSF2 of 257 glyphs 8x4 with a 36-byte header: glyph g's rows are g, g+1, g+2, g+3.
std::vector<uint8_t> HandMadePsf2(uint32_t width = 8) {
  std::vector<uint8_t> b(36 + 257 * 4, 0);
  std::copy(std::begin(v2::kMagic), std::end(v2::kMagic), b.begin());
  PutWord(b, v2::kHeaderSizeOffset, 36);
  PutWord(b, v2::kGlyphCountOffset, 257);
  PutWord(b, v2::kGlyphBytesOffset, 4);
  PutWord(b, v2::kHeightOffset, 4);
  PutWord(b, v2::kWidthOffset, width);
  for (size_t g = 0; g < 257; ++g) {
    // The cast wraps, so glyph 255 ends in 255 + 3 = 258, stored as 0x02.
    for (size_t r = 0; r < 4; ++r) b[36 + g * 4 + r] = static_cast<uint8_t>(g + r);
  }
  return b;
}

TEST(Psf, Version2HeaderSizeAndFirst256GlyphsAreHonoured) {
  const auto font = Parse(HandMadePsf2());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 4);
  ASSERT_EQ(font->glyphs.size(), 256u * 4);
  EXPECT_EQ(font->glyphs[0x41 * 4 + 2], 0x43);
  EXPECT_EQ(font->glyphs.back(), static_cast<uint8_t>(255 + 3));
}

TEST(Psf, Version1With512GlyphsKeepsTheFirst256) {
  std::vector<uint8_t> b = {v1::kMagic[0], v1::kMagic[1], v1::kMode512, 2};
  for (size_t g = 0; g < 512; ++g) b.insert(b.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8)});
  const auto font = Parse(b);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 2);
  ASSERT_EQ(font->glyphs.size(), 512u);
  // At two rows a glyph, glyph 255 sits at bytes 510 and 511, and its first row is the low byte,
  // 0xFF.
  EXPECT_EQ(font->glyphs[2 * 0xFF], 0xFF);
}

TEST(Psf, RefusesWhatItCannotHold) {
  auto wide = HandMadePsf2(9);
  auto truncated = HandMadePsf2();
  // 1064 - 8 = 1056 bytes, less 36 of header, leaves 1020: one glyph short of the 256 a font
  // keeps, though the header still claims 257.
  truncated.resize(truncated.size() - 8);  // 255 glyphs
  const std::vector<uint8_t> v1_short = {v1::kMagic[0], v1::kMagic[1], 0, 16, 0xFF};
  const std::vector<uint8_t> not_a_font(4096, 0x20);
  for (const auto& bytes : {wide, truncated, v1_short, not_a_font, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(Parse(bytes));
  }
}

TEST(Psf, GunzipPassesPlainBytesAndRefusesADamagedStream) {
  const std::vector<uint8_t> plain = {1, 2, 3};
  EXPECT_EQ(Gunzip(plain), plain);
  // A whole ten-byte gzip header, then a deflate block whose type bits are 11, a reserved value,
  // so the data fails and not the signature.
  const std::vector<uint8_t> damaged = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF};
  EXPECT_FALSE(Gunzip(damaged));
}

TEST(Psf, PackagedCodePage437Font) {
  if (!std::filesystem::exists(kDefaultFontPath)) GTEST_SKIP() << kDefaultFontPath << " absent: install console-data";
  const auto& font = DefaultFont();
  ASSERT_TRUE(font);
  ASSERT_EQ(font->height, 16);
  auto glyph = [&](uint8_t c) { return std::span(font->glyphs).subspan(size_t{c} * 16, 16); };
  EXPECT_TRUE(std::ranges::all_of(glyph(0xDB), [](uint8_t row) { return row == 0xFF; }));
  EXPECT_EQ(std::ranges::count(glyph(0xC4), 0xFF), 1);
  EXPECT_EQ(std::ranges::count(glyph(0xC4), 0x00), 15);
  EXPECT_TRUE(std::ranges::all_of(glyph(0x20), [](uint8_t row) { return row == 0; }));

  // Mode 3 puts it in the adapter.
  Vga vga;
  EXPECT_TRUE(std::ranges::equal(vga.font.Glyph(0xDB), glyph(0xDB)));
  EXPECT_TRUE(std::ranges::equal(vga.font.Glyph('A'), glyph('A')));
}

}  // namespace
}  // namespace platform::psf
