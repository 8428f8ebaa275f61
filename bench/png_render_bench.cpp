// `veldrix --render X --output Y.png --font-width 8` as a whole process, side by side with Debian's ansilove
// (`ansilove -o Z.png X`, 8 pixels a cell too) on the same file in the same run: a 500-row ANSI picture and a
// 4 MiB one (about 22,000 rows); and `veldrix --render X --output Y.bin` of the 4 MiB one into a new BIN beside
// `md5sum X`, which reads it once. Each run's wall time and its peak RSS (from wait4) are recorded; the runs of
// all the programs are interleaved, so that all see the same load on the machine, and a summary at the end
// gives the median times, the largest peak RSS, the PNGs' sizes and the ratios against the goals: 8 times
// faster than ansilove on 500 rows and 10 times on 4 MiB, with at most a tenth of its memory there and PNGs
// no larger than its; the BIN in at most 1.5 times md5sum's time; and ours alone on 4 MiB pictures in PabloDraw's
// 24-bit colours (240 colours, an indexed PNG; thousands, a truecolour one), against at most 1.5 times the
// 16-colour picture's time. The machine's load closes it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_art.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kAnsilovePath = "/usr/bin/ansilove";
constexpr const char* kMd5sumPath = "/usr/bin/md5sum";
constexpr size_t kBigBytes = 4 << 20;
constexpr size_t kBigRowsAtMost = 30'000;  // more than 4 MiB of them
constexpr size_t kSmallRows = 500;

// The two pictures in a directory of their own that goes with the process. They are made in a child of their
// own: a child started from here begins with this process's memory, and the kernel counts this process's
// peak in the child's peak RSS, so making them here would add megabytes to every figure.
struct Pictures {
  Pictures() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    const pid_t maker = fork();
    if (maker == 0) {
      Save("big.ans", bench::SyntheticRows(kBigRowsAtMost).substr(0, kBigBytes));
      Save("small.ans", bench::SyntheticRows(kSmallRows));
      Save("big24.ans", bench::SyntheticRows24(kBigRowsAtMost, 240).substr(0, kBigBytes));
      Save("big24true.ans", bench::SyntheticRows24(kBigRowsAtMost, 1 << 16).substr(0, kBigBytes));
      _exit(0);
    }
    int status = 0;
    waitpid(maker, &status, 0);
  }
  ~Pictures() { fs::remove_all(dir); }
  void Save(const char* name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir;
};

const Pictures& ThePictures() {
  static const Pictures pictures;
  return pictures;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_rss_kib = 0;
};

// Starts the command with its output thrown away and waits for it; its own rusage says its peak RSS.
Run Spawn(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_rss_kib = usage.ru_maxrss;
  return run;
}

enum class Program { kVeldrix, kAnsilove, kVeldrixBin, kMd5sum };

// Every run of each program on each input, for the summary.
std::map<std::pair<Program, std::string>, std::vector<Run>>& Runs() {
  static std::map<std::pair<Program, std::string>, std::vector<Run>> runs;
  return runs;
}

// The size of what each program last wrote from each input.
std::map<std::pair<Program, std::string>, uintmax_t>& OutputBytes() {
  static std::map<std::pair<Program, std::string>, uintmax_t> sizes;
  return sizes;
}

std::vector<std::string> Command(Program program, const fs::path& in, const fs::path& out) {
  switch (program) {
    case Program::kVeldrix:
      return {VELDRIX_BINARY, "--render", in.string(), "--output", out.string(), "--font-width", "8"};
    case Program::kAnsilove: return {kAnsilovePath, "-o", out.string(), in.string()};
    case Program::kVeldrixBin: return {VELDRIX_BINARY, "--render", in.string(), "--output", out.string()};
    case Program::kMd5sum: return {kMd5sumPath, in.string()};
  }
  return {};
}

const char* OutputEnding(Program program) {
  switch (program) {
    case Program::kVeldrix: return ".veldrix.png";
    case Program::kAnsilove: return ".ansilove.png";
    case Program::kVeldrixBin: return ".veldrix.bin";
    case Program::kMd5sum: return ".none";
  }
  return "";
}

void Render(benchmark::State& state, Program program, const char* input) {
  const fs::path& dir = ThePictures().dir;
  const fs::path in = dir / input;
  const fs::path out = dir / (std::string(input) + OutputEnding(program));
  const std::vector<std::string> args = Command(program, in, out);
  long peak_rss_kib = 0;
  for (auto _ : state) {
    fs::remove(out);
    const Run run = Spawn(args);
    if (!run.ok) {
      state.SkipWithError(("could not run " + args[0]).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    peak_rss_kib = std::max(peak_rss_kib, run.peak_rss_kib);
    Runs()[{program, input}].push_back(run);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib) / 1024.0;
  if (std::error_code error; fs::exists(out, error)) OutputBytes()[{program, input}] = fs::file_size(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(in)));
}

void BM_Veldrix500Rows(benchmark::State& state) { Render(state, Program::kVeldrix, "small.ans"); }
void BM_Ansilove500Rows(benchmark::State& state) { Render(state, Program::kAnsilove, "small.ans"); }
void BM_Veldrix4MiB(benchmark::State& state) { Render(state, Program::kVeldrix, "big.ans"); }
void BM_Ansilove4MiB(benchmark::State& state) { Render(state, Program::kAnsilove, "big.ans"); }
void BM_VeldrixBin4MiB(benchmark::State& state) { Render(state, Program::kVeldrixBin, "big.ans"); }
void BM_Md5sum4MiB(benchmark::State& state) { Render(state, Program::kMd5sum, "big.ans"); }

// The same size in 24-bit colours, for the goal of at most 1.5 times the 16-colour one's time.
// In 240 colours of its own, an indexed PNG, and in thousands, a truecolour one.
void BM_Veldrix4MiB24Bit(benchmark::State& state) { Render(state, Program::kVeldrix, "big24.ans"); }
void BM_Veldrix4MiBTruecolour(benchmark::State& state) { Render(state, Program::kVeldrix, "big24true.ans"); }

BENCHMARK(BM_Veldrix500Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ansilove500Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
// ansilove takes seconds over this one, so a few single runs each.
BENCHMARK(BM_Veldrix4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Ansilove4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_VeldrixBin4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Md5sum4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Veldrix4MiB24Bit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Veldrix4MiBTruecolour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

double MedianSeconds(std::vector<Run> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2].seconds;
}

double PeakMiB(const std::vector<Run>& runs) {
  long most = 0;
  for (const Run& r : runs) most = std::max(most, r.peak_rss_kib);
  return static_cast<double>(most) / 1024.0;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void Summarise(const char* label, const std::string& input, double speed_goal, bool memory_goal) {
  const auto& runs = Runs();
  const std::pair ours{Program::kVeldrix, input}, theirs{Program::kAnsilove, input};
  if (!runs.contains(ours) || !runs.contains(theirs)) return;
  const double our_s = MedianSeconds(runs.at(ours)), their_s = MedianSeconds(runs.at(theirs));
  const double our_mib = PeakMiB(runs.at(ours)), their_mib = PeakMiB(runs.at(theirs));
  const double speed = their_s / our_s, memory = their_mib / our_mib;
  std::printf("%-9s veldrix %8.1f ms %7.1f MiB | ansilove %8.1f ms %7.1f MiB | %5.1fx faster (goal %.0f: %s)", label,
              our_s * 1e3, our_mib, their_s * 1e3, their_mib, speed, speed_goal, Verdict(speed >= speed_goal));
  if (memory_goal) std::printf(", %5.1fx less memory (goal 10: %s)", memory, Verdict(memory >= 10));
  const auto& sizes = OutputBytes();
  if (sizes.contains(ours) && sizes.contains(theirs)) {
    std::printf("\n%-9s PNG %llu bytes against %llu: %.3f of its size (goal at most 1: %s)", "",
                static_cast<unsigned long long>(sizes.at(ours)), static_cast<unsigned long long>(sizes.at(theirs)),
                static_cast<double>(sizes.at(ours)) / static_cast<double>(sizes.at(theirs)),
                Verdict(sizes.at(ours) <= sizes.at(theirs)));
  }
  std::printf("\n");
}

void SummariseBin(const std::string& input) {
  const auto& runs = Runs();
  const std::pair ours{Program::kVeldrixBin, input}, theirs{Program::kMd5sum, input};
  if (!runs.contains(ours) || !runs.contains(theirs)) return;
  const double our_s = MedianSeconds(runs.at(ours)), their_s = MedianSeconds(runs.at(theirs));
  const double ratio = our_s / their_s;
  std::printf("4 MiB BIN veldrix %8.1f ms | md5sum %8.1f ms | %5.2fx its time (goal at most 1.5: %s)\n", our_s * 1e3,
              their_s * 1e3, ratio, Verdict(ratio <= 1.5));
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of all four benchmarks are shuffled together, so neither program has a quieter stretch of time.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmedian wall time, largest peak RSS:\n");
  Summarise("500 rows", "small.ans", 8, false);
  Summarise("4 MiB", "big.ans", 10, true);
  SummariseBin("big.ans");
  const auto& runs = Runs();
  const std::pair sixteen{Program::kVeldrix, std::string("big.ans")}, deep{Program::kVeldrix, std::string("big24.ans")};
  if (runs.contains(sixteen) && runs.contains(deep)) {
    const double ratio = MedianSeconds(runs.at(deep)) / MedianSeconds(runs.at(sixteen));
    std::printf("4 MiB 24-bit veldrix %8.1f ms %7.1f MiB | %4.2fx the 16-colour time (goal at most 1.5: %s)\n",
                MedianSeconds(runs.at(deep)) * 1e3, PeakMiB(runs.at(deep)), ratio, ratio <= 1.5 ? "met" : "MISSED");
  }
  const std::pair truecolour{Program::kVeldrix, std::string("big24true.ans")};
  if (runs.contains(sixteen) && runs.contains(truecolour)) {
    const double ratio = MedianSeconds(runs.at(truecolour)) / MedianSeconds(runs.at(sixteen));
    std::printf("4 MiB truecolour veldrix %8.1f ms %7.1f MiB | %4.2fx the 16-colour time\n",
                MedianSeconds(runs.at(truecolour)) * 1e3, PeakMiB(runs.at(truecolour)), ratio);
  }
  std::array<double, 3> load{};
  if (getloadavg(load.data(), static_cast<int>(load.size())) == static_cast<int>(load.size())) {
    std::printf("load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
  }
  return 0;
}
