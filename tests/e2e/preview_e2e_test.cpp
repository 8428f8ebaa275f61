// The preview beside the browser's list in a real terminal wide enough for it: the picture under the bar as cells
// right of the screen, or as an image beside the screen's pixels, following the bar; nothing for a directory or
// a file that is no picture, nothing with --no-preview, and the 80x25 screen as it is without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/kitty_model.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Cells;
using e2e::Key;
using e2e::PtySession;
using e2e::Rgb;
using test_support::WriteFile;

constexpr Rgb kBarWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kRed{0xAA, 0x00, 0x00};
constexpr Rgb kBrightBlue{0x55, 0x55, 0xFF};
constexpr Rgb kBlack{0x00, 0x00, 0x00};
constexpr int kBeside = 82;  // the first column of the preview: one left empty after the screen's 80, and the last

// Rows of full blocks, "A" to "Z" down their first column, in one colour.
std::string Blocks(const char* colour, int rows) {
  std::string art = colour;
  for (int row = 0; row < rows; ++row)
    art += std::string(1, static_cast<char>('A' + row % 26)) + std::string(79, '\xDB');
  return art;
}

class Preview : public e2e::VeldrixTest {
 protected:
  Preview() {
    WriteFile(pack / "RED.ANS", Blocks("\x1b[0;31m", 40));
    WriteFile(pack / "BLUE.ANS", Blocks("\x1b[1;34m", 3));
    WriteFile(pack / "README", "not a picture");
    // Over 1 MiB: shown once the bar rests on it.
    WriteFile(pack / "BIG.ANS", Blocks("\x1b[0;32m", 2) + std::string(1200 * 1024, ' '));
  }

  // `left` columns left of the screen where it is centred alone.
  static std::vector<std::string> Window(const PtySession& s, int left = 0) {
    std::vector<std::string> rows;
    for (int row = 5; row <= 17; ++row) rows.push_back(Cells(s, row, left + 6, left + 73));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  static int BarRow(const PtySession& s, int left = 0) {
    for (int row = 5; row <= 17; ++row) {
      if (s.Cell(left + 6, row).bg == kBarWhite) return row;
    }
    return 0;
  }

  // The bar onto the named entry, from the top.
  static void BarTo(PtySession& s, const std::string& name, int left = 0) {
    const std::vector<std::string> rows = Window(s, left);
    const auto at = static_cast<int>(std::find(rows.begin(), rows.end(), name) - rows.begin());
    ASSERT_LT(at, static_cast<int>(rows.size())) << name;
    s.SendKey(Key::kHome);
    for (int k = 0; k < at; ++k) s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return BarRow(p, left) == 5 + at; })) << s.Describe();
  }

  static std::string Beside(const PtySession& s, int row) { return Cells(s, row, kBeside, 130); }
};

TEST_F(Preview, CellsBesideTheScreenFollowTheBar) {
  PtySession s(Options(130, 25));
  // The screen and the room beside it fill the width: the screen starts at the left edge.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.AltScreen() && p.Cell(kLastLegendColumn, 3).fg == Rgb{0x55, 0xFF, 0x55};
  })) << s.Describe();
  PtySession narrow(Options());
  WaitStarted(narrow);
  // A directory: nothing beside.
  s.Pump(200ms, 3s);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Beside(s, row), "") << row;

  BarTo(s, "RED.ANS");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Beside(p, 25).starts_with("Y███"); })) << s.Describe();
  // The picture's top 25 rows, cut at the terminal's edge, in its colours.
  std::string top_row = "A";
  for (int column = kBeside + 1; column < 130; ++column) top_row += "█";
  EXPECT_EQ(Beside(s, 1), top_row);
  EXPECT_EQ(s.Cell(kBeside + 1, 1).fg, kRed);
  EXPECT_EQ(s.Cell(kBeside + 1, 1).bg, kBlack);
  // The screen is the screen an 80-column terminal shows at the same place.
  BarTo(narrow, "RED.ANS");
  narrow.Pump(200ms, 3s);
  const auto rows_of = [](const std::string& cells) {
    std::vector<std::string> rows;
    for (size_t from = 0, end = 0; (end = cells.find('\n', from)) != std::string::npos; from = end + 1) {
      rows.push_back(cells.substr(from, end - from));
    }
    return rows;
  };
  const std::vector<std::string> wide_rows = rows_of(e2e::ShownCells(s)),
                                 narrow_rows = rows_of(e2e::ShownCells(narrow));
  for (size_t row = 0; row < narrow_rows.size(); ++row)
    EXPECT_EQ(wide_rows[row], narrow_rows[row]) << "row " << row + 1;

  // Another picture when the bar moves; what it does not cover is black again.
  BarTo(s, "BLUE.ANS");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Beside(p, 1).starts_with("A███") && Beside(p, 4).empty(); }))
      << s.Describe();
  EXPECT_EQ(s.Cell(kBeside + 1, 3).fg, kBrightBlue);
  EXPECT_EQ(Beside(s, 3).substr(0, 1), "C");

  BarTo(s, "BIG.ANS");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(kBeside + 1, 2).fg == Rgb{0x00, 0xAA, 0x00};
  })) << s.Describe();

  // No picture in a file that is none, nor with the viewer open, and none left once the program is over.
  BarTo(s, "README");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Beside(p, 1).empty(); })) << s.Describe();
  BarTo(s, "RED.ANS");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return !Beside(p, 1).empty(); })) << s.Describe();
  s.SendKey(Key::kEnter);
  // The viewer has the terminal to itself, centred in it.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return Cells(p, 1, 26, 27) == "A█" && Cells(p, 1, 104, 105) == "██" && Cells(p, 1, 106, 130).empty();
  })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return BarRow(p) != 0 && !Beside(p, 1).empty(); })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  narrow.SendKey(Key::kEsc);
  EXPECT_EQ(narrow.WaitExit(), 0) << narrow.Describe();
}

TEST_F(Preview, NoPreviewWithTheOptionOrWithoutRoom) {
  for (const int columns : {130, 119}) {
    SCOPED_TRACE(columns);
    e2e::SessionOptions options = Options(columns, 25);
    if (columns == 130) options.args.push_back("--no-preview");
    PtySession s(options);
    WaitStarted(s);
    // The screen alone, centred.
    const int left = (columns - 80) / 2;
    BarTo(s, "RED.ANS", left);
    s.Pump(300ms, 3s);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Cells(s, row, left + 81, columns), "") << row;
    s.SendKey(Key::kEsc);
    EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  }
}

// A terminal that answers the kitty graphics query, 9x16 cells: the preview is an image right of the screen, the
// picture scaled down to the room.
TEST_F(Preview, PixelsBesideTheScreenScaledToTheRoom) {
  PtySession s(Options(130, 25));
  s.Send("\x1b_Gi=31;OK\x1b\\\x1b[6;16;9t");
  // Under pixels the cells stay at the top left.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.AltScreen() && p.Cell(kLastLegendColumn, 3).fg == Rgb{0x55, 0xFF, 0x55};
  })) << s.Describe();
  // The room: 130 cells of 9 pixels, less the screen's 720 and a cell between.
  constexpr int kRoom = 130 * 9 - 720 - 9;
  const auto preview = [&](const PtySession& p) -> std::optional<test_support::KittyModel::Image> {
    test_support::KittyModel model(9, 16);
    model.Feed(p.Output());
    for (const auto& [key, placement] : model.Placements()) {
      if (placement.x != 720 + 9 || placement.y != 0) continue;
      const auto image = model.Images().find(key.first);
      if (image != model.Images().end()) return image->second;
    }
    return std::nullopt;
  };
  const auto pixel = [](const test_support::KittyModel::Image& image, int x, int y) {
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
    return Rgb{image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
  };
  s.Pump(200ms, 3s);
  EXPECT_FALSE(preview(s));

  BarTo(s, "RED.ANS");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return preview(p).has_value(); }, 5s)) << s.Describe();
  std::optional<test_support::KittyModel::Image> image = preview(s);
  EXPECT_EQ(image->width, kRoom);
  // The screen's 400 lines high: 40 rows of 16 lines at 441/720 are 392.
  EXPECT_EQ(image->height, 40 * 16 * kRoom / 720);
  EXPECT_EQ(pixel(*image, kRoom - 1, 100), kRed);

  BarTo(s, "BLUE.ANS");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    const auto shown = preview(p);
    return shown && pixel(*shown, kRoom - 1, 10) == kBrightBlue;
  })) << s.Describe();
  EXPECT_EQ(preview(s)->height, 3 * 16 * kRoom / 720);

  BarTo(s, "README");
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return !preview(p); })) << s.Describe();
  s.SendKey(Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  EXPECT_TRUE(model.Images().empty());
}

}  // namespace
