#pragma once
// The synthetic ANSI art the benchmarks share.
#include <string>

namespace bench {

// Lines of art as drawing programs save them: colour changes every few cells, shaded blocks, skipped cells.
inline std::string SyntheticArt(size_t bytes) {
  std::string art;
  unsigned seed = 1;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (art.size() < bytes) {
    int column = 0;
    while (column < 76) {
      switch (next() % 4) {
        case 0: art += "\x1b[" + std::to_string(30 + next() % 8) + "m"; break;
        case 1: art += "\x1b[1;" + std::to_string(40 + next() % 8) + "m"; break;
        case 2: {
          const unsigned skip = 1 + next() % 6;
          art += "\x1b[" + std::to_string(skip) + "C";
          column += static_cast<int>(skip);
          break;
        }
        default: break;
      }
      for (unsigned n = 2 + next() % 6; n > 0; --n, ++column) art.push_back(static_cast<char>(0xB0 + next() % 4 * 8));
    }
    art += "\r\n";
  }
  art.resize(bytes);
  return art;
}

}  // namespace bench
