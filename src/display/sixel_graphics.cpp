/*
 * Appends the parts of a sixel image to the caller's string, to be called in order: start,
 * colours, bands with a separator between them, end. The band encoder gathers a six-bit mask per
 * column for each register, then writes each register's masks as one run-length coded line.
 */
#include "display/sixel_graphics.hpp"

namespace display::sixel {
namespace {

// Shorter as a count from here on: "!4x" against "xxxx".
constexpr int kShortestRepeat = 4;

void AppendRun(std::string& out, char sixel, int count) {
  if (count >= kShortestRepeat) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(size_t(count), sixel);
  }
}

}  // namespace

// Rounds to the nearest percent, so close channels merge: 127 and 128 both give 50, which
// FromPercent turns into 128.
int Percent(uint8_t channel) { return (channel * 100 + 127) / 255; }

uint8_t FromPercent(int percent) { return static_cast<uint8_t>((percent * 255 + 50) / 100); }

void AppendStart(std::string& out, int width, int height) {
  out += "\x1bP0;1;0q\"1;1;";
  out += std::to_string(width);
  out += ';';
  out += std::to_string(height);
}

void AppendColour(std::string& out, int index, colour::Rgb8 rgb) {
  out += '#';
  out += std::to_string(index);
  out += ";2;";
  out += std::to_string(Percent(rgb.r));
  out += ';';
  out += std::to_string(Percent(rgb.g));
  out += ';';
  out += std::to_string(Percent(rgb.b));
}

void BandEncoder::Append(std::string& out, std::span<const uint8_t* const> lines, int width) {
  // Each register's sixels in one pass over the band, then a line for each register it used.
  auto& bits = bits_;
  std::array<bool, 256> used{};
  std::array<uint8_t, 256> order{};
  int registers = 0;
  for (int x = 0; x < width; ++x) {
    for (size_t k = 0; k < lines.size(); ++k) {
      const uint8_t r = lines[k][x];
      if (r == kTransparent) continue;
      if (!used[r]) {
        used[r] = true;
        order[size_t(registers++)] = r;
        // Cleared at a register's first use in the band, as the buffer may still hold an earlier
        // band's masks.
        bits[r].assign(size_t(width), 0);
      }
      bits[r][size_t(x)] = static_cast<char>(bits[r][size_t(x)] | 1 << k);
    }
  }
  for (int i = 0; i < registers; ++i) {
    const std::string& line = bits[order[size_t(i)]];
    if (i > 0) out += '$';
    out += '#';
    out += std::to_string(order[size_t(i)]);
    // Blank columns at the end need no bytes, since '$' and '-' both return to the left edge.
    size_t end = line.size();
    while (end > 0 && line[end - 1] == 0) --end;
    for (size_t x = 0; x < end;) {
      size_t run = x + 1;
      while (run < end && line[run] == line[x]) ++run;
      AppendRun(out, static_cast<char>('?' + line[x]), static_cast<int>(run - x));
      x = run;
    }
  }
}

void AppendEnd(std::string& out) { out += "\x1b\\"; }

}  // namespace display::sixel
