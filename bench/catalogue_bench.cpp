// A directory scan into the catalogue against the least any scan must do: open each file, read its last
// 128 bytes, close it; and that loop after reading the directory's names.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "console/text_console.hpp"
#include "platform/display/headless_display.hpp"
#include "platform/machine.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

std::string SauceRecord(int n) {
  std::string r(128, ' ');
  r.replace(0, 7, "SAUCE00");
  const std::string title = "picture number " + std::to_string(n);
  r.replace(7, title.size(), title);
  r.replace(42, 6, "morlex");
  r[104] = 0;
  return r;
}

// 10,000 pictures of 2 KB with SAUCE records, in a directory of their own.
struct Pack {
  fs::path dir;
  fs::path scratch;
  std::vector<std::string> names;

  Pack() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    scratch = dir / "scratch";
    fs::create_directory(scratch);
    fs::create_directory(dir / "pack");
    const std::string art(2048, '\xDB');
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "ART%05d.ANS", i);
      names.emplace_back(name);
      const std::string bytes = art + '\x1A' + SauceRecord(i);
      std::FILE* f = std::fopen((dir / "pack" / name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    fs::current_path(dir / "pack");
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<platform::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    catalogue::AcquireCatalogue((scratch / catalogue::kFileName).string(), {});
  }
  ~Pack() {
    catalogue::ReleaseCatalogue();
    platform::RemoveMachine();
    fs::current_path("/");
    fs::remove_all(dir);
  }
};

Pack& ThePack() {
  static Pack pack;
  return pack;
}

void ScanDirectory(benchmark::State& state) {
  ThePack();
  for (auto _ : state) {
    catalogue::ScanDirectory();
    if (catalogue::EntryCount() != kFiles + 2) state.SkipWithError("wrong entry count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void OpenReadLast128Close(benchmark::State& state) {
  const Pack& pack = ThePack();
  char buffer[128];
  for (auto _ : state) {
    for (const std::string& name : pack.names) {
      const int fd = ::open(name.c_str(), O_RDONLY);
      ::lseek(fd, -128, SEEK_END);
      benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The same loop after reading the directory's names, as any scan must.
void ListThenOpenReadLast128Close(benchmark::State& state) {
  ThePack();
  char buffer[128];
  std::vector<std::string> names;
  for (auto _ : state) {
    names.clear();
    DIR* d = ::opendir(".");
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
      const int fd = ::open(name.c_str(), O_RDONLY);
      if (fd < 0) continue;
      ::lseek(fd, -128, SEEK_END);
      benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(OpenReadLast128Close)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ListThenOpenReadLast128Close)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScanDirectory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
