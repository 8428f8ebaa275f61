// The real binary in a pseudo-terminal over a directory of 100,000 files, half of them with SAUCE records and
// a tenth of them tagged by an earlier run: the time from start to the browser's first frame and to the end
// of its fade, the peak memory against the same run over an empty directory, and each key's time from its
// bytes written to the screen that answers it read back, against the 14 ms of one frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_record.hpp"
#include "e2e/harness/pty_session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::Key;
using e2e::PtySession;

constexpr int kFiles = 100'000;
constexpr int kTaggedEvery = 10;
constexpr std::chrono::milliseconds kPatience{120'000};
constexpr e2e::Rgb kBarWhite{0xFF, 0xFF, 0xFF};
constexpr e2e::Rgb kLegendGreen{0x55, 0xFF, 0x55};

std::string SauceTail(int n) {
  std::string r(128, ' ');
  r.replace(0, 7, "SAUCE00");
  const std::string title = "picture number " + std::to_string(n);
  r.replace(7, title.size(), title);
  r.replace(42, 6, "morlex");
  r[104] = 0;
  return "\x1A" + r;
}

// A start directory with its VELDRIX.CFG and VELDRIX.TAG, and a scratch base, that go with the process.
struct Pack {
  explicit Pack(int files) {
    std::string pattern = (fs::temp_directory_path() / "veldrix-load-XXXXXX").string();
    root = mkdtemp(pattern.data());
    dir = root / "pack";
    fs::create_directories(dir / "out");
    fs::create_directory(root / "scratch");
    config_record::ConfigRecord record{};
    for (int k = 0; k < config_record::kSectionCount; ++k)
      record.section_titles[size_t(k)].Assign("SECTION " + std::to_string(k));
    record.destination.Assign((dir / "out").string() + "/");
    std::ofstream(dir / "VELDRIX.CFG", std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
    const std::string art(2048, '\xDB');
    std::string tags;
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "ART%05d.ANS", i);
      const std::string bytes = i % 2 == 0 ? art + SauceTail(i) : art;
      std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (i % kTaggedEvery == 0) tags += std::to_string(1 + i / kTaggedEvery % 9) + "\t" + name + "\n";
    }
    if (!tags.empty()) std::ofstream(dir / "VELDRIX.TAG", std::ios::binary) << tags;
  }
  ~Pack() { fs::remove_all(root); }

  e2e::SessionOptions Options() const {
    e2e::SessionOptions o;
    o.binary = VELDRIX_BINARY;
    o.cwd = dir.string();
    o.env["XDG_RUNTIME_DIR"] = (root / "scratch").string();
    return o;
  }

  fs::path root;
  fs::path dir;
};

const Pack& Large() {
  static const Pack pack(kFiles);
  return pack;
}

const Pack& Empty() {
  static const Pack pack(0);
  return pack;
}

// A field of /proc/PID/status in KiB.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool ListDrawn(const PtySession& p) { return p.AltScreen() && p.Row(5).find('.') != std::string::npos; }
bool FadedIn(const PtySession& p) { return p.AltScreen() && p.Cell(61, 3).fg == kLegendGreen; }
bool BarOn(const PtySession& p, int row) { return p.Cell(6, row).bg == kBarWhite && p.Cell(6, row).text != " "; }
// The name on the window's first row.
std::string FirstRow(const PtySession& p) {
  std::string text;
  for (int column = 6; column <= 73; ++column) text += p.Cell(column, 5).text;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Start to the first frame with the list drawn, and to the end of the fade; the peak memory of the run.
void StartUp(benchmark::State& state, const Pack& pack, int entries) {
  double first_frame = 0;
  double faded_in = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    PtySession s(pack.Options());
    if (!s.WaitFor(ListDrawn, kPatience)) {
      state.SkipWithError("no first frame");
      return;
    }
    first_frame += Seconds(start);
    if (!s.WaitFor(FadedIn, kPatience)) {
      state.SkipWithError("no fade-in");
      return;
    }
    faded_in += Seconds(start);
    state.SetIterationTime(Seconds(start));
    peak_kb = std::max(peak_kb, StatusKb(s.Pid(), "VmHWM"));
    s.SendKey(Key::kEsc);
    s.WaitExit(kPatience);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = first_frame / runs * 1000;
  state.counters["faded_in_ms"] = faded_in / runs * 1000;
  state.counters["peak_KiB"] = static_cast<double>(peak_kb);
  state.counters["entries"] = entries;
}

void BM_StartEmptyDirectory(benchmark::State& state) { StartUp(state, Empty(), 2); }
void BM_StartHundredThousandFiles(benchmark::State& state) { StartUp(state, Large(), kFiles + 2); }

// One session over the large directory for all the key benchmarks, started on first use.
PtySession& Session() {
  static std::unique_ptr<PtySession> session = [] {
    auto s = std::make_unique<PtySession>(Large().Options());
    if (!s->WaitFor(FadedIn, kPatience)) std::fprintf(stderr, "%s\n", s->Describe().c_str());
    return s;
  }();
  return *session;
}

// A key and the screen that answers it.
struct Step {
  std::string name;
  std::function<void(PtySession&)> send;
  std::function<bool(const PtySession&)> answered;
};

// The keys of `steps` in turn, over and over, each timed from its bytes sent to its answer on the screen.
void Keys(benchmark::State& state, const std::function<void(PtySession&)>& set_up, const std::vector<Step>& steps) {
  PtySession& s = Session();
  set_up(s);
  double worst = 0;
  std::vector<double> total(steps.size());
  size_t k = 0;
  for (auto _ : state) {
    const size_t at = k++ % steps.size();
    const Step& step = steps[at];
    const Clock::time_point start = Clock::now();
    step.send(s);
    if (!s.WaitFor(step.answered, kPatience)) {
      state.SkipWithError(("no answer: " + s.Describe()).c_str());
      return;
    }
    const double took = Seconds(start);
    worst = std::max(worst, took);
    total[at] += took;
    state.SetIterationTime(took);
  }
  state.counters["worst_ms"] = worst * 1000;
  for (size_t i = 0; i < steps.size(); ++i) {
    state.counters[steps[i].name + "_ms"] = total[i] / static_cast<double>(k / steps.size()) * 1000;
  }
  state.counters["peak_KiB"] = static_cast<double>(StatusKb(s.Pid(), "VmHWM"));
}

void Home(PtySession& s) {
  s.SendKey(Key::kHome);
  s.WaitFor([](const PtySession& p) { return BarOn(p, 5) && FirstRow(p) == "."; }, kPatience);
}

Step Press(std::string name, Key key, std::function<bool(const PtySession&)> answered) {
  return {std::move(name), [key](PtySession& s) { s.SendKey(key); }, std::move(answered)};
}

void BM_KeyDownUp(benchmark::State& state) {
  Keys(state, Home,
       {Press("down", Key::kDown, [](const PtySession& p) { return BarOn(p, 6); }),
        Press("up", Key::kUp, [](const PtySession& p) { return BarOn(p, 5); })});
}

void BM_KeyPageDownUp(benchmark::State& state) {
  Keys(state, Home,
       {Press("page_down", Key::kPageDown, [](const PtySession& p) { return BarOn(p, 5) && FirstRow(p) != "."; }),
        Press("page_up", Key::kPageUp, [](const PtySession& p) { return BarOn(p, 5) && FirstRow(p) == "."; })});
}

void BM_KeyEndHome(benchmark::State& state) {
  Keys(state, Home,
       {Press("end", Key::kEnd, [](const PtySession& p) { return BarOn(p, 17) && FirstRow(p) != "."; }),
        Press("home", Key::kHome, [](const PtySession& p) { return BarOn(p, 5) && FirstRow(p) == "."; })});
}

// A digit tags the file under the bar, and "0" untags it; each change saves VELDRIX.TAG whole.
void BM_KeyTagUntag(benchmark::State& state) {
  const auto section_is = [](char digit) {
    return [digit](const PtySession& p) { return p.Cell(22, 22).text == std::string(1, digit); };
  };
  const auto type = [](char digit) { return [digit](PtySession& s) { s.Send(std::string(1, digit)); }; };
  Keys(state,
       [](PtySession& s) {
         Home(s);
         s.SendKey(Key::kEnd);
         s.WaitFor([](const PtySession& p) { return BarOn(p, 17); }, kPatience);
       },
       {{"tag", type('5'), section_is('5')}, {"untag", type('0'), section_is('0')}});
}

// F10 counts every section's files for the packager's screen; Esc goes back to the browser.
void BM_KeyPackagerCounts(benchmark::State& state) {
  Keys(state, Home,
       {Press("f10", Key::kF10,
              [](const PtySession& p) {
                return p.ScreenText().find("selecting sections to package..") != std::string::npos;
              }),
        Press("esc", Key::kEsc, [](const PtySession& p) { return BarOn(p, 5) && FirstRow(p) == "."; })});
}

BENCHMARK(BM_StartEmptyDirectory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StartHundredThousandFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_KeyDownUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_KeyPageDownUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_KeyEndHome)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_KeyTagUntag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_KeyPackagerCounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
