// veldrix in a real kitty on a private X server, its keys typed through the X server as a keyboard would: the
// kitty keyboard protocol as kitty itself speaks it, on the screen the keys are read from. Skips, saying why,
// where Xvfb, kitty or xdotool are missing or cannot start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/kitty_graphics.hpp"
#include "display/pixel_frame.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "e2e/x_server.hpp"
#include "support/kitty_model.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Capture;
using e2e::Child;
using e2e::FindProgram;
using e2e::ReadXwd;
using e2e::Screenshot;

constexpr int kPictureRows = 20000;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool ShowsTheBrowser(const std::string& text) { return text.find("section quick colors ::") != std::string::npos; }

// Rows 1 to 20000, each saying its number.
std::string TallPicture() {
  std::string art;
  for (int row = 1; row <= kPictureRows; ++row) {
    char line[32];
    std::snprintf(line, sizeof line, "\x1b[0;37mrow %05d\r\n", row);
    art += line;
  }
  return art;
}

class Kitty : public e2e::VeldrixTest {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "kitty", "xdotool"}) {
      if (!FindProgram(program)) GTEST_SKIP() << program << " is not installed (Debian: xvfb, kitty, xdotool)";
    }
    test_support::WriteFile(pack / "PIC.ANS", TallPicture());
    for (const char* dir : {"config", "cache", "runtime"}) std::filesystem::create_directory(home / dir);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);

    // The X server picks a free display and says which.
    const std::optional<std::string> display = e2e::StartXvfb(xvfb_, home / "xvfb.log");
    if (!display) GTEST_SKIP() << "Xvfb did not start: " << ReadLog("xvfb.log");
    display_ = *display;

    // kitty runs veldrix in the pack and keeps its exit code. Its cells start at the window's corner, not centred
    // in the pixels left over, so that a screenshot's pixels lie where the cells' sizes put them.
    const std::string run =
        "XDG_RUNTIME_DIR=" + scratch.path().string() + " " + VeldrixCommand() + "; echo $? > " + (home / "status");
    kitty_.Start({*FindProgram("kitty"),
                  "--config",
                  "NONE",
                  "-o",
                  "allow_remote_control=yes",
                  "--listen-on",
                  "unix:" + Socket(),
                  "-o",
                  "remember_window_size=no",
                  "-o",
                  "initial_window_width=1000",
                  "-o",
                  "initial_window_height=700",
                  "-o",
                  "confirm_os_window_close=0",
                  "-o",
                  "enable_audio_bell=no",
                  "-o",
                  "shell_integration=disabled",
                  "-o",
                  "placement_strategy=top-left",
                  "--directory",
                  pack.path().string(),
                  "/bin/sh",
                  "-c",
                  run},
                 {{"PATH", std::getenv("PATH")},
                  {"DISPLAY", display_},
                  {"HOME", home.path().string()},
                  {"XDG_CONFIG_HOME", home / "config"},
                  {"XDG_CACHE_HOME", home / "cache"},
                  {"XDG_RUNTIME_DIR", home / "runtime"},
                  {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                 home / "kitty.log");
    if (!WaitForScreen(ShowsTheBrowser, 30s)) GTEST_SKIP() << "kitty did not show veldrix: " << ReadLog("kitty.log");
    // Keys go to the window that has the focus; with no window manager, nobody gives it but us.
    Command("xdotool search --sync --class kitty windowfocus --sync");
  }

  // The shell command kitty runs veldrix with.
  virtual std::string VeldrixCommand() const { return e2e::VeldrixBinary(); }

  std::string Socket() const { return home / "kitty.sock"; }
  std::string ReadLog(const char* name) const {
    return std::filesystem::exists(home / name) ? test_support::ReadFile(home / name) : "";
  }
  std::string Command(const std::string& command) const {
    return Capture("DISPLAY=" + display_ + " timeout 20 " + command + " 2>/dev/null");
  }
  std::string ScreenText(bool with_colours = false) const {
    return Command("kitty @ --to unix:" + Socket() + " get-text" + (with_colours ? " --ansi" : ""));
  }
  void Keys(const std::string& keys) const { Command("xdotool key " + keys); }

  bool WaitForScreen(const std::function<bool(const std::string&)>& pred, Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (!kitty_.Running()) return false;
      if (pred(ScreenText())) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  std::optional<int> ExitCode() const {
    if (!std::filesystem::exists(home / "status")) return std::nullopt;
    const std::string status = test_support::ReadFile(home / "status");
    if (status.empty()) return std::nullopt;
    return std::atoi(status.c_str());
  }

  // The picture row on the viewer's top line, 0 when it shows none.
  int TopRow() const {
    int row = 0;
    const std::vector<std::string> lines = Lines(ScreenText());
    return !lines.empty() && std::sscanf(lines[0].c_str(), "row %d", &row) == 1 ? row : 0;
  }

  // Moves the bar onto the entry `name`: the browser drops keys until it has faded in, so Down goes until
  // the bar is there. Whether it got there.
  bool BarOnto(const std::string& name) const {
    const auto bar_on = [&name](const std::string& text) {
      for (const std::string& line : Lines(text)) {
        if (line.find(name) != std::string::npos) return line.find("48:2:255:255:255m") != std::string::npos;
      }
      return false;
    };
    for (int k = 0; k < 20 && !bar_on(ScreenText(true)); ++k) {
      Keys("Down");
      std::this_thread::sleep_for(300ms);
    }
    return bar_on(ScreenText(true));
  }

  test_support::TempDir home;
  mutable Child xvfb_;
  mutable Child kitty_;
  std::string display_;
};

TEST_F(Kitty, AHeldDownArrivesAsPressAndReleaseAndEscQuits) {
  ASSERT_TRUE(BarOnto("PIC.ANS")) << ScreenText();
  Keys("Return");
  ASSERT_TRUE(WaitForScreen([](const std::string& text) { return text.starts_with("row 00001"); }, 20s))
      << ScreenText();

  // Held until a frame shows the picture moving, then let go: the window glides down and comes to rest, far
  // from the picture's end, where a Down never released would have taken it.
  Command("xdotool keydown Down");
  const bool moved = WaitForScreen(
      [](const std::string& text) {
        int row = 0;
        return std::sscanf(text.c_str(), "row %d", &row) == 1 && row > 1;
      },
      20s);
  Command("xdotool keyup Down");
  ASSERT_TRUE(moved) << ScreenText();
  int rest = TopRow();
  const auto deadline = Clock::now() + 20s;
  for (int still = 0; still < 5 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(300ms);
    const int top = TopRow();
    still = top == rest ? still + 1 : 0;
    rest = top;
  }
  EXPECT_GT(rest, 1) << ScreenText();
  EXPECT_LT(rest, kPictureRows / 4) << ScreenText();

  // Esc back to the browser, and Esc there quits; the browser drops keys while it fades in, so Esc goes
  // again until the program has ended.
  Keys("Escape");
  ASSERT_TRUE(WaitForScreen(ShowsTheBrowser, 20s)) << ScreenText();
  for (int k = 0; k < 10 && !ExitCode(); ++k) {
    Keys("Escape");
    for (int wait = 0; wait < 10 && !ExitCode(); ++wait) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(ExitCode(), 0) << ScreenText();
  EXPECT_FALSE(ScratchLeft());
}

// An ADF's cells, each an "A".
std::string AdfPicture() {
  std::string adf(1, '\x01');
  for (int k = 0; k < 64; ++k) adf.append(3, static_cast<char>(k));
  adf.append(256 * 16, '\xff');
  for (int k = 0; k < 80 * 25; ++k) adf += "A\x07";
  return adf;
}

// veldrix, then what the shell after it would read: whatever is pending on the terminal once it has ended.
class KittyShellAfter : public Kitty {
 protected:
  void SetUp() override {
    test_support::WriteFile(pack / "ART.ADF", AdfPicture());
    test_support::WriteFile(home / "veldrix.sh", e2e::VeldrixBinary() +
                                                     "\n"
                                                     "code=$?\n"
                                                     "stty -icanon -echo min 0 time 10\n"
                                                     "cat > " +
                                                     (home / "pending") +
                                                     "\n"
                                                     "exit $code\n");
    Kitty::SetUp();
  }
  std::string VeldrixCommand() const override { return "sh " + (home / "veldrix.sh"); }
};

// The keys' releases that the keyboard protocol reports while the program ends are its own encoding, which no
// shell can read: none is left for the shell.
TEST_F(KittyShellAfter, CtrlCInTheViewerLeavesNoKeyReportForTheShell) {
  ASSERT_TRUE(BarOnto("ART.ADF")) << ScreenText();
  Keys("Return");
  ASSERT_TRUE(WaitForScreen([](const std::string& text) { return text.starts_with("AAAAAAAA"); }, 20s)) << ScreenText();
  Keys("ctrl+c");
  for (int wait = 0; wait < 100 && !ExitCode(); ++wait) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ExitCode(), 255) << ScreenText();
  EXPECT_EQ(ReadLog("pending"), "");
  EXPECT_FALSE(ScratchLeft());
}

// veldrix run through script(1), so that the test has every byte it sent kitty, with the terminal's size in
// cells and pixels noted first. kitty deletes the temporary files it takes pixels from, so veldrix runs with a
// /dev/shm of its own that kitty cannot see: it finds kitty reads none of its files, as from another machine,
// and sends the pixels through the terminal, where the test reads them back.
class KittyPixels : public Kitty {
 protected:
  void SetUp() override {
    if (std::system("unshare -rm mount -t tmpfs tmpfs /dev/shm 2>/dev/null") != 0) {
      GTEST_SKIP() << "no /dev/shm of its own for veldrix (unshare -rm): kitty would take the pixels through "
                      "files it deletes";
    }
    test_support::WriteFile(home / "veldrix.sh",
                            "mount -t tmpfs tmpfs /dev/shm || exit 1\n"
                            "python3 -c 'import fcntl,struct,termios;print(*struct.unpack(\"4H\",fcntl.ioctl(0,"
                            "termios.TIOCGWINSZ,bytes(8))))' > " +
                                (home / "winsize") +
                                "\n"
                                "echo $$ > " +
                                (home / "script.pid") +
                                "\n"
                                "exec script -q -f -e -c " +
                                e2e::VeldrixBinary() + " " + (home / "typescript") + "\n");
    Kitty::SetUp();
  }
  // script(1) outlives kitty, whose terminal it leaves once that hangs up, and veldrix in it would go on
  // drawing for no one: ending script hangs veldrix's own terminal up, which ends it.
  void TearDown() override {
    const int pid = std::atoi(ReadLog("script.pid").c_str());
    if (pid <= 0) return;
    const std::string command = "/proc/" + std::to_string(pid) + "/comm";
    if (std::filesystem::exists(command) && test_support::ReadFile(command) == "script\n") kill(pid, SIGKILL);
  }
  std::string VeldrixCommand() const override { return "unshare -rm sh " + (home / "veldrix.sh"); }

  std::optional<Screenshot> Shot() const { return ReadXwd(Command("xwd -root -silent")); }

  // Whether kitty draws an image at all as sent on this X server: one of red, green and blue bands, shown
  // by a kitty of its own over the first.
  std::string KittyDrawsImages() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 96; ++x)
        rgb.insert(rgb.end(),
                   {uint8_t(x < 32 ? 255 : 0), uint8_t(x >= 32 && x < 64 ? 255 : 0), uint8_t(x >= 64 ? 255 : 0)});
    }
    std::string bytes = "\x1b[2J\x1b[H";
    display::kitty::AppendUpload(bytes, {7, 96, 32, false}, rgb);
    display::kitty::AppendPlacement(bytes, {.id = 7});
    test_support::WriteFile(home / "bands", bytes);
    Child bands;
    bands.Start({*FindProgram("kitty"), "--config", "NONE", "-o", "remember_window_size=no", "-o",
                 "initial_window_width=300", "-o", "initial_window_height=200", "-o", "shell_integration=disabled",
                 "-o", "placement_strategy=top-left", "/bin/sh", "-c", "cat " + (home / "bands") + "; sleep 60"},
                {{"PATH", std::getenv("PATH")},
                 {"DISPLAY", display_},
                 {"HOME", home.path().string()},
                 {"XDG_CONFIG_HOME", home / "config"},
                 {"XDG_CACHE_HOME", home / "cache"},
                 {"XDG_RUNTIME_DIR", home / "runtime"},
                 {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                home / "bands.log");
    std::string seen = "no screenshot";
    for (int k = 0; k < 50; ++k) {
      std::this_thread::sleep_for(200ms);
      const auto shot = Shot();
      if (!shot) continue;
      const auto at = [&](int x, int y) {
        const uint8_t* p = &shot->rgb[(size_t(y) * size_t(shot->width) + size_t(x)) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
      };
      const bool drawn = at(16, 16) == std::array{255, 0, 0} && at(48, 16) == std::array{0, 255, 0} &&
                         at(80, 16) == std::array{0, 0, 255} && at(100, 16) != std::array{0, 0, 255};
      if (drawn) return "";
      char text[160];
      std::snprintf(text, sizeof text, "bands of red, green and blue show as %d,%d,%d %d,%d,%d %d,%d,%d", at(16, 16)[0],
                    at(16, 16)[1], at(16, 16)[2], at(48, 16)[0], at(48, 16)[1], at(48, 16)[2], at(80, 16)[0],
                    at(80, 16)[1], at(80, 16)[2]);
      seen = text;
    }
    return seen;
  }

  // The cells of the VGA screen whose colour on the X server's screen is not, on average, that of the
  // pixels veldrix sent for them; "" when all match. Kitty may filter, so each cell's mean colour is compared.
  std::string ScreenDiffers() const {
    int columns = 0, rows = 0, x_pixels = 0, y_pixels = 0;
    if (std::sscanf(ReadLog("winsize").c_str(), "%d %d %d %d", &rows, &columns, &x_pixels, &y_pixels) != 4 ||
        columns == 0 || rows == 0) {
      return "no window size";
    }
    const int cell_width = x_pixels / columns, cell_height = y_pixels / rows;
    test_support::KittyModel model(cell_width, cell_height);
    model.Feed(ReadLog("typescript"));
    if (!model.Errors().empty()) return model.Errors().front();
    if (model.Placements().empty()) return "no pixels were sent";
    const int width = columns * cell_width, height = rows * cell_height;
    const std::vector<uint8_t> sent = model.Picture(width, height);
    const auto shot = Shot();
    if (!shot || shot->width < width || shot->height < height) return "no screenshot";
    const auto layout = display::terminal::LayoutFor(columns, rows, cell_width, cell_height, 9, {});
    if (!layout) return "the screen does not fit the window";
    int wrong = 0;
    std::string first;
    const int cell_w = 9 * layout->scale, cell_h = layout->row_height;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        std::array<long, 3> a{}, b{};
        for (int y = 0; y < cell_h; ++y) {
          for (int x = 0; x < cell_w; ++x) {
            const size_t px = size_t(layout->origin_y + row * cell_h + y) * size_t(width) +
                              size_t(layout->origin_x + column * cell_w + x);
            const size_t sx = size_t(layout->origin_y + row * cell_h + y) * size_t(shot->width) +
                              size_t(layout->origin_x + column * cell_w + x);
            for (int c = 0; c < 3; ++c) {
              a[c] += sent[px * 3 + size_t(c)];
              b[c] += shot->rgb[sx * 3 + size_t(c)];
            }
          }
        }
        const long n = long(cell_w) * cell_h;
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(a[c] / n - b[c] / n) <= 12;
        if (!same && wrong++ == 0) first = "cell " + std::to_string(column + 1) + "," + std::to_string(row + 1);
      }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " cells differ, the first " + first;
  }

  bool WaitForSameScreen(std::string& why) const {
    for (int k = 0; k < 25; ++k) {
      why = ScreenDiffers();
      if (why.empty()) return true;
      std::this_thread::sleep_for(400ms);
    }
    return false;
  }
};

TEST_F(KittyPixels, TheBrowserAndTheViewerShowAsThePixelsSent) {
  if (const std::string wrong = KittyDrawsImages(); !wrong.empty()) {
    GTEST_SKIP() << "kitty draws images wrongly on this X server (" << wrong << ")";
  }
  std::string why;
  EXPECT_TRUE(WaitForSameScreen(why)) << why;

  const auto bar_on_picture = [](const std::string& text) {
    for (const std::string& line : Lines(text)) {
      if (line.find("PIC.ANS") != std::string::npos) return line.find("48:2:255:255:255m") != std::string::npos;
    }
    return false;
  };
  for (int k = 0; k < 20 && !bar_on_picture(ScreenText(true)); ++k) {
    Keys("Down");
    std::this_thread::sleep_for(300ms);
  }
  Keys("Return");
  ASSERT_TRUE(WaitForScreen([](const std::string& text) { return text.starts_with("row 00001"); }, 20s))
      << ScreenText();
  EXPECT_TRUE(WaitForSameScreen(why)) << why;
}

}  // namespace
