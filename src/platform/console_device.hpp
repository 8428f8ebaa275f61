#pragma once
// DOS's console device, as the program's text output and key reads go through it: the attribute its output
// is drawn in, as its ANSI driver keeps one, and the scan code of an extended key, which a character read
// hands out as a zero first and its scan code at the next read.
#include <cstdint>

namespace platform {

struct ConsoleDevice {
  uint8_t attribute = 0x07;
  uint8_t pending_scan = 0;  // 0: no extended key half read
};

}  // namespace platform
