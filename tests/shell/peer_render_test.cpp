// Our PNG output beside Debian's ansilove, a peer renderer, on the same real art at the same character width:
// every cell must show the same colours. Glyph shapes may differ (the fonts are drawn differently), so the
// cells whose other pixels differ are only counted, as a property of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/png_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAnsilove = "/usr/bin/ansilove";
constexpr const char* kConsoleFont = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr int kGlyphHeight = 16;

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
};

TEST(BesideAnsilove, EveryCellOfRealArtHasTheSameTwoColours) {
  const fs::path art = VELDRIX_SHARED_ART;
  if (!fs::is_directory(art)) GTEST_SKIP() << "no shared art folder at " << art;
  if (access(kAnsilove, X_OK) != 0) GTEST_SKIP() << "no ansilove at " << kAnsilove << " (Debian's ansilove)";
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  const char* binary = std::getenv("VELDRIX_BINARY");
  ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";

  // BIN as the viewer shows it, 160 columns of 9-dot cells, and ADF in its 8-dot cells (ansilove draws ADF
  // 8 dots wide whatever -b says).
  const Case cases[] = {
      {"bs-alove.bin", {"--columns", "160"}, {"-b", "9", "-c", "160"}, 9},
      {"bs-alove.adf", {}, {}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test_support::TempDir dir;
    std::vector<std::string> ours = {binary, "--render", (art / c.file).string(), "--output", dir / "ours.png"};
    ours.insert(ours.end(), c.ours.begin(), c.ours.end());
    std::vector<std::string> theirs = {kAnsilove};
    theirs.insert(theirs.end(), c.theirs.begin(), c.theirs.end());
    theirs.insert(theirs.end(), {"-o", dir / "theirs.png", (art / c.file).string()});
    ASSERT_EQ(RunQuietly(ours), 0);
    ASSERT_EQ(RunQuietly(theirs), 0);

    const test_support::PngImage a = test_support::ReadPng(dir / "ours.png");
    const test_support::PngImage b = test_support::ReadPng(dir / "theirs.png");
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_GT(a.height, 0u);
    int other_pixels = 0;
    int other_colours = 0;
    std::string first_cells;
    for (uint32_t row = 0; row < a.height / kGlyphHeight; ++row) {
      for (uint32_t column = 0; column < a.width / c.cell_width; ++column) {
        std::set<uint32_t> our_colours, their_colours;
        bool same = true;
        for (uint32_t y = row * kGlyphHeight; y < (row + 1) * kGlyphHeight; ++y) {
          for (uint32_t x = column * c.cell_width; x < (column + 1) * c.cell_width; ++x) {
            our_colours.insert(a.At(x, y));
            their_colours.insert(b.At(x, y));
            same = same && a.At(x, y) == b.At(x, y);
          }
        }
        if (our_colours != their_colours && ++other_colours <= 10) {
          first_cells += " (row " + std::to_string(row) + ", column " + std::to_string(column) + ")";
        }
        if (!same) ++other_pixels;
      }
    }
    EXPECT_EQ(other_colours, 0) << "cells of other colours, the first of them:" << first_cells;
    ::testing::Test::RecordProperty("cells_with_other_pixels_in_" + std::string(c.file), other_pixels);
  }
}

}  // namespace
