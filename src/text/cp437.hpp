#pragma once
// Code page 437, the character set of the text screen, as Unicode: every one of the 256 bytes has a glyph,
// the control range (01h-1Fh) and 7Fh included, so no byte ever reaches a terminal as a control code.
#include <cstdint>
#include <optional>
#include <string>

namespace cp437 {

// The glyph of a text-screen byte. Byte 0 is a blank cell and maps to U+0020.
char32_t ToUnicode(uint8_t byte);

// The byte whose glyph is the code point, if code page 437 has one. U+0020 gives 20h, never 0.
std::optional<uint8_t> FromUnicode(char32_t code_point);

// Appends the UTF-8 form of the byte's glyph.
void AppendUtf8(std::string& out, uint8_t byte);

}  // namespace cp437
