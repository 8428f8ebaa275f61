#pragma once
// What the tests of real terminals on a private X server share: the server started on a display it picks,
// and its screen read back from xwd's dump, so that no image library is needed.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness/child_process.hpp"

namespace e2e {

// Starts Xvfb with one 1280x800 screen of depth 24 in `xvfb`, logging to `log`; the display's name (":N"),
// or nothing when it did not start.
inline std::optional<std::string> StartXvfb(Child& xvfb, const std::string& log) {
  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) return std::nullopt;
  xvfb.Start({*FindProgram("Xvfb"), "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1280x800x24",
              "-nolisten", "tcp"},
             {{"PATH", std::getenv("PATH")}}, log, display_pipe[1]);
  close(display_pipe[1]);
  std::string number;
  pollfd readable{display_pipe[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&readable, 1, 10'000) > 0) {
    char c = 0;
    if (read(display_pipe[0], &c, 1) != 1) break;
    number += c;
  }
  close(display_pipe[0]);
  if (number.find('\n') == std::string::npos) return std::nullopt;
  return ":" + number.substr(0, number.find('\n'));
}

// The X server's screen as 24-bit RGB, from xwd's dump of a TrueColor visual. xwd packs the root window of
// Xvfb's depth 24 three bytes to a pixel (in lines still padded as for four), a window four: each as it says.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
inline std::optional<Screenshot> ReadXwd(const std::string& dump) {
  const auto field = [&](size_t index) {
    const size_t at = index * 4;
    return uint32_t{uint8_t(dump[at])} << 24 | uint32_t{uint8_t(dump[at + 1])} << 16 |
           uint32_t{uint8_t(dump[at + 2])} << 8 | uint32_t{uint8_t(dump[at + 3])};
  };
  if (dump.size() < 100) return std::nullopt;
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7),
                 bits_per_pixel = field(11), bytes_per_line = field(12), colours = field(19);
  const size_t data = header + size_t{colours} * 12;
  const uint32_t pixel_bytes = bits_per_pixel / 8;
  if (field(16) != 0xFF || field(15) != 0xFF00 || field(14) != 0xFF0000 ||
      (bits_per_pixel != 32 && bits_per_pixel != 24) || bytes_per_line < width * pixel_bytes ||
      dump.size() < data + size_t{bytes_per_line} * height) {
    return std::nullopt;
  }
  Screenshot shot{int(width), int(height), {}};
  shot.rgb.reserve(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const char* p = dump.data() + data + size_t{y} * bytes_per_line + size_t{x} * pixel_bytes;
      uint32_t v = 0;
      for (uint32_t k = 0; k < pixel_bytes; ++k) {
        v |= uint32_t{uint8_t(p[k])} << (byte_order == 0 ? 8 * k : 8 * (pixel_bytes - 1 - k));
      }
      shot.rgb.insert(shot.rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
  }
  return shot;
}

// Standard output of a shell command.
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace e2e
