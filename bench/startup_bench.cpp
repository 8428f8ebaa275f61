// `veldrix --version` as a whole process against `/bin/true`, in one run: each round starts one of each, in
// alternating order, so both see the same load on the machine. The summary gives the medians and how far
// veldrix's lies above `/bin/true`'s, against the goal of at most 1.5 ms, and the machine's load average.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDefaultRounds = 2000;
constexpr double kGoalMs = 1.5;

// The wall time from spawn to reaped, in milliseconds, or a negative figure when the run failed.
double Spawn(const std::vector<const char*>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string LoadAverage() {
  std::string line;
  std::getline(std::ifstream("/proc/loadavg"), line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: startup_bench [ROUNDS]\n");
    return 2;
  }
  const std::vector<const char*> veldrix{VELDRIX_BINARY, "--version", nullptr};
  const std::vector<const char*> truth{"/bin/true", nullptr};
  std::array<std::vector<double>, 2> times;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round + turn) % 2;
      const double ms = Spawn(which == 0 ? veldrix : truth);
      if (ms < 0) {
        std::fprintf(stderr, "startup_bench: could not run %s\n", which == 0 ? VELDRIX_BINARY : "/bin/true");
        return 1;
      }
      times[which].push_back(ms);
    }
  }
  const double ours = Median(times[0]), theirs = Median(times[1]);
  const double over = ours - theirs;
  std::printf("median of %d runs each: veldrix --version %.3f ms | /bin/true %.3f ms | %.3f ms more (goal %.1f: %s)\n",
              rounds, ours, theirs, over, kGoalMs, over <= kGoalMs ? "met" : "MISSED");
  std::printf("load average: %s\n", LoadAverage().c_str());
  return 0;
}
