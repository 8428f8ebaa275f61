// The frames a second that a real xterm (Debian's, as a VT340 with 256 colour registers, on a private X
// server) takes: sixel frames as veldrix writes them, a viewer scrolling a busy picture by a scan line a frame
// and the browser's bar moving a row a frame, cat into the terminal as fast as it reads them. A pty holds a
// few kilobytes, so cat ends about when xterm has taken the last frame. Needs Xvfb and xterm.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adapter_screens.hpp"
#include "display/pixel_frame.hpp"
#include "display/sixel_writer.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/x_server.hpp"
#include "platform/vga.hpp"
#include "screens/browser_screen.hpp"

namespace {

using bench::ArtVga;
using bench::BrowserVga;
using bench::ScrollTo;

using namespace std::chrono_literals;
using display::terminal::PixelRows;
using display::terminal::SixelWriter;

constexpr int kColumns = 130, kRows = 36, kCellWidth = 6, kCellHeight = 13;

// The frames written, after the first screen, and how many there are.
std::string Frames(const std::vector<platform::Vga>& screens, int rounds, size_t& first_bytes) {
  const auto layout = *display::terminal::LayoutFor(kColumns, kRows - 1, kCellWidth, kCellHeight, 9, {});
  PixelRows rows;
  SixelWriter writer;
  std::string out = "\x1b[?1049h\x1b[?25l";
  writer.Write(rows.Frame(screens[0], platform::ColourPlane{}, layout), out);
  first_bytes = out.size();
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 1; i < screens.size(); ++i)
      writer.Write(rows.Frame(screens[i], platform::ColourPlane{}, layout), out);
    writer.Write(rows.Frame(screens[0], platform::ColourPlane{}, layout), out);
  }
  return out;
}

double Seconds(const std::string& text) { return std::atof(text.c_str()); }

}  // namespace

int main() {
  for (const char* program : {"Xvfb", "xterm"}) {
    if (!e2e::FindProgram(program)) {
      std::printf("%s is not installed (Debian: xvfb, xterm)\n", program);
      return 1;
    }
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sixel-xterm-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  e2e::Child xvfb;
  const auto display = e2e::StartXvfb(xvfb, dir / "xvfb.log");
  if (!display) {
    std::printf("Xvfb did not start\n");
    return 1;
  }

  std::vector<platform::Vga> scroll;
  platform::Vga art = ArtVga();
  for (int line = 0; line < 8 * 16; ++line) {
    ScrollTo(art, line);
    scroll.push_back(art);
  }
  std::vector<platform::Vga> bar;
  for (int row = 9; row < 18; ++row) bar.push_back(BrowserVga(row));

  struct Run {
    const char* what;
    std::vector<platform::Vga> screens;
    int rounds;
  };
  for (const Run& run : {Run{"viewer scroll step", scroll, 4}, Run{"browser bar move", bar, 60}}) {
    size_t first = 0;
    const std::string frames = Frames(run.screens, run.rounds, first);
    const size_t count = size_t(run.rounds) * run.screens.size();
    std::FILE* file = std::fopen((dir / "frames").c_str(), "wb");
    std::fwrite(frames.data(), 1, frames.size(), file);
    std::fclose(file);
    std::filesystem::remove(dir / "t1");
    const std::string script = "date +%s.%N > " + (dir / "t0").string() + "; cat " + (dir / "frames").string() +
                               "; date +%s.%N > " + (dir / "t1").string() + "; sleep 2";
    e2e::Child xterm;
    xterm.Start(
        {*e2e::FindProgram("xterm"), "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-b", "0", "-geometry",
         std::to_string(kColumns) + "x" + std::to_string(kRows) + "+0+0", "-e", "/bin/sh", "-c", script},
        {{"PATH", std::getenv("PATH")}, {"DISPLAY", *display}}, dir / "xterm.log");
    for (int k = 0; k < 1200 && !std::filesystem::exists(dir / "t1"); ++k) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    const auto read = [&](const char* name) {
      std::FILE* f = std::fopen((dir / name).c_str(), "r");
      char text[64] = {};
      if (f != nullptr) {
        if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
        std::fclose(f);
      }
      return std::string(text);
    };
    const double seconds = Seconds(read("t1")) - Seconds(read("t0"));
    if (seconds <= 0) {
      std::printf("%s: xterm did not take the frames\n", run.what);
      continue;
    }
    std::printf("%-20s %5zu frames, %8.0f bytes a frame, %6.2f s: %6.1f frames a second (%.1f MB/s)\n", run.what, count,
                double(frames.size() - first) / double(count), seconds, double(count) / seconds,
                double(frames.size()) / seconds / 1e6);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
