/*
 * Writes text to the console while turning "|" codes into changes of the current attribute or line
 * breaks. The attribute is shared with the rest of the console, so the last colour set stays in
 * force after the message.
 */
#include "console/pipe_writer.hpp"

#include <cstdint>

#include "console/text_console.hpp"

namespace pipe_writer {
namespace {

void SetForeground(uint8_t n) {
  const uint8_t a = text_console::CurrentAttribute();
  if (n <= 15) {
    // Keeps the background and drops the blink bit: 1Fh with foreground 8 becomes 18h.
    text_console::SetCurrentAttribute(static_cast<uint8_t>((a & 0x70) | n));
  } else {
    text_console::SetCurrentAttribute(static_cast<uint8_t>((a & 0x70) | (n & 0x0F) | 0x80));
  }
}

void SetBackground(int n) {
  const uint8_t a = text_console::CurrentAttribute();
  // Keeps blink and foreground: 0Fh with background 1 becomes 1Fh.
  text_console::SetCurrentAttribute(static_cast<uint8_t>((a & 0x8F) | ((n & 7) << 4)));
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // Comparing with the base turns letters away in decimal: "A" is 10, which base 10 refuses and
  // base 16 takes.
  return v < base ? v : -1;
}

}  // namespace

int ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  // Unsigned, so that a long run of digits wraps as a machine word does instead of overflowing.
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return 0;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  return static_cast<int>(negative ? 0U - value : value);
}

void WritePipe(std::string_view s, Controls controls) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '|') {
      const auto byte = static_cast<uint8_t>(s[i]);
      if (controls == Controls::kShown && byte < 0x20) {
        text_console::WriteGlyph(byte);
      } else {
        text_console::WriteChar(byte);
      }
      continue;
    }
    // At the end of the text this is shorter than two characters or empty, which the tests below
    // allow for.
    const std::string_view two = s.substr(i + 1, 2);
    if (two == "CR") {
      text_console::WriteChar('\r');
      text_console::WriteChar('\n');
    } else if (!two.empty() && two[0] == 'B') {
      // "B" is tested before the number, and only the one character after it is read.
      SetBackground(ReadNumber(two.substr(1)));
    } else if (const int n = ReadNumber(two); n < 16) {
      SetForeground(static_cast<uint8_t>(n & 0xFF));
    }
    // With the loop's own step this passes all three characters, also for a number of 16 or more,
    // which changes nothing.
    i += 2;
  }
}

}  // namespace pipe_writer
