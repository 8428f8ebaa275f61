/*
 * Builds JSON text by hand, byte by byte. FileMember leaves its object open for the caller to add
 * members and the closing brace.
 */
#include "shell/json_text.hpp"

#include <cstdio>

#include "text/text.hpp"
#include "text/utf8.hpp"

namespace json_text {

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FileMember(std::string_view file) {
  if (utf8::IsValid(file)) return "{\"file\":" + Quoted(file);
  std::string hex;
  for (const char c : file) {
    char digits[3];
    // Without the unsigned cast a byte such as 0xe9 could be widened as a negative number and lose
    // its two-digit form.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  return "{\"file\":" + Quoted(text::PrintableText(file)) + ",\"file_hex\":\"" + hex + "\"";
}

}  // namespace json_text
