// `veldrix --render DIR --output OUTDIR` over 1,000 and 3,000 ANSI files, its resident memory sampled from
// /proc every few milliseconds while it runs: a leak shows as memory that climbs from the first quarter of the
// run to the last, and as a peak that grows with the number of files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_art.hpp"

// Measures one run of the renderer for each pair of file count and worker count. A `Pack` writes
// the input files, then the benchmark spawns the binary and alternates between a non-blocking
// `wait4` and a reading of the child's `/proc` status until the child has exited. The readings
// become the two quarter means, while the peak comes from the kernel's own accounting, so a spike
// between two readings still counts.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// `files` pictures of 4 to 16 KiB in a directory that goes with the process.
struct Pack {
  explicit Pack(int files) {
    // `mkdtemp` replaces the X's in place, so it needs a buffer it may write to, which a string
    // literal is not.
    std::string pattern = (fs::temp_directory_path() / "veldrix-collection-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::create_directory(dir / "pack");
    std::vector<std::string> art;
    for (size_t k = 1; k <= 4; ++k) art.push_back(bench::SyntheticArt(k * 4096));
    for (int i = 0; i < files; ++i) {
      const std::string& a = art[static_cast<size_t>(i) % art.size()];
      // The stream is a temporary, closed at the end of the statement, so each file is complete
      // before the child starts.
      std::ofstream(dir / "pack" / ("ART" + std::to_string(i) + ".ANS"), std::ios::binary)
          .write(a.data(), static_cast<std::streamsize>(a.size()));
    }
  }
  ~Pack() { fs::remove_all(dir); }
  fs::path dir;
};

long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // For a line such as `VmRSS:     5120 kB`, `substr(6)` drops the label, and `stol` skips the
    // blanks and stops at the unit, giving 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

double Mean(std::vector<long>::const_iterator from, std::vector<long>::const_iterator to) {
  // An empty range gives 0 rather than 0 divided by 0.
  return from == to ? 0 : static_cast<double>(std::accumulate(from, to, 0L)) / static_cast<double>(to - from);
}

// state.range(0) files, state.range(1) workers.
void BM_CollectionMemory(benchmark::State& state) {
  const Pack pack(static_cast<int>(state.range(0)));
  const fs::path out = pack.dir / "out";
  const std::string jobs = std::to_string(state.range(1));
  std::vector<long> samples;
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directory(out);
    samples.clear();
    state.ResumeTiming();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // `argv` holds bare pointers into these strings, so they need names that outlive the spawn.
    const std::string input = (pack.dir / "pack").string();
    const std::string output = out.string();
    std::vector<char*> argv{const_cast<char*>(VELDRIX_BINARY), const_cast<char*>("--render"),
                            const_cast<char*>(input.c_str()),  const_cast<char*>("--output"),
                            const_cast<char*>(output.c_str()), const_cast<char*>("--jobs"),
                            const_cast<char*>(jobs.c_str()),   nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VELDRIX_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      state.SkipWithError("cannot start veldrix");
      return;
    }
    int status = 0;
    rusage usage{};
    for (;;) {
      // With `WNOHANG` the result is 0 while the child runs. The call that returns `pid` also
      // reaps it and fills in `status` and `usage`.
      const pid_t done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) break;
      // A child that exits after the `wait4` above has no `VmRSS` line left, and the -1 that comes
      // back is dropped here.
      if (const long kb = ResidentKb(pid); kb > 0) samples.push_back(kb);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("veldrix failed");
      return;
    }
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  // 203 samples give quarters of 50, the middle 103 being left out; fewer than four give empty
  // quarters and means of 0.
  const auto quarter = static_cast<std::ptrdiff_t>(samples.size() / 4);
  state.counters["peak_KiB"] = static_cast<double>(peak_kb);
  state.counters["first_quarter_KiB"] = Mean(samples.begin(), samples.begin() + quarter);
  state.counters["last_quarter_KiB"] = Mean(samples.end() - quarter, samples.end());
  state.counters["samples"] = static_cast<double>(samples.size());
}

BENCHMARK(BM_CollectionMemory)
    ->Args({1000, 1})
    ->Args({3000, 1})
    ->Args({1000, 4})
    ->Args({3000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
