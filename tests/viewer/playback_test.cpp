// The playback in the viewer on a clock that advances a frame period at every retrace of the headless display:
// the screen it shows at chosen frames is the terminal interpreter's after the bytes a modem brings by then,
// and its keys pause, jump to the end and go back to the picture.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "display/frame_pacer.hpp"
#include "picture/ansi_terminal.hpp"
#include "platform/keyboard.hpp"
#include "viewer/viewer.hpp"
#include "viewer_fixture.hpp"

namespace viewer {
namespace {

namespace scan = platform::scan;

using Cells = std::vector<uint8_t>;

// Time as the headless display's frames give it.
class FrameClock : public display::Clock {
 public:
  explicit FrameClock(const platform::Display& display) : display_(display) {}
  std::chrono::nanoseconds Now() const override {
    return display::FramePacer::kFramePeriod * static_cast<int64_t>(display_.FrameCount());
  }

 private:
  const platform::Display& display_;
};

// An animation: a counter redrawn in place under a title, a line that scrolls off the top now and then, and
// a last row of glyphs, so that every byte of its end changes the screen.
std::string Animation() {
  std::string bytes = "\x1b[2J\x1b[1;33mtitle\x1b[0m";
  for (int k = 0; k < 40; ++k) {
    bytes += "\x1b[3;10H\x1b[3" + std::to_string(k % 8) + "mframe " + std::to_string(k);
    if (k % 10 == 9) bytes += "\x1b[25;1H\r\nscrolled " + std::to_string(k);
  }
  bytes += "\x1b[12;1H";
  for (int k = 0; k < 200; ++k) bytes.push_back(static_cast<char>('a' + k % 26));
  return bytes;
}

class Playback : public viewer_test::ViewerMachine {
 protected:
  // The screen after the first `bytes` of the file, as text memory holds it.
  static Cells ScreenAfter(const std::string& file, size_t bytes) {
    ansi_terminal::Screen screen;
    ansi_terminal::Start(screen);
    ansi_terminal::Feed(screen, std::span(reinterpret_cast<const uint8_t*>(file.data()), bytes));
    const auto* cells = reinterpret_cast<const uint8_t*>(screen.cells.data());
    return {cells, cells + sizeof screen.cells};
  }

  // Views `name` with the options, recording the screen of every frame.
  void View(const std::string& name, Options options) {
    options.clock = &clock;
    watcher().on_frame = [&](uint64_t frame) {
      const auto text = vga().TextMemory();
      frames[frame] = Cells(text.begin(), text.begin() + 4000);
    };
    viewer::ViewFile(name, view, scratch, options);
    watcher().on_frame = nullptr;
  }

  FrameClock clock{watcher()};
  std::map<uint64_t, Cells> frames;
};

// Frame 1 shows the picture; the playback's first frame, frame 2, is at its time 0.
constexpr uint64_t kFirstFrame = 2;

TEST_F(Playback, EachFrameShowsTheBytesTheModemHasBroughtByThen) {
  const std::string file = Animation();
  WriteFile("anim.ans", file);
  constexpr uint32_t kBaud = 2400;  // 240 bytes a second, 3.43 a frame
  // The whole file takes its bytes times ten bits over the speed, in whole frames.
  const uint64_t last = kFirstFrame + (file.size() * 10 * 70 + kBaud - 1) / kBaud;
  HoldKey(scan::kEsc, last + 20, 1);
  View("anim.ans", {.baud = kBaud, .play_at_once = true, .playback_esc_leaves = true});

  for (const uint64_t frame : {kFirstFrame, kFirstFrame + 1, uint64_t{40}, uint64_t{97}, uint64_t{150}, last - 1}) {
    const size_t bytes = (frame - kFirstFrame) * kBaud / 700;
    EXPECT_EQ(frames.at(frame), ScreenAfter(file, bytes)) << "frame " << frame << ", " << bytes << " bytes";
  }
  const Cells end = ScreenAfter(file, file.size());
  EXPECT_NE(frames.at(last - 1), end);
  for (uint64_t frame = last; frame <= last + 20; ++frame) EXPECT_EQ(frames.at(frame), end) << "frame " << frame;
  // Esc in the playback ended the view with it, before another frame.
  EXPECT_EQ(frames.rbegin()->first, last + 20);
}

TEST_F(Playback, SpacePausesAndResumesEndShowsTheEndEscGoesBackToThePicture) {
  const std::string file = Animation();
  WriteFile("anim.ans", file);
  HoldKey(scan::kSpace, 30, 3);
  HoldKey(scan::kSpace, 60, 3);
  HoldKey(scan::kEnd, 100, 1);
  HoldKey(scan::kEsc, 130, 4);
  HoldKey(scan::kEsc, 160, 1);
  View("anim.ans", {.baud = 1200, .play_at_once = true});

  // A key comes in with a frame and acts on the next. Paused from frame 30 to 60, however long Space is held:
  // what it shows stands still, then goes on from there, 30 frame periods behind.
  for (uint64_t frame = 30; frame <= 60; ++frame) {
    EXPECT_EQ(frames.at(frame), ScreenAfter(file, (30 - kFirstFrame) * 1200 / 700)) << "frame " << frame;
  }
  EXPECT_EQ(frames.at(90), ScreenAfter(file, (90 - kFirstFrame - 30) * 1200 / 700));
  // End: the whole file at once, long before its time.
  EXPECT_EQ(frames.at(100), ScreenAfter(file, (100 - kFirstFrame - 30) * 1200 / 700));
  EXPECT_EQ(frames.at(101), ScreenAfter(file, file.size()));
  // Esc: the picture again, which stays open though Esc is held a while; the next Esc closes it.
  EXPECT_EQ(frames.at(135), frames.at(1));
  EXPECT_EQ(frames.at(159), frames.at(1));
  EXPECT_EQ(frames.rbegin()->first, 160u);
}

TEST_F(Playback, PInThePictureStartsItForAnsiPicturesOnly) {
  const std::string file = Animation();
  WriteFile("anim.ans", file);
  HoldKey(scan::kP, 10, 2, 'p');
  HoldKey(scan::kEsc, 40, 1);
  HoldKey(scan::kEsc, 50, 1);
  View("anim.ans", {.baud = 9600});
  // P comes in with frame 10, the playback's time 0 is frame 11.
  EXPECT_EQ(frames.at(10), frames.at(1));
  EXPECT_EQ(frames.at(11), ScreenAfter(file, 0));
  EXPECT_EQ(frames.at(40), ScreenAfter(file, (40 - 11) * 9600 / 700));
  EXPECT_EQ(frames.at(45), frames.at(1));
  EXPECT_EQ(frames.rbegin()->first, 50u);

  // A PCBoard file is no ANSI one to the playback.
  frames.clear();
  WriteFile("pic.pcb", "@X1Fpcboard");
  HoldKey(scan::kP, watcher().FrameCount() + 5, 2, 'p');
  HoldKey(scan::kEsc, watcher().FrameCount() + 30, 1);
  View("pic.pcb", {.baud = 9600});
  for (const auto& [frame, cells] : frames) EXPECT_EQ(cells, frames.begin()->second) << "frame " << frame;
}

}  // namespace
}  // namespace viewer
