/*
 * Decodes and encodes UTF-8: Decode takes multi-byte sequences only, so IsValid steps over ASCII
 * itself and lets Decode judge the rest.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace utf8 {

size_t Decode(std::string_view s, size_t i, char32_t& code_point) {
  if (i >= s.size()) return 0;
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF, so they get 0,
  // like ASCII and continuation bytes.
  const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                   : lead >= 0xE0 && lead <= 0xEF ? 3
                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                  : 0;
  if (n == 0 || n > s.size() - i) return 0;
  // The mask keeps the lead's payload bits: E2 82 AC starts as 2, grows to 82h, then to 20ACh.
  char32_t cp = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Two-byte forms need no shortest-form check, since a lead of C2 or more already gives at least
  // 80h.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code_point = cp;
  return n;
}

bool IsValid(std::string_view s) {
  char32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = static_cast<uint8_t>(s[i]) < 0x80 ? 1 : Decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The ranges pick the shortest form: E9h becomes C3 A9.
void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace utf8
