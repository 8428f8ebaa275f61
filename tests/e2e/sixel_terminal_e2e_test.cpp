// veldrix in real terminals that draw sixel images, on a private X server: Debian's xterm as a VT340 with 256
// colour registers, and mlterm. The keys are typed through the X server; the screen is read back and compared
// with the pixels veldrix sent, read from a typescript through a model of a sixel terminal. Skips, saying why,
// where Xvfb, the terminal, xdotool, xwd or script are missing or cannot start.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "display/pixel_frame.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/veldrix_session.hpp"
#include "e2e/x_server.hpp"
#include "support/sixel_model.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::FindProgram;

// Each row begins with a block in one of six colours, the next row's in the next: where the colours change
// down the screen's first column is where a row begins.
std::string BlockPicture() {
  std::string art;
  for (int row = 1; row <= 2000; ++row) {
    char line[48];
    std::snprintf(line, sizeof line, "\x1b[0;3%dm\xdb\x1b[0;37m row %05d\r\n", 1 + row % 6, row);
    art += line;
  }
  return art;
}

struct Term {
  const char* name;
  std::vector<std::string> argv;  // the program and its options, before the command it runs
};
void PrintTo(const Term& term, std::ostream* out) { *out << term.name; }

class SixelTerminal : public e2e::VeldrixTest, public testing::WithParamInterface<Term> {
 protected:
  void SetUp() override {
    for (const std::string& program : {std::string("Xvfb"), std::string("xdotool"), std::string("xwd"),
                                       std::string("script"), std::string("python3"), GetParam().argv[0]}) {
      if (!FindProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    test_support::WriteFile(pack / "PIC.ANS", BlockPicture());
    const std::optional<std::string> display = e2e::StartXvfb(xvfb_, home / "xvfb.log");
    if (!display) GTEST_SKIP() << "Xvfb did not start: " << Log("xvfb.log");
    display_ = *display;
    // The terminal's size in cells and pixels, then veldrix through script(1), which keeps every byte it sent;
    // the terminal stays open after it, to be looked at.
    test_support::WriteFile(home / "run.sh",
                            "python3 -c 'import fcntl,struct,termios;print(*struct.unpack(\"4H\",fcntl.ioctl(0,"
                            "termios.TIOCGWINSZ,bytes(8))))' > " +
                                (home / "winsize") + "\ncd " + pack.path().string() + "\nscript -q -f -e -c " +
                                e2e::VeldrixBinary() + " " + (home / "typescript") + "\necho $? > " +
                                (home / "status") + "\nsleep 600\n");
    std::vector<std::string> argv = GetParam().argv;
    argv[0] = *FindProgram(argv[0]);
    argv.insert(argv.end(), {"-e", "/bin/sh", home / "run.sh"});
    terminal_.Start(argv,
                    {{"PATH", std::getenv("PATH")},
                     {"DISPLAY", display_},
                     {"HOME", home.path().string()},
                     {"XDG_RUNTIME_DIR", scratch.path().string()}},
                    home / "terminal.log");
    for (int k = 0; k < 100 && !TerminalSize(); ++k) std::this_thread::sleep_for(200ms);
    if (!TerminalSize()) GTEST_SKIP() << GetParam().name << " did not start: " << Log("terminal.log");
    // Keys go to the window that has the focus; with no window manager, nobody gives it but us.
    Command("xdotool search --sync --onlyvisible --name . windowfocus --sync");
  }

  std::string Log(const char* name) const {
    return std::filesystem::exists(home / name) ? test_support::ReadFile(home / name) : "";
  }
  std::string Command(const std::string& command) const {
    return e2e::Capture("DISPLAY=" + display_ + " timeout 20 " + command + " 2>/dev/null");
  }
  void Keys(const std::string& keys) const { Command("xdotool key " + keys); }

  // The terminal's size: columns, rows and its cell in pixels.
  struct Size {
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;
  };
  std::optional<Size> TerminalSize() const {
    int columns = 0, rows = 0, x_pixels = 0, y_pixels = 0;
    if (std::sscanf(Log("winsize").c_str(), "%d %d %d %d", &rows, &columns, &x_pixels, &y_pixels) != 4 ||
        columns == 0 || rows == 0) {
      return std::nullopt;
    }
    return Size{columns, rows, x_pixels / columns, y_pixels / rows};
  }
  // Where the screen lies in the terminal, as veldrix lays sixel images out.
  std::optional<display::terminal::PixelLayout> Layout() const {
    const auto size = TerminalSize();
    if (!size) return std::nullopt;
    return display::terminal::LayoutFor(size->columns, size->rows - 1, size->cell_width, size->cell_height, 9, {});
  }
  test_support::SixelModel Model() const {
    const Size size = TerminalSize().value_or(Size{1, 1, 1, 1});
    return {size.columns * size.cell_width, size.rows * size.cell_height, size.cell_width, size.cell_height};
  }

  // The cells of the VGA screen whose mean colour on the X server's screen is not that of the pixels sent, or
  // why there is nothing to compare; "" when all match. The terminal's text area is found on the X screen by
  // the offset that matches best, as each terminal puts its own border round it.
  std::string ScreenDiffers(const test_support::SixelModel& model, bool want_same = true) const {
    const auto layout = Layout();
    if (!layout) return "no window size, or the screen does not fit";
    if (!model.Errors().empty()) return model.Errors().front();
    if (!model.AnyShown() && want_same) return "no pixels were sent";
    const auto shot = e2e::ReadXwd(Command("xwd -root -silent"));
    const int width = layout->columns * layout->cell_width;
    if (!shot || shot->width < width + 32 || shot->height < layout->rows * layout->cell_height + 32) {
      return "no screenshot";
    }
    const auto sent = model.Picture();
    const auto shown = [&](int x, int y, int c) {
      return shot->rgb[(size_t(y) * size_t(shot->width) + size_t(x)) * 3 + size_t(c)];
    };
    const auto wanted = [&](int x, int y, int c) {
      return sent[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
    };
    const int cell_w = 9 * layout->scale, cell_h = layout->row_height;
    // The text area's place on the X screen, found for each screenshot: on the browser's screen of thin lines
    // and letters a place a pixel off can match too, which a picture of solid blocks then shows wrong.
    int best_x = 0, best_y = 0;
    long best = -1;
    for (int dy = 0; dy < 32; ++dy) {
      for (int dx = 0; dx < 32; ++dx) {
        long error = 0;
        for (int y = layout->origin_y; y < layout->origin_y + 25 * cell_h; y += 7) {
          for (int x = layout->origin_x; x < layout->origin_x + 80 * cell_w; x += 5) {
            error += std::abs(shown(x + dx, y + dy, 1) - wanted(x, y, 1));
          }
        }
        if (best < 0 || error < best) best = error, best_x = dx, best_y = dy;
      }
    }
    int wrong = 0, lit = 0;
    std::string first;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        std::array<long, 3> a{}, b{};
        for (int y = 0; y < cell_h; ++y) {
          for (int x = 0; x < cell_w; ++x) {
            const int px = layout->origin_x + column * cell_w + x, py = layout->origin_y + row * cell_h + y;
            for (int c = 0; c < 3; ++c) {
              a[size_t(c)] += wanted(px, py, c);
              b[size_t(c)] += shown(px + best_x, py + best_y, c);
            }
          }
        }
        const long n = long(cell_w) * cell_h;
        bool same = true;
        for (size_t c = 0; c < 3; ++c) same = same && std::abs(a[c] / n - b[c] / n) <= 12;
        lit += a[0] + a[1] + a[2] > 0 ? 1 : 0;
        if (!same && wrong++ == 0) first = "cell " + std::to_string(column + 1) + "," + std::to_string(row + 1);
      }
    }
    if (!want_same) return lit > 0 && wrong < lit - 2 ? "the picture is still there" : "";
    return wrong == 0 ? "" : std::to_string(wrong) + " cells differ, the first " + first;
  }

  test_support::SixelModel Sent() const {
    test_support::SixelModel model = Model();
    model.Feed(Log("typescript"));
    return model;
  }

  // By a deadline rather than a count of looks: on a loaded machine the terminal draws late, and each look
  // (a screenshot, the typescript read through the model) takes longer too.
  bool WaitForSameScreen(std::string& why) const {
    for (const auto deadline = Clock::now() + 60s;;) {
      why = ScreenDiffers(Sent());
      if (why.empty()) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(400ms);
    }
  }

  // Whether the viewer shows the picture: a coloured block in the first column, where the browser has black.
  bool ShowsThePicture(const test_support::SixelModel& model) const {
    const auto layout = Layout();
    const auto at = model.At(layout->origin_x + 2, layout->origin_y + layout->row_height / 2);
    return at[0] != at[1] || at[1] != at[2];
  }

  // Where the first picture row that begins below the screen's top begins, in pixels from the top, in each
  // frame the viewer sent: a scroll by scan lines goes through them all.
  std::set<int> RowStartsSent() const {
    const auto layout = Layout();
    test_support::SixelModel model = Model();
    const std::string typescript = Log("typescript");
    std::set<int> starts;
    const int x = layout->origin_x + 2;
    for (size_t from = 0, end = 0; (end = typescript.find("\x1b\x38", from)) != std::string::npos; from = end + 2) {
      model.Feed(std::string_view(typescript).substr(from, end + 2 - from));
      const auto top = model.At(x, layout->origin_y);
      if (top[0] + top[1] + top[2] == 0) continue;
      for (int y = layout->origin_y + 1; y <= layout->origin_y + layout->row_height; ++y) {
        const auto here = model.At(x, y);
        if (here == top) continue;
        if (here[0] + here[1] + here[2] > 0) starts.insert(y - layout->origin_y);
        break;
      }
    }
    return starts;
  }

  std::optional<int> ExitCode() const {
    const std::string status = Log("status");
    if (status.empty()) return std::nullopt;
    return std::atoi(status.c_str());
  }

  test_support::TempDir home;
  mutable e2e::Child xvfb_;
  mutable e2e::Child terminal_;
  std::string display_;
};

TEST_P(SixelTerminal, TheBrowserAndTheViewerShowAsSentHeldDownScrollsByScanLinesAndEscLeavesNoImage) {
  std::string why;
  ASSERT_TRUE(WaitForSameScreen(why)) << why;

  // The picture is the last entry: End, then Enter; the browser drops keys until it has faded in.
  for (int k = 0; k < 20 && !ShowsThePicture(Sent()); ++k) {
    Keys("End Return");
    std::this_thread::sleep_for(700ms);
  }
  ASSERT_TRUE(ShowsThePicture(Sent()));
  EXPECT_TRUE(WaitForSameScreen(why)) << why;

  Command("xdotool keydown Down");
  std::this_thread::sleep_for(1500ms);
  Command("xdotool keyup Down");
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(WaitForSameScreen(why)) << why;
  EXPECT_GE(RowStartsSent().size(), 4u) << "the rows moved by whole rows only";

  Keys("Escape");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(WaitForSameScreen(why)) << why;
  const test_support::SixelModel browser = Sent();
  for (int k = 0; k < 10 && !ExitCode(); ++k) {
    Keys("Escape");
    for (int wait = 0; wait < 10 && !ExitCode(); ++wait) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_FALSE(Sent().AnyShown());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ScreenDiffers(browser, false), "");
  EXPECT_FALSE(ScratchLeft());
}

INSTANTIATE_TEST_SUITE_P(Terminals, SixelTerminal,
                         testing::Values(Term{"xterm",
                                              {"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-b",
                                               "0", "-geometry", "130x36+0+0"}},
                                         Term{"mlterm", {"mlterm", "-g", "100x30+0+0"}}),
                         [](const testing::TestParamInfo<Term>& term) { return std::string(term.param.name); });

}  // namespace
