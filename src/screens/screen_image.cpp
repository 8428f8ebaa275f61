/*
 * Turns readable rows into header and cell bytes, walking each text row by glyph and its attribute
 * row by byte so both stay on the same column.
 */
#include "screens/screen_image.hpp"

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace screens {
namespace {

// Letters count only in lower case: 'e' gives 14, while 'E' falls through to 07h.
uint8_t AttributeFor(char code) {
  if (code >= '0' && code <= '9') return static_cast<uint8_t>(code - '0');
  if (code >= 'a' && code <= 'f') return static_cast<uint8_t>(code - 'a' + 10);
  if (code == 'h') return 0x70;
  return 0x07;
}

// Low byte first: 4000 is 0FA0h, stored as A0h, 0Fh.
void PutWord(ScreenImage& image, size_t at, uint16_t value) {
  image.bytes[at] = static_cast<uint8_t>(value);
  image.bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ScreenImage ImageFromRows(std::span<const std::string_view, kImageRows> text,
                          std::span<const std::string_view, kImageRows> attributes) {
  ScreenImage image;
  PutWord(image, 0, kImageColumns);
  PutWord(image, 2, kImageRows);
  PutWord(image, 4, kCellBytes);
  for (size_t r = 0; r < kImageRows; ++r) {
    const std::string_view row = text[r];
    size_t i = 0;
    for (size_t c = 0; c < kImageColumns; ++c) {
      uint8_t glyph = ' ';
      if (i < row.size()) {
        char32_t cp = static_cast<uint8_t>(row[i]);
        const size_t n = cp < 0x80 ? 1 : utf8::Decode(row, i, cp);
        glyph = cp437::FromUnicode(cp).value_or('?');
        // A decode length of 0 still advances one byte, so a bad sequence cannot stall the row.
        i += n == 0 ? 1 : n;
      }
      const size_t cell = kHeaderBytes + (r * kImageColumns + c) * 2;
      image.bytes[cell] = glyph;
      image.bytes[cell + 1] = AttributeFor(c < attributes[r].size() ? attributes[r][c] : ' ');
    }
  }
  return image;
}

}  // namespace screens
