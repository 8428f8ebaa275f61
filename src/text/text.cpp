/*
 * Converts numbers to text and back, pads strings, and carries text between UTF-8 and code page
 * 437: ShownName turns characters into code page bytes, PrintableText turns unprintable bytes into
 * UTF-8 glyphs.
 */
#include "text/text.hpp"

#include <charconv>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace text {

std::string IntToStr(int64_t n) { return std::to_string(n); }

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

int32_t StrToInt(std::string_view s) {
  int32_t value = 0;
  // With no digits or on overflow from_chars leaves `value` alone, so the result is 0; "-12x"
  // gives -12.
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

std::string ShownName(std::string_view name) {
  // Checking the whole name first means Decode below cannot return 0, which would leave `i` stuck.
  if (!utf8::IsValid(name)) return std::string(name);
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (byte < 0x80) {
      shown.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    char32_t cp = 0;
    i += utf8::Decode(name, i, cp);
    shown.push_back(static_cast<char>(cp437::FromUnicode(cp).value_or('?')));
  }
  return shown;
}

std::string PrintableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    char32_t cp = 0;
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++i;
    } else if (const size_t n = byte >= 0x80 ? utf8::Decode(bytes, i, cp) : 0;
               n > 0 && (cp < 0x80 || cp >= 0xA0)) {  // C1 controls are not let through
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // A C1 control such as C2 85 lands here twice, one glyph for each byte.
      cp437::AppendUtf8(out, byte);
      ++i;
    }
  }
  return out;
}

}  // namespace text
