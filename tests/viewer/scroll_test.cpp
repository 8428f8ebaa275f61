#include <cstdio>
#include <utility>
#include <vector>

#include "platform/keyboard.hpp"
#include "viewer/viewer.hpp"
#include "viewer_fixture.hpp"

namespace viewer {
namespace {

namespace scan = platform::scan;

class Scroll : public viewer_test::ViewerMachine {
 protected:
  // Where the window stood in one frame: its first picture column (from 0) and its scan line.
  struct Seen {
    int column = 0;
    int32_t y = 0;
  };

  // A picture whose cells say where they are: character = column − 1, attribute = row − 1 (low bytes).
  void MakePicture(int32_t rows, uint16_t columns) {
    std::vector<uint8_t> row(size_t{columns} * 2);
    for (int32_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        row[2 * c] = static_cast<uint8_t>(c);
        row[2 * c + 1] = static_cast<uint8_t>(r);
      }
      xms::XmsStore(view.handle, static_cast<uint32_t>(CellOffset(r + 1, 1, columns)),
                    static_cast<uint32_t>(row.size()), row.data());
    }
  }

  // Scrolls such a picture with the keys scheduled; every frame shown, frame 1 first.
  std::vector<Seen> Run(int32_t rows, uint16_t columns) {
    MakePicture(rows, columns);
    std::vector<Seen> seen;
    watcher().on_frame = [&](uint64_t) {
      const auto text = vga().TextMemory();
      seen.push_back({text[0], int32_t{text[1]} * 16 + vga().PresetRowScan()});
    };
    SetLogicalWidth(columns);
    ScrollView(view.handle, rows, columns);
    watcher().on_frame = nullptr;
    return seen;
  }

  // Frames are counted over the whole test, not per view, so later views schedule their keys
  // relative to this.
  uint64_t Now() { return watcher().FrameCount(); }
};

TEST_F(Scroll, DownHeldTenFramesGathersSpeedThenCoastsToAStop) {
  HoldKey(scan::kDown, 1, 10);
  HoldKey(scan::kEsc, 100, 1);
  const std::vector<Seen> seen = Run(100, 80);
  ASSERT_EQ(seen.size(), 100u);
  // Scan lines moved from one frame to the next, as runs of (frames, lines a frame).
  const std::vector<std::pair<int, int32_t>> runs = {
      {1, 0},  {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {1, 8},  // held: VY 7, 14, ... 70
      {6, 8},  {8, 7}, {8, 6}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1},          // coasting 62 frames: VY 69 to 8
      {27, 0},                                                                  // VY 7 to 0, then still
  };
  size_t frame = 1;
  for (const auto& [frames, lines] : runs) {
    for (int i = 0; i < frames; ++i, ++frame) {
      ASSERT_LT(frame, seen.size());
      EXPECT_EQ(seen[frame].y - seen[frame - 1].y, lines) << "frame " << frame + 1;
    }
  }
  EXPECT_EQ(frame, seen.size());
  EXPECT_EQ(seen[10].y, 43);                   // at the release
  EXPECT_EQ(seen.back().y - seen[10].y, 272);  // 17 rows of coasting
  for (const Seen& s : seen) EXPECT_EQ(s.column, 0);
}

TEST_F(Scroll, KeysHeldTogetherAddUp) {
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;
    int32_t y_after_ten_frames;
  };
  // The sums fit a push of 8 for an arrow and 16 for a page key, less 1 lost each frame: net 7,
  // 15, 23 and again 7 for PgDn against Up. PgDn alone moves 1, 3, 5, 7, 9, 11, 13, 15, 16 and 18
  // lines, together 98.
  for (const Case& c : {Case{"Down", {scan::kDown}, 43}, Case{"PgDn", {scan::kPageDown}, 98},
                        Case{"Down and PgDn", {scan::kDown, scan::kPageDown}, 153},
                        Case{"PgDn and Up", {scan::kPageDown, scan::kUp}, 43}}) {
    SCOPED_TRACE(c.what);
    const uint64_t start = Now();
    for (const uint8_t key : c.keys) HoldKey(key, start + 1, 10);
    HoldKey(scan::kEsc, start + 12, 1);
    const std::vector<Seen> seen = Run(100, 80);
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[10].y, c.y_after_ten_frames);
  }
}

TEST_F(Scroll, ThePicturesEdgesStopTheWindow) {
  struct Case {
    const char* what;
    int32_t rows;
    uint16_t columns;
    uint8_t key;
    int column;  // where the window ends, never passed on the way
    int32_t y;
  };
  const std::vector<Case> cases = {
      {"10 rows, Down", 10, 80, scan::kDown, 0, 0},          {"10 rows, PgDn", 10, 80, scan::kPageDown, 0, 0},
      {"25 rows, PgDn", 25, 80, scan::kPageDown, 0, 0},      {"26 rows, PgDn", 26, 80, scan::kPageDown, 0, 16},
      {"100 rows, Up at the top", 100, 80, scan::kUp, 0, 0}, {"80 columns, Right", 30, 80, scan::kRight, 0, 0},
      {"80 columns, Left", 30, 80, scan::kLeft, 0, 0},       {"120 columns, Left", 30, 120, scan::kLeft, 0, 0},
      {"120 columns, Right", 30, 120, scan::kRight, 40, 0},  {"160 columns, Right", 30, 160, scan::kRight, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t start = Now();
    HoldKey(c.key, start + 1, 100);
    HoldKey(scan::kEsc, start + 110, 1);
    const std::vector<Seen> seen = Run(c.rows, c.columns);
    for (const Seen& s : seen) {
      EXPECT_LE(s.column, c.column);
      EXPECT_LE(s.y, c.y);
    }
    EXPECT_EQ(seen.back().column, c.column);
    EXPECT_EQ(seen.back().y, c.y);
  }
}

TEST_F(Scroll, AKeyHeldAgainstAnEdgeGathersNoSpeed) {
  HoldKey(scan::kRight, 1, 150);
  HoldKey(scan::kLeft, 160, 10);
  HoldKey(scan::kEsc, 180, 1);
  const std::vector<Seen> seen = Run(30, 160);
  // Right has been pressing on the edge long after the window got there. Had the speed gone on
  // growing, Left would first have to use it up and column 80 would still stand two frames later.
  EXPECT_EQ(seen[159].column, 80);  // frame 160
  EXPECT_EQ(seen[161].column, 79);  // two frames of Left
}

TEST_F(Scroll, HomeAndEndJumpAndLeaveNoSpeed) {
  constexpr int32_t kBottom = (100 - 25) * 16;
  HoldKey(scan::kPageDown, 1, 10);
  HoldKey(scan::kHome, 15, 1);  // while still coasting down
  HoldKey(scan::kEnd, 31, 1);
  HoldKey(scan::kUp, 41, 10);
  HoldKey(scan::kEnd, 55, 1);  // while still coasting up
  HoldKey(scan::kEsc, 71, 1);
  const std::vector<Seen> seen = Run(100, 80);
  ASSERT_EQ(seen.size(), 71u);
  // A key made in frame n moves the window in frame n + 1, seen[n].
  EXPECT_GT(seen[14].y, seen[13].y);
  for (size_t f = 15; f <= 30; ++f) EXPECT_EQ(seen[f].y, 0) << "frame " << f + 1;
  // Up, made in frame 41, already counts in seen[41], but its first speed of 7 is less than one
  // scan line, so the window still stands at the bottom there.
  for (size_t f = 31; f <= 41; ++f) EXPECT_EQ(seen[f].y, kBottom) << "frame " << f + 1;
  EXPECT_LT(seen[54].y, seen[53].y);
  for (size_t f = 55; f < seen.size(); ++f) EXPECT_EQ(seen[f].y, kBottom) << "frame " << f + 1;
  for (const Seen& s : seen) EXPECT_EQ(s.column, 0);

  // A picture no taller than the screen has its bottom at the top.
  const uint64_t start = Now();
  // With 10 rows the bottom formula would give (10 - 25) * 16 = -240, so End has to stop at 0.
  HoldKey(scan::kEnd, start + 1, 5);
  HoldKey(scan::kEsc, start + 10, 1);
  for (const Seen& s : Run(10, 80)) EXPECT_EQ(s.y, 0);
}

TEST_F(Scroll, OtherKeysDoNotLeave) {
  HoldKey(0x1E, 1, 5, 'a');  // A
  HoldKey(scan::kSpace, 7, 5, ' ');
  HoldKey(scan::kF1, 13, 5);
  // Enter closes the view too. Exactly 30 frames means that none of the keys before it did.
  HoldKey(scan::kEnter, 30, 1, 13);
  EXPECT_EQ(Run(30, 80).size(), 30u);
}

TEST_F(Scroll, TheBottomOfAPictureThatFillsTheBlock) {
  constexpr int32_t kRows = kAnsiMaxRows;
  std::vector<uint8_t> row(160, 0);
  for (int32_t r = 1; r <= kRows; ++r) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(r));
    for (int c = 0; c < 5; ++c) {
      row[2 * c] = static_cast<uint8_t>(digits[c]);
      row[2 * c + 1] = 0x07;
    }
    xms::XmsStore(view.handle, static_cast<uint32_t>(CellOffset(r, 1, 80)), 160, row.data());
  }
  std::vector<uint8_t> last_frame;
  uint8_t last_preset = 0xFF;
  watcher().on_frame = [&](uint64_t) {
    const auto text = vga().TextMemory();
    last_frame.assign(text.begin(), text.begin() + kWindowRows * 160);
    last_preset = vga().PresetRowScan();
  };
  HoldKey(scan::kPageDown, 1, 800);
  HoldKey(scan::kEsc, 820, 1);
  SetLogicalWidth(80);
  ScrollView(view.handle, kRows, 80);
  auto text_of_row = [&](int screen_row) {
    std::string text;
    for (int c = 0; c < 5; ++c) text.push_back(static_cast<char>(last_frame[size_t(screen_row - 1) * 160 + 2 * c]));
    return text;
  };
  EXPECT_EQ(text_of_row(1), "25883");
  EXPECT_EQ(text_of_row(25), "25907");
  EXPECT_EQ(last_preset, 0);
  // The 26th row lies past the block's end: blank.
  for (size_t i = 25 * 160; i < last_frame.size(); ++i) EXPECT_EQ(last_frame[i], 0) << i;
}

TEST_F(Scroll, WidthsTheLogicalWidthCannotHoldAreMovedRowByRow) {
  struct Case {
    uint16_t columns;
    uint8_t offset_register;
  };
  for (const Case c : {Case{80, 40}, Case{160, 80}, Case{510, 255}, Case{81, 40}, Case{512, 40}, Case{999, 40}}) {
    SCOPED_TRACE(c.columns);
    MakePicture(40, c.columns);
    SetLogicalWidth(c.columns);
    EXPECT_EQ(vga().crtc.Register(platform::Crtc::kOffset), c.offset_register);
    // The window at the picture's right edge, 3 rows and 5 scan lines down.
    const int first_column = c.columns - 80;
    ShowFrame(view.handle, c.columns, static_cast<int16_t>(first_column * 8), 3 * 16 + 5);
    EXPECT_EQ(vga().PresetRowScan(), 5);
    int wrong = 0;
    for (int r = 0; r < platform::kScreenRows; ++r) {
      for (int col = 0; col < platform::kScreenColumns; ++col) {
        const platform::VisibleCell cell = vga().Visible(col, r);
        wrong += cell.character != static_cast<uint8_t>(first_column + col) || cell.attribute != 3 + r;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The window's own colours come beside its cells from the picture's block, for pictures the logical width lays
// out, those moved row by row, and those narrower than the screen; cells past the picture have none, and the
// plane is out of use and the block free once the view is over.
TEST_F(Scroll, APicturesOwnColoursFollowTheWindowIntoTheColourPlane) {
  constexpr int32_t kRows = 30;
  const auto own = [](int32_t row, int column) {
    return colour::OwnColours{{static_cast<uint8_t>(row), static_cast<uint8_t>(column), 1}, {}, colour::kOwnForeground};
  };
  for (const uint16_t columns : {uint16_t{80}, uint16_t{81}, uint16_t{40}}) {
    SCOPED_TRACE(columns);
    picture::Picture p;
    p.columns = columns;
    p.rows = kRows;
    p.cells.assign(size_t(kRows) * columns, picture::Cell{'x', 0x07});
    for (int32_t row = 0; row < kRows; ++row) {
      for (int column = 0; column < columns; ++column) p.colours.push_back(own(row, column));
    }
    const uint64_t start = Now();
    HoldKey(scan::kEnd, start + 3, 1);
    HoldKey(scan::kEsc, start + 6, 1);
    int wrong = 0, frames = 0;
    watcher().on_frame = [&](uint64_t frame) {
      const platform::ColourPlane& plane = platform::TheMachine().colours;
      ++frames;
      const int32_t top = frame - start < 4 ? 0 : kRows - platform::kScreenRows;
      for (int r = 0; r < platform::kScreenRows + 1; ++r) {
        for (int col = 0; col < platform::kScreenColumns; ++col) {
          const colour::OwnColours* got = plane.At(vga().Visible(col, 0).offset + size_t(r) * vga().RowStrideBytes());
          const bool inside = top + r < kRows && col < columns;
          wrong += got == nullptr || *got != (inside ? own(top + r, col) : colour::OwnColours{});
        }
      }
    };
    const uint32_t free_kb = machine().xms.FreeKb();
    ShowPicture(std::move(p), view.handle);
    watcher().on_frame = nullptr;
    EXPECT_GE(frames, 6);
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(platform::TheMachine().colours.InUse());
    EXPECT_EQ(machine().xms.FreeKb(), free_kb);
  }
}

}  // namespace
}  // namespace viewer
