// An ANSI file of 50 MB and a BIN of 100 MB: `veldrix --render` of each to BIN and to PNG as whole processes,
// timed with their peak memory; and the viewer in a pseudo-terminal, from Enter on the file to its first frame
// of the picture, then End and Home through the picture, with the program's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_record.hpp"
#include "e2e/harness/pty_session.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::Key;
using e2e::PtySession;

constexpr size_t kAnsiBytes = size_t{50} << 20;
constexpr size_t kBinBytes = size_t{100} << 20;
constexpr int kViewRows = 25'907;  // the view buffer's rows of 80 columns
constexpr std::chrono::milliseconds kPatience{120'000};

// Each picture row begins with its number, so a screen tells which rows it shows.
std::string RowLabel(size_t row) {
  char label[16];
  std::snprintf(label, sizeof label, "row %06zu", row);
  return label;
}

// Rows of 80 columns: the label, then shading in a colour of its own, a new colour every few cells. Written
// row by row, so that this process never holds the file: a child's peak memory starts from its parent's.
void WriteAnsi(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string row_bytes;
  for (size_t row = 1, written = 0; written < bytes; ++row) {
    row_bytes = "\x1b[0;37m" + RowLabel(row);
    for (int column = 11; column <= 78; column += 4) {
      row_bytes += "\x1b[" + std::to_string(30 + (row + size_t(column)) % 8) + ";" + std::to_string(40 + row % 8) + "m";
      row_bytes += "\xB0\xB1\xB2\xDB";
    }
    row_bytes += "\r\n";
    row_bytes.resize(std::min(row_bytes.size(), bytes - written));
    out.write(row_bytes.data(), static_cast<std::streamsize>(row_bytes.size()));
    written += row_bytes.size();
  }
}

void WriteBin(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string cells;
  for (size_t row = 1; row * 160 <= bytes; ++row) {
    const std::string label = RowLabel(row);
    cells.clear();
    for (size_t column = 0; column < 80; ++column) {
      cells += column < label.size() ? label[column] : static_cast<char>(0xB0 + column % 3);
      cells += static_cast<char>(column < label.size() ? 0x07 : 0x10 * (row % 8) + column % 16);
    }
    out.write(cells.data(), static_cast<std::streamsize>(cells.size()));
  }
}

// The two files, with a VELDRIX.CFG beside them, in a directory that goes with the process.
struct Files {
  Files() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-big-XXXXXX").string();
    root = mkdtemp(pattern.data());
    dir = root / "pack";
    fs::create_directories(dir / "out");
    fs::create_directory(root / "scratch");
    config_record::ConfigRecord record{};
    record.destination.Assign((dir / "out").string() + "/");
    std::ofstream(dir / "VELDRIX.CFG", std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
    WriteAnsi(dir / "BIG.ANS", kAnsiBytes);
    WriteBin(dir / "BIG.BIN", kBinBytes);
  }
  ~Files() { fs::remove_all(root); }
  fs::path root;
  fs::path dir;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Runs veldrix with the arguments, its output thrown away; its peak memory in KiB, or -1 when it failed.
long RunVeldrix(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(VELDRIX_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VELDRIX_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void Render(benchmark::State& state, const char* file, const char* output) {
  const Files& files = TheFiles();
  long peak_kb = 0;
  for (auto _ : state) {
    const long kb = RunVeldrix({"--render", (files.dir / file).string(), "--output", (files.root / output).string()});
    if (kb < 0) {
      state.SkipWithError("veldrix failed");
      return;
    }
    peak_kb = std::max(peak_kb, kb);
  }
  state.counters["peak_KiB"] = static_cast<double>(peak_kb);
  state.counters["output_MiB"] = static_cast<double>(fs::file_size(files.root / output)) / (1 << 20);
  fs::remove(files.root / output);
}

void BM_RenderAnsiToBin(benchmark::State& state) { Render(state, "BIG.ANS", "big.bin"); }
void BM_RenderAnsiToPng(benchmark::State& state) { Render(state, "BIG.ANS", "big.png"); }
void BM_RenderBinToBin(benchmark::State& state) { Render(state, "BIG.BIN", "again.bin"); }
void BM_RenderBinToPng(benchmark::State& state) { Render(state, "BIG.BIN", "big.png"); }

long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

bool TopRowIs(const PtySession& p, size_t row) { return p.Row(1).starts_with(RowLabel(row)); }

// Enter on the file to the picture's first rows on the screen, End to its last window, Home back to the top.
void View(benchmark::State& state, const std::string& file, bool asks_width) {
  const Files& files = TheFiles();
  double first_frame = 0, end = 0, home = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    e2e::SessionOptions o;
    o.binary = VELDRIX_BINARY;
    o.cwd = files.dir.string();
    o.env["XDG_RUNTIME_DIR"] = (files.root / "scratch").string();
    PtySession s(o);
    int row = 0;
    if (!s.WaitFor(
            [&](const PtySession& p) {
              for (int r = 5; r <= 17 && row == 0; ++r) row = p.Row(r).find(file) != std::string::npos ? r : 0;
              return row != 0 && p.Cell(61, 3).fg == e2e::Rgb{0x55, 0xFF, 0x55};
            },
            kPatience)) {
      state.SkipWithError("no browser");
      return;
    }
    for (int k = 5; k < row; ++k) s.SendKey(Key::kDown);
    if (!s.WaitFor([&](const PtySession& p) { return p.Cell(6, row).bg == e2e::Rgb{0xFF, 0xFF, 0xFF}; }, kPatience)) {
      state.SkipWithError("bar not on the file");
      return;
    }
    Clock::time_point start = Clock::now();
    s.SendKey(Key::kEnter);
    if (asks_width) {
      if (!s.WaitForText("columnz", kPatience)) {
        state.SkipWithError("no width menu");
        return;
      }
      start = Clock::now();
      s.SendKey(Key::kEnter);
    }
    if (!s.WaitFor([](const PtySession& p) { return TopRowIs(p, 1); }, kPatience)) {
      state.SkipWithError(("no picture: " + s.Describe()).c_str());
      return;
    }
    const double shown = Ms(start);
    first_frame += shown;
    start = Clock::now();
    s.SendKey(Key::kEnd);
    if (!s.WaitFor([](const PtySession& p) { return TopRowIs(p, kViewRows - 24); }, kPatience)) {
      state.SkipWithError(("End did not reach the bottom: " + s.Describe()).c_str());
      return;
    }
    end += Ms(start);
    start = Clock::now();
    s.SendKey(Key::kHome);
    if (!s.WaitFor([](const PtySession& p) { return TopRowIs(p, 1); }, kPatience)) {
      state.SkipWithError("Home did not reach the top");
      return;
    }
    home += Ms(start);
    state.SetIterationTime(shown / 1000);
    peak_kb = std::max(peak_kb, StatusKb(s.Pid(), "VmHWM"));
    s.SendKey(Key::kEsc);
    s.WaitForText("[esc] quit", kPatience);
    s.SendKey(Key::kEsc);
    s.WaitExit(kPatience);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = first_frame / runs;
  state.counters["end_ms"] = end / runs;
  state.counters["home_ms"] = home / runs;
  state.counters["peak_KiB"] = static_cast<double>(peak_kb);
}

void BM_ViewAnsi(benchmark::State& state) { View(state, "BIG.ANS", false); }
void BM_ViewBin(benchmark::State& state) { View(state, "BIG.BIN", true); }

BENCHMARK(BM_ViewAnsi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ViewBin)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RenderAnsiToBin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RenderBinToBin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RenderAnsiToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderBinToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
