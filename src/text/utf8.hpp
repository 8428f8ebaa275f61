#pragma once
// UTF-8, the one decoder and encoder of the program: names from the host, the stored screens' rows and
// text made safe to print all go through it.
#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// One sequence of two to four bytes at `i`, strictly: shortest form, no surrogates, at most U+10FFFF, and
// never a byte beyond the end of `s`. Returns its length and sets `code_point`; 0 when the bytes there are
// not one, `code_point` then unchanged.
size_t Decode(std::string_view s, size_t i, char32_t& code_point);

// Whether the whole of `s` is UTF-8.
bool IsValid(std::string_view s);

// Appends the UTF-8 form of a code point.
void Append(std::string& out, char32_t code_point);

}  // namespace utf8
