// `veldrix --render` of a 4 MiB ANSI picture to BIN as a whole process, side by side with md5sum of the same
// file: both start, read every byte once and end; what the render costs beyond that is the picture itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synthetic_art.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The picture in a directory of its own that goes with the process.
struct Picture {
  Picture() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    const std::string art = bench::SyntheticArt(4 << 20);
    std::ofstream(dir / "big.ans", std::ios::binary).write(art.data(), static_cast<std::streamsize>(art.size()));
  }
  ~Picture() { fs::remove_all(dir); }
  fs::path dir;
};

const Picture& ThePicture() {
  static const Picture picture;
  return picture;
}

// Runs the command with its output thrown away; false when it did not end with 0.
bool Run(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `fresh`, when set, is removed before each run, so every run writes a new file.
void Processes(benchmark::State& state, const std::vector<std::string>& args, const fs::path& fresh = {}) {
  for (auto _ : state) {
    if (!fresh.empty()) {
      state.PauseTiming();
      fs::remove(fresh);
      state.ResumeTiming();
    }
    if (!Run(args)) {
      state.SkipWithError("the command failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (4 << 20));
}

void BM_Md5sum4MiB(benchmark::State& state) { Processes(state, {"md5sum", (ThePicture().dir / "big.ans").string()}); }

// Over the output of the run before: ext4 writes the new file out as the rename replaces the old one.
void BM_Render4MiBAnsiOverBin(benchmark::State& state) {
  const fs::path& dir = ThePicture().dir;
  Processes(state, {VELDRIX_BINARY, "--render", (dir / "big.ans").string(), "--output", (dir / "out.bin").string()});
}

void BM_Render4MiBAnsiToNewBin(benchmark::State& state) {
  const fs::path& dir = ThePicture().dir;
  Processes(state, {VELDRIX_BINARY, "--render", (dir / "big.ans").string(), "--output", (dir / "new.bin").string()},
            dir / "new.bin");
}

// Interleaved, so that both see the same load on the machine.
BENCHMARK(BM_Md5sum4MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Render4MiBAnsiOverBin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Render4MiBAnsiToNewBin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
