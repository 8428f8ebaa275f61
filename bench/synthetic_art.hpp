#pragma once
// The synthetic ANSI art the benchmarks share.
#include <algorithm>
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

// Exactly `rows` rows of 80 columns, as editors save dense colour art: each row's 80th cell wraps the cursor to
// the next (no CR LF), a colour change every few cells, some of them whole resets. The last row stops a cell
// short, so that no wrap leaves the cursor on a row of its own. About 190 bytes a row: 4 MiB is some 22,000.
inline std::string SyntheticRows(size_t rows) {
  static constexpr char kGlyphs[] = "\x20\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD\xB3\xBA\xFEwW";
  std::string art;
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto colour = [&next](unsigned base) { return std::to_string(base + next() % 8); };
  for (size_t row = 0; row < rows; ++row) {
    const unsigned width = row + 1 == rows ? 79 : 80;
    for (unsigned column = 0; column < width;) {
      switch (next() % 4) {
        case 0: art += "\x1b[" + colour(30) + "m"; break;
        case 1: art += "\x1b[" + colour(30) + ";" + colour(40) + "m"; break;
        case 2: art += "\x1b[0;1;" + colour(30) + ";" + colour(40) + "m"; break;
        default: break;
      }
      const char glyph = kGlyphs[next() % (sizeof kGlyphs - 1)];
      for (unsigned n = std::min(1 + next() % 8, width - column); n > 0; --n, ++column) art.push_back(glyph);
    }
  }
  return art;
}

// As SyntheticRows, with PabloDraw's 24-bit foregrounds and backgrounds in place of most palette codes, of
// `colours` different ones: past 240 (with the 16 text colours) the PNG is a truecolour one.
inline std::string SyntheticRows24(size_t rows, unsigned colours) {
  static constexpr char kGlyphs[] = "\x20\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD\xB3\xBA\xFEwW";
  std::string art;
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto rgb = [&next, colours] {
    const unsigned c = next() % colours * 2654435761u;  // spread over the cube
    return std::to_string(c >> 24) + ";" + std::to_string(c >> 16 & 0xFF) + ";" + std::to_string(c >> 8 & 0xFF);
  };
  for (size_t row = 0; row < rows; ++row) {
    const unsigned width = row + 1 == rows ? 79 : 80;
    for (unsigned column = 0; column < width;) {
      switch (next() % 4) {
        case 0: art += "\x1b[1;" + rgb() + "t"; break;
        case 1: art += "\x1b[0;" + rgb() + "t"; break;
        case 2: art += "\x1b[0;1;" + std::to_string(30 + next() % 8) + "m"; break;
        default: break;
      }
      const char glyph = kGlyphs[next() % (sizeof kGlyphs - 1)];
      for (unsigned n = std::min(1 + next() % 8, width - column); n > 0; --n, ++column) art.push_back(glyph);
    }
  }
  return art;
}

}  // namespace bench
