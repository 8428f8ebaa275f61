// The playback of `veldrix --baud N FILE` in a pseudo-terminal: the time from the picture's first frame, after
// which the playback begins at once, to the frame that shows the file's last byte, as bytes a second against
// the modem's ten bits a byte. At 115,200 bits a second the file is 100,000 bytes, 8.68 s of playback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness/pty_session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPatience{120'000};

// Rows of 78 glyphs that scroll up the screen, `bytes` in all, ending in a row "END": more than a screen of them,
// so that the picture's first frame does not show that row where the playback's last one does.
std::string Rows(size_t bytes) {
  std::string text = "\x1b[2J";
  for (int row = 1; text.size() + 80 + 5 <= bytes; ++row) {
    char line[96];
    std::snprintf(line, sizeof line, "row %06d %67s\r\n", row, "");
    text += line;
  }
  text.append(bytes - text.size() - 5, '.');
  return text + "\r\nEND";
}

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-playback-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directory(root / "scratch");
  }
  ~Scratch() { fs::remove_all(root); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path root;
};

void BM_Playback(benchmark::State& state) {
  const auto baud = static_cast<uint32_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const Scratch scratch;
  const fs::path file = scratch.root / "PLAY.ANS";
  std::ofstream(file, std::ios::binary) << Rows(bytes);
  double seconds = 0;
  for (auto _ : state) {
    e2e::SessionOptions o;
    o.binary = VELDRIX_BINARY;
    o.args = {"--baud", std::to_string(baud), file.string()};
    o.cwd = scratch.root.string();
    o.env["XDG_RUNTIME_DIR"] = (scratch.root / "scratch").string();
    e2e::PtySession s(o);
    if (!s.WaitFor([](const e2e::PtySession& p) { return p.Row(1).starts_with("row 000001"); }, kPatience)) {
      state.SkipWithError("no picture");
      return;
    }
    const Clock::time_point start = Clock::now();
    if (!s.WaitFor([](const e2e::PtySession& p) { return p.Row(25) == "END"; }, kPatience)) {
      state.SkipWithError("no end of the playback");
      return;
    }
    const double run = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(run);
    seconds += run;
    s.SendKey(e2e::Key::kEsc);
    s.WaitExit();
  }
  const double per_run = seconds / static_cast<double>(state.iterations());
  const double wanted = static_cast<double>(bytes) * 10 / baud;
  state.counters["bytes_per_s"] = static_cast<double>(bytes) / per_run;
  state.counters["modem_bytes_per_s"] = baud / 10.0;
  state.counters["off_by_percent"] = (per_run - wanted) / wanted * 100;
}

BENCHMARK(BM_Playback)
    ->Args({2'400, 3'000})
    ->Args({28'800, 12'000})
    ->Args({115'200, 100'000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
