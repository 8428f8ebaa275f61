// `veldrix --render DIR --output OUTDIR` over 1,000 ANSI files as a whole process, with 1 worker up to one a
// core, side by side with ansilove run once per file: one at a time, and as many at once as there are cores.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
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

constexpr int kFiles = 1000;

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The collection in a directory of its own that goes with the process: pictures of 4 to 16 KiB, the sizes
// of most art in a pack.
struct Pack {
  Pack() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::create_directory(dir / "pack");
    std::vector<std::string> art;
    for (size_t k = 1; k <= 4; ++k) art.push_back(bench::SyntheticArt(k * 4096));
    for (int i = 0; i < kFiles; ++i) {
      const std::string& a = art[static_cast<size_t>(i) % art.size()];
      const fs::path file = dir / "pack" / ("ART" + std::to_string(i) + ".ANS");
      std::ofstream(file, std::ios::binary).write(a.data(), static_cast<std::streamsize>(a.size()));
      files.push_back(file.string());
    }
  }
  ~Pack() { fs::remove_all(dir); }
  fs::path dir;
  std::vector<std::string> files;
};

const Pack& ThePack() {
  static const Pack pack;
  return pack;
}

// Starts the command with its output thrown away.
pid_t Spawn(const std::vector<std::string>& args) {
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
  return spawned == 0 ? pid : -1;
}

bool Succeeded(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void FreshOutput(benchmark::State& state, const fs::path& out) {
  state.PauseTiming();
  fs::remove_all(out);
  fs::create_directory(out);
  state.ResumeTiming();
}

// state.range(0) workers; 0 means one a core.
void BM_VeldrixCollection(benchmark::State& state) {
  const Pack& pack = ThePack();
  const fs::path out = pack.dir / "out";
  const std::string jobs = std::to_string(state.range(0) == 0 ? Cores() : state.range(0));
  for (auto _ : state) {
    FreshOutput(state, out);
    if (!Succeeded(Spawn(
            {VELDRIX_BINARY, "--render", (pack.dir / "pack").string(), "--output", out.string(), "--jobs", jobs}))) {
      state.SkipWithError("veldrix failed");
      return;
    }
  }
  state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

// ansilove once per file, state.range(0) processes at a time (0: one a core), at 9 pixels a character as ours.
void BM_AnsiloveEachFile(benchmark::State& state) {
  const Pack& pack = ThePack();
  const fs::path out = pack.dir / "out";
  const size_t at_once = static_cast<size_t>(state.range(0) == 0 ? Cores() : state.range(0));
  for (auto _ : state) {
    FreshOutput(state, out);
    size_t running = 0;
    bool ok = true;
    auto reap_one = [&] {
      int status = 0;
      ok = waitpid(-1, &status, 0) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
      --running;
    };
    for (const std::string& file : pack.files) {
      if (running == at_once) reap_one();
      const fs::path png = out / (fs::path(file).filename().string() + ".png");
      if (Spawn({"ansilove", "-q", "-b", "9", "-o", png.string(), file}) < 0) {
        ok = false;
      } else {
        ++running;
      }
    }
    while (running > 0) reap_one();
    if (!ok) {
      state.SkipWithError("ansilove failed");
      return;
    }
  }
  state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_AnsiloveEachFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VeldrixCollection)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
