/*
 * Builds PSF console fonts byte by byte and checks how they are parsed, unzipped and assembled
 * into ROM fonts. Parse is expected to give 256 glyphs, one byte a row, or nothing. Assemble
 * starts from a base font and replaces single glyphs with ones from other files, fetched through a
 * callback that a map stands behind here. The last two tests read the installed console fonts and
 * are skipped when those are absent.
 */
#include "platform/psf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/vga.hpp"

namespace platform::psf {
namespace {

// Stores the lowest byte first, as PSF2 headers do: 257 becomes 01 01 00 00. The four bytes from
// `at` must already exist in `b`.
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A PSF2 of 257 glyphs 8x4 with a 36-byte header: glyph g's rows are g, g+1, g+2, g+3.
std::vector<uint8_t> HandMadePsf2(uint32_t width = 8) {
  std::vector<uint8_t> b(36 + 257 * 4, 0);
  std::copy(std::begin(v2::kMagic), std::end(v2::kMagic), b.begin());
  // Four bytes longer than the standard 32-byte header, so a parser that assumed 32 would read its
  // glyphs shifted by one.
  PutWord(b, v2::kHeaderSizeOffset, 36);
  PutWord(b, v2::kGlyphCountOffset, 257);
  PutWord(b, v2::kGlyphBytesOffset, 4);
  PutWord(b, v2::kHeightOffset, 4);
  PutWord(b, v2::kWidthOffset, width);
  for (size_t g = 0; g < 257; ++g) {
    // Values wrap at 256: row 3 of glyph 255 is 258, stored as 2.
    for (size_t r = 0; r < 4; ++r) b[36 + g * 4 + r] = static_cast<uint8_t>(g + r);
  }
  return b;
}

TEST(Psf, Version2HeaderSizeAndFirst256GlyphsAreHonoured) {
  const auto font = Parse(HandMadePsf2());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 4);
  ASSERT_EQ(font->glyphs.size(), 256u * 4);
  // Row 2 of glyph 0x41 is 0x41 + 2.
  EXPECT_EQ(font->glyphs[0x41 * 4 + 2], 0x43);
  EXPECT_EQ(font->glyphs.back(), static_cast<uint8_t>(255 + 3));
}

TEST(Psf, Version1With512GlyphsKeepsTheFirst256) {
  std::vector<uint8_t> b = {v1::kMagic[0], v1::kMagic[1], v1::kMode512, 2};
  // Two rows a glyph: the low byte of its number, then the high byte, which is 0 for the 256
  // glyphs kept.
  for (size_t g = 0; g < 512; ++g) b.insert(b.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8)});
  const auto font = Parse(b);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 2);
  ASSERT_EQ(font->glyphs.size(), 512u);
  EXPECT_EQ(font->glyphs[2 * 0xFF], 0xFF);
}

TEST(Psf, RefusesWhatItCannotHold) {
  // Nine pixels need two bytes a row, but a font here has one.
  auto wide = HandMadePsf2(9);
  auto truncated = HandMadePsf2();
  truncated.resize(truncated.size() - 8);  // 255 glyphs
  // The header promises 256 glyphs of 16 rows, and a single row follows.
  const std::vector<uint8_t> v1_short = {v1::kMagic[0], v1::kMagic[1], 0, 16, 0xFF};
  const std::vector<uint8_t> not_a_font(4096, 0x20);
  for (const auto& bytes : {wide, truncated, v1_short, not_a_font, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(Parse(bytes));
  }
}

TEST(Psf, GunzipPassesPlainBytesAndRefusesADamagedStream) {
  const std::vector<uint8_t> plain = {1, 2, 3};
  EXPECT_EQ(Gunzip(plain), plain);
  // A complete ten-byte gzip header, then 0xFF, whose low three bits announce a final block of the
  // reserved type 3.
  const std::vector<uint8_t> damaged = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF};
  EXPECT_FALSE(Gunzip(damaged));
}

// A PSF 1 font of 256 glyphs, `height` lines each, every row of them `row`.
std::vector<uint8_t> FlatPsf1(uint8_t row, uint8_t height = 2) {
  std::vector<uint8_t> b = {v1::kMagic[0], v1::kMagic[1], 0, height};
  b.resize(b.size() + 256 * height, row);
  return b;
}

TEST(Psf, ARomFontIsItsBaseWithTheGlyphsItBorrows) {
  // Glyph 0x41 of the result comes from glyph 0x42 of "other"; the differing numbers would expose
  // a mix-up of the two.
  const Borrowed borrowed[] = {{0x41, "other", 0x42}};
  const RomRecipe rom{2, 437, "base", borrowed};
  std::map<std::string, std::vector<uint8_t>, std::less<>> files = {{"base", FlatPsf1(0x11)}};
  std::vector<uint8_t> other = FlatPsf1(0x22);
  // Marks only the first row of the borrowed glyph, so the result shows that its rows keep their
  // order: 0x99, then 0x22.
  other[v1::kHeaderBytes + 0x42 * 2] = 0x99;
  files["other"] = other;
  // Captures the map by reference, so the changes made to `files` below reach each later Assemble.
  auto read = [&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    const auto at = files.find(name);
    if (at == files.end()) return std::nullopt;
    return at->second;
  };
  const std::optional<Font> font = Assemble(rom, read);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 2);
  std::vector<uint8_t> expected(256 * 2, 0x11);
  expected[0x41 * 2] = 0x99;
  expected[0x41 * 2 + 1] = 0x22;
  EXPECT_EQ(font->glyphs, expected);

  // Any file missing, damaged or of another height, and there is no font.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"other", {}}, {"other", FlatPsf1(0x22, 3)}, {"base", FlatPsf1(0x11, 3)}, {"base", {0x1F, 0x8B, 8}}}) {
    SCOPED_TRACE(name + " of " + std::to_string(bytes.size()) + " bytes");
    const auto saved = files;
    files[name] = bytes;
    EXPECT_FALSE(Assemble(rom, read));
    // Puts the sound files back, so that each case has one fault only.
    files = saved;
  }
  files.erase("other");
  EXPECT_FALSE(Assemble(rom, read));
}

TEST(Psf, ConsoleDataMakesEveryRomFont) {
  const std::string base = std::string(kConsoleFontFolder) + "cp865-8x16.psf.gz";
  if (!std::filesystem::exists(base)) GTEST_SKIP() << base << " absent: install console-data";
  for (const RomRecipe& rom : RomRecipes()) {
    SCOPED_TRACE(std::to_string(rom.height) + " lines, code page " + std::to_string(rom.code_page));
    // Compares addresses: the lookup must return the entry of the table itself, so `rom` has to
    // stay a reference. Two recipes with the same height and code page would fail here too.
    EXPECT_EQ(FindRomRecipe(rom.height, rom.code_page), &rom);
    const std::optional<Font> font = ReadRomFont(rom);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->height, rom.height);
  }
  EXPECT_EQ(FindRomRecipe(8, 866), nullptr);
}

TEST(Psf, PackagedCodePage437Font) {
  const std::string base = std::string(kConsoleFontFolder) + "cp865-8x16.psf.gz";
  if (!std::filesystem::exists(base)) GTEST_SKIP() << base << " absent: install console-data";
  const auto& font = DefaultFont();
  ASSERT_TRUE(font);
  ASSERT_EQ(font->height, 16);
  // A view of the 16 rows of one character, which start at 16 times its code.
  auto glyph = [&](uint8_t c) { return std::span(font->glyphs).subspan(size_t{c} * 16, 16); };
  EXPECT_TRUE(std::ranges::all_of(glyph(0xDB), [](uint8_t row) { return row == 0xFF; }));
  // 0xC4 is the horizontal line: one full row and fifteen blank ones.
  EXPECT_EQ(std::ranges::count(glyph(0xC4), 0xFF), 1);
  EXPECT_EQ(std::ranges::count(glyph(0xC4), 0x00), 15);
  EXPECT_TRUE(std::ranges::all_of(glyph(0x20), [](uint8_t row) { return row == 0; }));

  // Mode 3 puts it in the adapter.
  Vga vga;
  EXPECT_TRUE(std::ranges::equal(vga.font.Glyph(0xDB), glyph(0xDB)));
  EXPECT_TRUE(std::ranges::equal(vga.font.Glyph('A'), glyph('A')));
  // Code pages 437 and 865 differ at 0x9B, so this compares a glyph that the cp865 base alone
  // would not give.
  EXPECT_TRUE(std::ranges::equal(vga.font.Glyph(0x9B), glyph(0x9B)));
}

}  // namespace
}  // namespace platform::psf
