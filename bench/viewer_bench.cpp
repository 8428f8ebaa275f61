// The viewer's two costs a user waits for: loading an ANSI file's bytes into a picture, and the time from
// Enter on a file to its first frame. Real art is used when VELDRIX_SHARED_ART names the shared art folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "console/text_console.hpp"
#include "display/headless_display.hpp"
#include "picture/ansi.hpp"
#include "picture/pcboard.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"
#include "platform/scratch_dir.hpp"
#include "synthetic_art.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the first frame of a view is shown.
class TimingDisplay : public display::HeadlessDisplay {
 public:
  void WaitRetrace() override {
    if (!first_frame) first_frame = Clock::now();
    HeadlessDisplay::WaitRetrace();
  }
  std::optional<Clock::time_point> first_frame;
};

// A machine ready to view, in a directory of its own that goes away with it.
struct Bench {
  Bench() {
    auto display = std::make_unique<TimingDisplay>();
    timing = display.get();
    platform::InstallMachine(
        std::make_unique<platform::Machine>(std::move(display), platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    view.handle = xms::XmsAlloc(xms::kViewBufferKb);
    scratch.Create();
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    directory = mkdtemp(pattern.data());
    std::filesystem::current_path(directory);
  }
  ~Bench() {
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(directory);
    scratch.Remove();
    platform::RemoveMachine();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::path directory;
  TimingDisplay* timing = nullptr;
  xms::ViewBuffer view{true, 0};
  platform::scratch_dir::ScratchDir scratch;
};

// A picture of the shared folder (the ANSI one unless named), without its SAUCE record, repeated to the size
// asked for.
std::optional<std::string> RealArt(size_t bytes, const char* name = "bs-alove.ans") {
  const char* folder = std::getenv("VELDRIX_SHARED_ART");
  if (folder == nullptr) return std::nullopt;
  std::ifstream in(std::string(folder) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  std::string one = s.str();
  one.resize(std::min(one.size(), one.find('\x1a')));
  std::string art;
  while (art.size() < bytes) art += one;
  art.resize(bytes);
  return art;
}

void WriteArt(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void InterpretFile(benchmark::State& state, const std::string& art) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(art.data()), art.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ansi::LoadAnsi(bytes, viewer::kAnsiColumns, viewer::kAnsiMaxRows));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}

constexpr size_t kBigFile = 4 << 20;
constexpr size_t kViewedFile = 100 << 10;

void BM_InterpretAnsi4MbSynthetic(benchmark::State& state) { InterpretFile(state, bench::SyntheticArt(kBigFile)); }
BENCHMARK(BM_InterpretAnsi4MbSynthetic)->Unit(benchmark::kMillisecond);

void BM_InterpretAnsi4MbRealArt(benchmark::State& state) {
  const std::optional<std::string> art = RealArt(kBigFile);
  if (!art) {
    state.SkipWithError("VELDRIX_SHARED_ART does not name the shared art folder");
    return;
  }
  InterpretFile(state, *art);
}
BENCHMARK(BM_InterpretAnsi4MbRealArt)->Unit(benchmark::kMillisecond);

// The PCBoard loader hands everything between its "@" codes to the ANSI interpreter: on a file without codes
// it should cost what the interpreter does.
void InterpretPcboard(benchmark::State& state, const std::string& art) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(art.data()), art.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(pcboard::LoadPcboard(bytes, viewer::kAnsiColumns, viewer::kAnsiMaxRows));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}

void BM_InterpretPcboard4MbSynthetic(benchmark::State& state) {
  InterpretPcboard(state, bench::SyntheticArt(kBigFile));
}
BENCHMARK(BM_InterpretPcboard4MbSynthetic)->Unit(benchmark::kMillisecond);

void BM_InterpretPcboard4MbRealArt(benchmark::State& state) {
  const std::optional<std::string> art = RealArt(kBigFile, "bs-alove.pcb");
  if (!art) {
    state.SkipWithError("VELDRIX_SHARED_ART does not name the shared art folder");
    return;
  }
  InterpretPcboard(state, *art);
}
BENCHMARK(BM_InterpretPcboard4MbRealArt)->Unit(benchmark::kMillisecond);

// From the browser's call on Enter to the first frame on the screen: stash, message, clearing the buffer,
// interpreting the file, the first 26-row move.
void BM_EnterToFirstFrame100Kb(benchmark::State& state) {
  Bench bench;
  WriteArt("pic.ans", RealArt(kViewedFile).value_or(bench::SyntheticArt(kViewedFile)));
  using Kind = display::HeadlessDisplay::Event::Kind;
  for (auto _ : state) {
    TimingDisplay& display = *bench.timing;
    display.first_frame.reset();
    display.Schedule({display.FrameCount() + 3, Kind::kMake, platform::scan::kEsc, 27, 0});
    display.Schedule({display.FrameCount() + 4, Kind::kBreak, platform::scan::kEsc, 0, 0});
    const Clock::time_point enter = Clock::now();
    viewer::ViewFile("pic.ans", bench.view, bench.scratch);
    state.SetIterationTime(std::chrono::duration<double>(*display.first_frame - enter).count());
  }
}
BENCHMARK(BM_EnterToFirstFrame100Kb)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
