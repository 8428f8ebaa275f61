#pragma once
// Small text routines shared by the screens, the catalogue and the packager: numbers as text and back,
// padding, and names as the screen shows them.
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Decimal digits, a minus sign for negative values.
std::string IntToStr(int64_t n);
// `s` with blanks appended up to `width`; a longer `s` comes back whole.
std::string PadRight(std::string_view s, size_t width);
// The value of the leading decimal digits of `s`; 0 when there are none.
int32_t StrToInt(std::string_view s);

// A name as the screen shows it, one code page 437 byte per character: a name that is valid UTF-8 is
// decoded and each character becomes its glyph's byte, or "?" where the code page has none; any other name
// is shown byte for byte.
std::string ShownName(std::string_view name);

// A stranger's bytes made safe to print: valid UTF-8 stays, control and stray bytes become code page 437 glyphs.
std::string PrintableText(std::string_view bytes);

}  // namespace text
