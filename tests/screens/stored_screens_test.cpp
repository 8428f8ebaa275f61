#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/browser_screen.hpp"
#include "screens/config_screen_image.hpp"
#include "screens/packager_screen_image.hpp"
#include "screens/screen_image.hpp"

namespace screens {
namespace {

std::vector<uint8_t> GoldenCells(const std::string& name) {
  std::ifstream in(std::string(VELDRIX_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every stored screen's cells are the bytes first written from it (golden/NAME.bin, 4000 bytes: character,
// attribute, row by row); a cell that differs is named by its row and column, counted from 1.
TEST(StoredScreens, CellsAreTheGoldenBytes) {
  struct Case {
    const char* golden;
    const ScreenImage& image;
  };
  const Case cases[] = {
      {"browser.bin", BrowserScreen()},
      {"config.bin", ConfigScreen()},
      {"packager.bin", PackagerScreen()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::vector<uint8_t> want = GoldenCells(c.golden);
    ASSERT_EQ(want.size(), kCellBytes);
    const auto got = c.image.Cells();
    int differing = 0;
    for (size_t cell = 0; cell < kCellBytes / 2; ++cell) {
      if (got[2 * cell] == want[2 * cell] && got[2 * cell + 1] == want[2 * cell + 1]) continue;
      char what[96];
      std::snprintf(what, sizeof what, "row %zu column %zu: %02X %02X, golden %02X %02X", cell / kImageColumns + 1,
                    cell % kImageColumns + 1, got[2 * cell], got[2 * cell + 1], want[2 * cell], want[2 * cell + 1]);
      if (++differing <= 10) ADD_FAILURE() << what;
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace screens
