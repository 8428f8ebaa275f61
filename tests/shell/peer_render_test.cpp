// Our PNG output beside Debian's ansilove, a peer renderer, at the same character width and font: every cell
// must be the same, pixel for pixel, in every one of the 256 characters and on real art.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/png_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAnsilove = "/usr/bin/ansilove";
// The font ours is made from.
constexpr const char* kConsoleFont = "/usr/share/consolefonts/cp865-8x16.psf.gz";

// Runs the program with its output thrown away; its exit code, or -1.
int RunQuietly(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Case {
  const char* file;
  std::vector<std::string> ours;    // options after --render FILE --output OUT
  std::vector<std::string> theirs;  // options before -o OUT FILE
  uint32_t cell_width;
  uint32_t cell_height;
};

// Draws `source` with both and compares their pictures cell by cell over the rows both have (ours may have one
// black row more, after an ANSI file's last line break); the first cells that differ, or nothing.
std::string CellsThatDiffer(const std::string& binary, const std::string& source, const Case& c,
                            const test_support::TempDir& dir) {
  std::vector<std::string> ours = {binary, "--render", source, "--output", dir / "ours.png"};
  ours.insert(ours.end(), c.ours.begin(), c.ours.end());
  std::vector<std::string> theirs = {kAnsilove};
  theirs.insert(theirs.end(), c.theirs.begin(), c.theirs.end());
  theirs.insert(theirs.end(), {"-o", dir / "theirs.png", source});
  if (RunQuietly(ours) != 0) return "veldrix failed";
  if (RunQuietly(theirs) != 0) return "ansilove failed";
  const test_support::PngImage a = test_support::ReadPng(dir / "ours.png");
  const test_support::PngImage b = test_support::ReadPng(dir / "theirs.png");
  if (a.width != b.width || a.height < b.height || a.height > b.height + c.cell_height || b.height == 0) {
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  }
  int differing = 0;
  std::string first_cells;
  for (uint32_t row = 0; row < b.height / c.cell_height; ++row) {
    for (uint32_t column = 0; column < a.width / c.cell_width; ++column) {
      bool same = true;
      for (uint32_t y = row * c.cell_height; y < (row + 1) * c.cell_height; ++y) {
        for (uint32_t x = column * c.cell_width; x < (column + 1) * c.cell_width; ++x) {
          same = same && a.At(x, y) == b.At(x, y);
        }
      }
      if (!same && ++differing <= 10) {
        first_cells += " (row " + std::to_string(row) + ", column " + std::to_string(column) + ")";
      }
    }
  }
  if (differing == 0) return {};
  return std::to_string(differing) + " cells differ, the first of them:" + first_cells;
}

bool CanCompare(std::string& why) {
  if (access(kAnsilove, X_OK) != 0) why = std::string("no ansilove at ") + kAnsilove + " (Debian's ansilove)";
  if (!fs::exists(kConsoleFont)) why = std::string("no console font at ") + kConsoleFont + " (Debian's console-data)";
  return why.empty();
}

TEST(BesideAnsilove, EveryCharacterInEveryFontAndWidthIsTheSame) {
  std::string why;
  if (!CanCompare(why)) GTEST_SKIP() << why;
  const char* binary = std::getenv("VELDRIX_BINARY");
  ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";

  // Every code twice, grey on black and yellow on blue, so that the ninth column shows its background and,
  // for the line-drawing characters, its eighth column.
  test_support::TempDir dir;
  std::string cells;
  for (const char attribute : {'\x07', '\x1E'}) {
    for (int code = 0; code < 256; ++code) cells += {static_cast<char>(code), attribute};
  }
  cells.resize(7 * 80 * 2, '\0');
  test_support::WriteFile(dir / "all.bin", cells);
  const Case cases[] = {
      {"8 dots", {"--font-width", "8"}, {"-b", "8", "-c", "80"}, 8, 16},
      {"9 dots", {"--font-width", "9"}, {"-b", "9", "-c", "80"}, 9, 16},
      {"80x50", {"--font-width", "8", "--font", "IBM VGA50"}, {"-b", "8", "-c", "80", "-f", "80x50"}, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(CellsThatDiffer(binary, dir / "all.bin", c, dir), "");
  }
}

// PabloDraw's 24-bit foregrounds and backgrounds among the palette codes, in many colours on every cell. Bold
// comes only after a reset: ansilove brightens a colour again at each repeat.
TEST(BesideAnsilove, PabloDrawColoursAreTheSame) {
  std::string why;
  if (!CanCompare(why)) GTEST_SKIP() << why;
  const char* binary = std::getenv("VELDRIX_BINARY");
  ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";
  test_support::TempDir dir;
  const std::string codes[] = {"0", "0;1", "31", "32", "33", "34", "35", "36", "37", "40", "41", "42", "44", "47"};
  const char glyphs[] = {'\xDB', '\xDC', '\xDF', ' ', '\xB0', '\xB1', 'A'};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % below;
  };
  std::string art;
  for (int cell = 0; cell < 25 * 80; ++cell) {
    const uint32_t k = next(5);
    if (k < 2) {
      art += "\x1B[" + std::to_string(k) + ";" + std::to_string(next(256)) + ";" + std::to_string(next(256)) + ";" +
             std::to_string(next(256)) + "t";
    } else if (k == 2) {
      art += "\x1B[" + codes[next(std::size(codes))] + "m";
    }
    art += glyphs[next(sizeof glyphs)];
  }
  test_support::WriteFile(dir / "pablo.ans", art);
  EXPECT_EQ(CellsThatDiffer(binary, dir / "pablo.ans", {"pablo.ans", {"--font-width", "8"}, {}, 8, 16}, dir), "");
}

// A Tundra file in many colours, with the cursor sent back over what it drew, and an iCE Draw file in runs
// with its own font and palette (at DAC levels whose 8-bit value both scale alike).
TEST(BesideAnsilove, TundraAndIceDrawFilesAreTheSame) {
  std::string why;
  if (!CanCompare(why)) GTEST_SKIP() << why;
  const char* binary = std::getenv("VELDRIX_BINARY");
  ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";
  test_support::TempDir dir;
  uint32_t seed = 777;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % below;
  };
  auto big_endian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto colour = [&] { return '\0' + std::string{char(next(256)), char(next(256)), char(next(256))}; };
  std::string tundra("\x18TUNDRA24", 9);
  for (int cell = 0; cell < 20 * 80; ++cell) {
    const char glyph =
        "\xDB\xDC\xDF \xB0"
        "A\x1A"[next(7)];
    switch (next(5)) {
      case 0: tundra += '\x02' + std::string{glyph} + colour(); break;
      case 1: tundra += '\x04' + std::string{glyph} + colour(); break;
      case 2: tundra += '\x06' + std::string{glyph} + colour() + colour(); break;
      default: tundra += glyph; break;
    }
    if (cell == 10 * 80) tundra += '\x01' + big_endian(3) + big_endian(7);
  }
  test_support::WriteFile(dir / "pic.tnd", tundra);
  EXPECT_EQ(CellsThatDiffer(binary, dir / "pic.tnd", {"pic.tnd", {}, {}, 8, 16}, dir), "");

  std::string levels;
  for (int v = 0; v < 64; ++v) {
    if ((v << 2 | v >> 4) == (v * 255 + 31) / 63) levels += static_cast<char>(v);
  }
  std::string idf = std::string(
                        "\x04"
                        "1.4",
                        4) +
                    std::string{0, 0, 0, 0, 79, 0, 9, 0};
  for (int row = 0; row < 10; ++row) {
    for (int column = 0; column < 80;) {
      const char attribute = static_cast<char>(next(256));
      if (next(3) == 0 && column + 8 <= 80) {
        idf += std::string{'\x01', '\0', '\x08', '\0', static_cast<char>(next(256)), attribute};
        column += 8;
      } else {
        idf += std::string{static_cast<char>(2 + next(254)), attribute};
        ++column;
      }
    }
  }
  for (int i = 0; i < 256 * 16; ++i) idf += static_cast<char>(next(256));
  for (int i = 0; i < 48; ++i) idf += levels[next(static_cast<uint32_t>(levels.size()))];
  test_support::WriteFile(dir / "pic.idf", idf);
  EXPECT_EQ(CellsThatDiffer(binary, dir / "pic.idf", {"pic.idf", {}, {"-t", "idf"}, 8, 16}, dir), "");
}

TEST(BesideAnsilove, EveryCellOfRealArtIsTheSame) {
  const fs::path art = VELDRIX_SHARED_ART;
  if (!fs::is_directory(art)) GTEST_SKIP() << "no shared art folder at " << art;
  std::string why;
  if (!CanCompare(why)) GTEST_SKIP() << why;
  const char* binary = std::getenv("VELDRIX_BINARY");
  ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";

  // BIN as the viewer shows it, 160 columns of 9-dot cells, ADF in its 8-dot cells (ansilove draws ADF 8 dots
  // wide whatever -b says) and ANSI in ansilove's default 8.
  const Case cases[] = {
      {"bs-alove.bin", {"--columns", "160"}, {"-b", "9", "-c", "160"}, 9, 16},
      {"bs-alove.adf", {}, {}, 8, 16},
      {"bs-alove.ans", {"--font-width", "8"}, {}, 8, 16},
      {"bs-ansilove.ans", {"--font-width", "8"}, {}, 8, 16},
      {"bs-alove.tnd", {}, {}, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test_support::TempDir dir;
    EXPECT_EQ(CellsThatDiffer(binary, (art / c.file).string(), c, dir), "");
  }
}

}  // namespace
