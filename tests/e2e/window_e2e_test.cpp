// veldrix in its SDL2 window on a private X server: the window's pixels read back from the server against the
// rasteriser's own frame, keys pressed and released through the server as a keyboard would, and the window
// closed as a window manager closes it. Skips, saying why, where Xvfb or xdotool are missing or cannot start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/screen_services.hpp"
#include "display/headless_display.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "e2e/x_display.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"
#include "raster/raster.hpp"
#include "raster/scale.hpp"
#include "shell/program.hpp"
#include "support/own_colour_art.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Child;
using e2e::FindProgram;
using e2e::Shot;
using platform::Rgb8;

constexpr int kPictureRows = 20000;

// The rasteriser's frame as a window shows it: rows stretched, then every pixel `factor` times.
Shot AsShown(const raster::Image& image, scale::RowStretch stretch, int factor) {
  Shot shot;
  const auto rows = static_cast<int>(scale::OutputRows(static_cast<uint32_t>(image.height), stretch));
  shot.width = image.width * factor;
  shot.height = rows * factor;
  for (int y = 0; y < shot.height; ++y) {
    const uint32_t source = scale::SourceRow(static_cast<uint32_t>(y / factor), uint32_t(image.height), stretch);
    for (int x = 0; x < shot.width; ++x) {
      const size_t at = size_t(source) * size_t(image.width) + size_t(x / factor);
      shot.pixels.push_back(image.rgb.empty() ? image.palette[image.pixels[at]]
                                              : Rgb8{image.rgb[at * 3], image.rgb[at * 3 + 1], image.rgb[at * 3 + 2]});
    }
  }
  return shot;
}

// `shot` at (x, y) on black of width x height.
Shot OnBlack(const Shot& shot, int width, int height, int x, int y) {
  Shot framed{width, height, std::vector<Rgb8>(size_t(width) * size_t(height))};
  for (int row = 0; row < shot.height; ++row) {
    for (int column = 0; column < shot.width; ++column) {
      framed.pixels[size_t(y + row) * size_t(width) + size_t(x + column)] = shot.At(column, row);
    }
  }
  return framed;
}

// Where two shots differ, said for a failure; empty when they are equal.
std::string Difference(const Shot& got, const Shot& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", not " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  size_t differing = 0;
  std::string first;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const Rgb8 a = got.At(x, y), b = want.At(x, y);
      if (a == b) continue;
      if (differing++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, " (first at %d,%d: %02x%02x%02x, not %02x%02x%02x)", x, y, a.r, a.g, a.b, b.r,
                      b.g, b.b);
        first = text;
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ" + first;
}

// Rows 1 to 20000, each showing its number in four full blocks, one hex digit of it a block as the block's colour,
// and then as text.
std::string NumberedPicture() {
  static constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // the SGR colour of each VGA colour
  std::string art;
  for (int row = 1; row <= kPictureRows; ++row) {
    for (int digit = 3; digit >= 0; --digit) {
      const int colour = (row >> (4 * digit)) & 15;
      char cell[16];
      std::snprintf(cell, sizeof cell, "\x1b[%d;3%dm\xdb", colour >= 8 ? 1 : 0, kAnsiColour[colour & 7]);
      art += cell;
    }
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[0;37m row %05d\r\n", row);
    art += text;
  }
  return art;
}

class WindowDisplay : public e2e::VeldrixTest {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!FindProgram(program)) GTEST_SKIP() << program << " is not installed (Debian: xvfb, xdotool)";
    }
    // The X server picks a free display and says which.
    int display_pipe[2];
    ASSERT_EQ(pipe2(display_pipe, O_CLOEXEC), 0);
    xvfb_.Start({*FindProgram("Xvfb"), "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1600x1200x24",
                 "-nolisten", "tcp"},
                {{"PATH", std::getenv("PATH")}}, home / "xvfb.log", display_pipe[1]);
    close(display_pipe[1]);
    std::string number;
    pollfd readable{display_pipe[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&readable, 1, 10'000) > 0) {
      char c = 0;
      if (read(display_pipe[0], &c, 1) != 1) break;
      number += c;
    }
    close(display_pipe[0]);
    if (number.find('\n') == std::string::npos) GTEST_SKIP() << "Xvfb did not start: " << Log("xvfb.log");
    display_name_ = ":" + number.substr(0, number.find('\n'));
    x_ = std::make_unique<e2e::XDisplay>(display_name_);
    if (!x_->Connected()) GTEST_SKIP() << "cannot reach Xvfb at " << display_name_;
  }

  // SDL's own software renderer by default; "opengl" is the renderer of most desktops, here Mesa's software GL.
  std::map<std::string, std::string> Environment(const std::string& renderer = "software") const {
    // Under the sanitizers the leak check is left off: SDL's D-Bus and X11 libraries, loaded and unloaded by SDL,
    // keep allocations to the end, which the checker would count against the program.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {{"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"},
            {"PATH", std::getenv("PATH")},
            {"HOME", home.path().string()},
            {"DISPLAY", display_name_},
            {"XDG_RUNTIME_DIR", scratch.path().string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_RENDER_DRIVER", renderer},
            {"LIBGL_ALWAYS_SOFTWARE", "1"}};
  }

  void Start(const std::vector<std::string>& args, const std::string& renderer = "software") {
    std::vector<std::string> argv = {e2e::VeldrixBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    veldrix_.Start(argv, Environment(renderer), home / "veldrix.log", -1, pack.path().string());
  }

  std::string Log(const char* name) const {
    return std::filesystem::exists(home / name) ? test_support::ReadFile(home / name) : "";
  }

  // The program's window once it is mapped, keys going to it; 0 if none comes.
  uint64_t FindWindow() const {
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (const uint64_t window = x_->FindWindow("veldrix")) return window;
    }
    return 0;
  }

  Shot Screenshot(uint64_t window) const { return x_->Screenshot(window); }

  // Waits until the window shows `want`; the difference at the deadline otherwise.
  std::string WaitForShot(uint64_t window, const Shot& want) const {
    std::string difference = "no screenshot";
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      difference = Difference(Screenshot(window), want);
      if (difference.empty()) break;
    }
    return difference;
  }

  void Xdotool(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_name_ + " timeout 20 xdotool " + arguments + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The frame the program waits for keys on, as the rasteriser draws it, from the program run on a headless machine
  // in the same pack (the browser, or the first run's question), with the keys of `scan_codes` pressed once it has
  // faded in.
  raster::Image WaitingFrame(const std::vector<uint8_t>& scan_codes = {}) {
    test_support::TempDir own_scratch;
    test_support::CwdGuard cwd;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_scratch = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", own_scratch.path().c_str(), 1);
    auto display = std::make_unique<display::HeadlessDisplay>();
    // Past the fade-in, where the browser waits for keys.
    display->Schedule({2 * screen_services::kFadeSteps, display::HeadlessDisplay::Event::Kind::kBreak, 0, 0, 0});
    for (const uint8_t scan : scan_codes) display->PressScan(scan);
    platform::InstallMachine(
        std::make_unique<platform::Machine>(std::move(display), platform::XmsDriver::kDefaultFreeKb));
    std::filesystem::current_path(pack.path());
    try {
      program::RunProgram({});
    } catch (const display::HeadlessScriptEnded&) {
    }
    raster::Image frame = raster::DrawScreen(platform::TheMachine().vga);
    platform::RemoveMachine();
    if (saved != nullptr) {
      setenv("XDG_RUNTIME_DIR", saved_scratch.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    return frame;
  }

  // The picture row the window shows at the top, from the colours of its four blocks; 0 when it shows none.
  static int TopRow(const Shot& shot) {
    static const std::array<Rgb8, 16> colours = raster::TextColours(std::nullopt);
    constexpr int kCellWidth = 9, kProbeY = 8;
    if (shot.width < 4 * kCellWidth || shot.height <= kProbeY) return 0;
    int row = 0;
    for (int cell = 0; cell < 4; ++cell) {
      const Rgb8 c = shot.At(cell * kCellWidth + 3, kProbeY);
      const auto at = std::find(colours.begin(), colours.end(), c);
      if (at == colours.end()) return 0;
      row = row * 16 + static_cast<int>(at - colours.begin());
    }
    return row;
  }

  test_support::TempDir home;
  Child xvfb_;
  Child veldrix_;
  std::string display_name_;
  std::unique_ptr<e2e::XDisplay> x_;
};

TEST_F(WindowDisplay, ShowsTheRasterisersFrameScaledAndStretchedAndRescalesWithTheWindow) {
  const raster::Image browser = WaitingFrame();
  for (const char* renderer : {"software", "opengl"}) {
    SCOPED_TRACE(renderer);
    Start({"--display=window", "--scale", "2", "--aspect"}, renderer);
    const uint64_t window = FindWindow();
    ASSERT_NE(window, 0u) << Log("veldrix.log");
    EXPECT_EQ(WaitForShot(window, AsShown(browser, scale::Aspect(9), 2)), "");
    // Too small for twice 720x540: once, centred.
    x_->Resize(window, 800, 600);
    EXPECT_EQ(WaitForShot(window, OnBlack(AsShown(browser, scale::Aspect(9), 1), 800, 600, 40, 30)), "");
    x_->Close(window);
    EXPECT_EQ(veldrix_.Wait(10s), 143) << Log("veldrix.log");
  }
}

TEST_F(WindowDisplay, AHeldKeyScrollsTheViewerUntilItIsLetGo) {
  test_support::WriteFile(pack / "PIC.ANS", NumberedPicture());
  const raster::Image browser = WaitingFrame();
  Start({"--display=window", "--scale=1"});
  const uint64_t window = FindWindow();
  ASSERT_NE(window, 0u) << Log("veldrix.log");
  ASSERT_EQ(WaitForShot(window, AsShown(browser, scale::ByFactor(1), 1)), "");

  // The picture is the last entry. The browser drops the keys typed while it fades in, and the frame is whole a
  // frame or two before the fade ends.
  std::this_thread::sleep_for(200ms);
  Xdotool("key End Return");
  const auto shows = [&](const std::function<bool(int)>& row_wanted) {
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (row_wanted(TopRow(Screenshot(window)))) return true;
    }
    return false;
  };
  ASSERT_TRUE(shows([](int row) { return row == 1; })) << TopRow(Screenshot(window));

  // Held until a frame shows the picture moving, then let go: the picture glides down and comes to rest, far
  // from its end, where a Down never released would have taken it.
  Xdotool("keydown Down");
  const bool moved = shows([](int row) { return row > 1; });
  Xdotool("keyup Down");
  ASSERT_TRUE(moved) << TopRow(Screenshot(window));
  int rest = TopRow(Screenshot(window));
  const auto deadline = Clock::now() + 20s;
  for (int still = 0; still < 5 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(300ms);
    const int top = TopRow(Screenshot(window));
    still = top == rest ? still + 1 : 0;
    rest = top;
  }
  EXPECT_GT(rest, 1);
  EXPECT_LT(rest, kPictureRows / 4) << Log("veldrix.log");

  // Esc back to the browser, and Esc there quits, with the exit screen shown in the window; the browser drops
  // keys while it fades in, so Esc goes again until the program has ended.
  Xdotool("key Escape");
  ASSERT_EQ(WaitForShot(window, AsShown(WaitingFrame({platform::scan::kEnd}), scale::ByFactor(1), 1)), "");
  std::optional<int> code;
  for (int k = 0; k < 10 && !code; ++k) {
    Xdotool("key Escape");
    code = veldrix_.Wait(1s);
  }
  EXPECT_EQ(code, 0) << Log("veldrix.log");
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(WindowDisplay, APictureInItsOwnColoursIsDrawnInThem) {
  test_support::WriteFile(pack / "OWN.ANS", test_support::OwnColourAnsi());
  const raster::Image browser = WaitingFrame();
  Start({"--display=window", "--scale=1"});
  const uint64_t window = FindWindow();
  ASSERT_NE(window, 0u) << Log("veldrix.log");
  ASSERT_EQ(WaitForShot(window, AsShown(browser, scale::ByFactor(1), 1)), "");
  std::this_thread::sleep_for(200ms);  // the fade's last frames drop keys
  Xdotool("key End Return");
  EXPECT_EQ(WaitForShot(window, AsShown(test_support::OwnColourScreen(1), scale::ByFactor(1), 1)), "");
  x_->Close(window);
  EXPECT_EQ(veldrix_.Wait(10s), 143) << Log("veldrix.log");
}

// Wider than the screen needs: the browser's screen and the picture under its bar beside it, centred together.
TEST_F(WindowDisplay, AWideWindowShowsThePictureUnderTheBarBesideTheScreen) {
  std::string art = "\x1b[0;31m";
  for (int row = 0; row < 40; ++row) art += std::string(80, '\xDB');
  test_support::WriteFile(pack / "RED.ANS", art);
  const raster::Image browser = WaitingFrame();
  const Shot screen = AsShown(WaitingFrame({platform::scan::kEnd}), scale::ByFactor(1), 1);
  Start({"--display=window", "--scale=1"});
  const uint64_t window = FindWindow();
  ASSERT_NE(window, 0u) << Log("veldrix.log");
  ASSERT_EQ(WaitForShot(window, AsShown(browser, scale::ByFactor(1), 1)), "");
  // All of it on the X server's screen, where it can be read back.
  Xdotool("windowmove " + std::to_string(window) + " 0 0");
  x_->Resize(window, 1200, 400);
  std::this_thread::sleep_for(200ms);
  Xdotool("key End");
  // 1200 pixels leave 471 beside the screen and a cell between: the picture is drawn at 471/720 of its size.
  const Rgb8 red{0xAA, 0x00, 0x00}, black{0, 0, 0};
  const auto shows = [&](const std::function<bool(const Shot&)>& wanted, Clock::duration within = 20s) {
    for (const auto deadline = Clock::now() + within; Clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      const Shot shot = Screenshot(window);
      if (shot.width == 1200 && shot.height == 400 && wanted(shot)) return true;
    }
    return false;
  };
  const auto screen_at_left = [&](const Shot& shot) {
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 720; ++x) {
        if (!(shot.At(x, y) == screen.At(x, y))) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(shows([&](const Shot& shot) {
    return screen_at_left(shot) && shot.At(725, 100) == black && shot.At(729, 100) == red && shot.At(1199, 399) == red;
  }));
  // The viewer has the whole window.
  Xdotool("key Return");
  EXPECT_TRUE(shows([&](const Shot& shot) { return shot.At(1199, 100) == black && shot.At(300, 100) == red; }));
  // The viewer drops the keys typed while it fades in.
  bool back = false;
  for (int k = 0; k < 10 && !back; ++k) {
    Xdotool("key Escape");
    back = shows([&](const Shot& shot) { return screen_at_left(shot) && shot.At(1199, 100) == red; }, 2s);
  }
  EXPECT_TRUE(back);
  std::optional<int> code;
  for (int k = 0; k < 10 && !code; ++k) {
    Xdotool("key Escape");
    code = veldrix_.Wait(1s);
  }
  EXPECT_EQ(code, 0) << Log("veldrix.log");
}

TEST_F(WindowDisplay, TheStartUpLinesShowAsTheTextScreenHoldsThem) {
  std::filesystem::remove(pack / "VELDRIX.CFG");  // a first run, which asks in line mode
  const raster::Image question = WaitingFrame();
  Start({"--display=window", "--scale=1"});
  const uint64_t window = FindWindow();
  ASSERT_NE(window, 0u) << Log("veldrix.log");
  // The window blinks the cursor, lit half the time as the still frame has it.
  EXPECT_EQ(WaitForShot(window, AsShown(question, scale::ByFactor(1), 1)), "");
}

TEST_F(WindowDisplay, ClosingTheWindowEndsTheProgramAsSigtermDoes) {
  // No --display: with no terminal on standard input, and a display server there, the window is the choice.
  const raster::Image browser = WaitingFrame();
  Start({});
  const uint64_t window = FindWindow();
  ASSERT_NE(window, 0u) << Log("veldrix.log");
  constexpr int kOpeningFactor = 2;  // the largest at which 720x400 fits the server's 1600x1200
  ASSERT_EQ(WaitForShot(window, AsShown(browser, scale::ByFactor(1), kOpeningFactor)), "");
  ASSERT_TRUE(ScratchLeft());
  x_->Close(window);
  EXPECT_EQ(veldrix_.Wait(10s), 143) << Log("veldrix.log");
  EXPECT_FALSE(ScratchLeft());
  EXPECT_EQ(Log("veldrix.log"), "");
}

// The ends no unwinding reaches still take the scratch files away, and a window destroyed without a close
// request is gone as with its X server.
TEST_F(WindowDisplay, TheWindowOrItsXServerGoneIsAHangUpAndACrashStaysACrash) {
  uint64_t window = 0;
  struct Case {
    const char* what;
    std::function<void()> end;
    int exit_code;
  } cases[] = {
      {"a crash", [this] { veldrix_.Signal(SIGSEGV); }, 128 + SIGSEGV},
      {"the window destroyed by another program", [&] { Xdotool("windowclose " + std::to_string(window)); },
       128 + SIGHUP},
      {"the X server gone",
       [this] {
         x_.reset();
         xvfb_.Signal(SIGTERM);
       },
       128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({"--display=window"});
    window = FindWindow();
    ASSERT_NE(window, 0u) << Log("veldrix.log");
    // The scratch directory comes with the start-up messages, once the window is open.
    for (const auto deadline = Clock::now() + 10s; !ScratchLeft() && Clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(ScratchLeft());
    c.end();
    EXPECT_EQ(veldrix_.Wait(10s), c.exit_code) << Log("veldrix.log");
    EXPECT_FALSE(ScratchLeft());
    EXPECT_EQ(Log("veldrix.log").find("X Error"), std::string::npos) << Log("veldrix.log");
  }
}

TEST_F(WindowDisplay, WithoutADisplayServerTheWindowFailsSayingWhy) {
  std::map<std::string, std::string> env = Environment();
  env.erase("DISPLAY");
  veldrix_.Start({e2e::VeldrixBinary(), "--display=window"}, env, home / "veldrix.log", -1, pack.path().string());
  EXPECT_EQ(veldrix_.Wait(10s), 1);
  EXPECT_TRUE(Log("veldrix.log").starts_with("veldrix: cannot open a window: ")) << Log("veldrix.log");
  EXPECT_FALSE(ScratchLeft());
}

}  // namespace

TEST(DisplayOptions, AValueWeDoNotTakeEndsTheRunBeforeAnythingIsShown) {
  const test_support::TempDir dir;
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--display=sdl", "veldrix: --display takes terminal, window or auto, not 'sdl'\n"},
      {"--display window --scale 9", "veldrix: --scale takes a whole factor from 1 to 8, not '9'\n"},
      {"--scale=2x", "veldrix: --scale takes a whole factor from 1 to 8, not '2x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = "cd " + dir.path().string() + " && " + e2e::VeldrixBinary() + " " + c.arguments +
                                " </dev/null >/dev/null 2>err";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
    EXPECT_EQ(test_support::ReadFile(dir / "err"), c.message);
  }
  const std::string from_environment =
      "cd " + dir.path().string() + " && VELDRIX_DISPLAY=x11 " + e2e::VeldrixBinary() + " </dev/null 2>err";
  EXPECT_EQ(WEXITSTATUS(std::system(from_environment.c_str())), 2);
  EXPECT_EQ(test_support::ReadFile(dir / "err"),
            "veldrix: VELDRIX_DISPLAY takes terminal, window or auto, not 'x11'\n");
  // Nothing written but the message.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

namespace {

// Real xterm, TERM=xterm (16 colours), on the same X server: brown shows as the text palette's brown while the
// program runs (a file tagged into section 6, under the bar), and xterm's own yellow3 is back once it has ended.
using Xterm = WindowDisplay;

int CountOf(const Shot& shot, Rgb8 colour) {
  return static_cast<int>(std::count(shot.pixels.begin(), shot.pixels.end(), colour));
}

// A pixel of `colour` beside one of `beside`: a glyph's dot on its background.
bool Beside(const Shot& shot, Rgb8 colour, Rgb8 beside) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 1; x < shot.width; ++x) {
      if (shot.At(x, y) == colour && shot.At(x - 1, y) == beside) return true;
    }
  }
  return false;
}

TEST_F(Xterm, SixteenColoursShowTheTextPalettesBrownAndGiveXtermItsOwnColoursBack) {
  const std::optional<std::string> xterm = FindProgram("xterm");
  if (!xterm) GTEST_SKIP() << "xterm is not installed (Debian: xterm)";
  test_support::WriteFile(pack / "BROWN.ANS", "x");
  const std::string run = "XDG_RUNTIME_DIR=" + scratch.path().string() + " " + e2e::VeldrixBinary() +
                          "; printf '\\033[33mYYYYYYYYYYYYYYYY\\033[0m'; sleep 60";
  Child terminal;
  terminal.Start({*xterm, "-T", "veldrix-xterm", "-tn", "xterm", "-geometry", "80x25", "-e", "sh", "-c", run},
                 Environment(), home / "xterm.log", -1, pack.path().string());
  uint64_t window = 0;
  for (const auto deadline = Clock::now() + 20s; window == 0 && Clock::now() < deadline;) {
    window = x_->FindWindow("veldrix-xterm");
    if (window == 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, 0u) << Log("xterm.log");
  constexpr Rgb8 kBrown{0xAA, 0x55, 0x00}, kYellow3{0xCD, 0xCD, 0x00}, kBarWhite{0xFF, 0xFF, 0xFF};
  const auto shows = [&](const std::function<bool(const Shot&)>& wanted, Clock::duration wait = 20s) {
    for (const auto deadline = Clock::now() + wait; Clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      if (wanted(Screenshot(window))) return true;
    }
    return false;
  };
  // The legend's section 6 in brown, the browser faded in.
  ASSERT_TRUE(shows([&](const Shot& shot) { return CountOf(shot, kBrown) > 0 && CountOf(shot, kYellow3) == 0; }))
      << Log("xterm.log");
  // The bar to the file, the last entry, and the file into section 6; again while the fade still drops keys.
  bool tagged = false;
  for (int tries = 0; !tagged && tries < 10; ++tries) {
    Xdotool("key End");
    std::this_thread::sleep_for(300ms);
    Xdotool("key 6");
    tagged = shows([&](const Shot& shot) { return Beside(shot, kBrown, kBarWhite); }, 2s);
  }
  EXPECT_TRUE(tagged);
  Xdotool("key Escape");
  EXPECT_TRUE(shows([&](const Shot& shot) { return CountOf(shot, kYellow3) > 0 && CountOf(shot, kBrown) == 0; }));
}

}  // namespace
