// A directory scan into the catalogue against the least any scan must do: open each file, read its last
// 128 bytes, close it; and that loop after reading the directory's names. Over 10,000 files with SAUCE records
// and over 100,000 of which every other one has a record. Then the browser's search over those 100,000: a word
// that every name holds, one of a single title, and one that none holds, against a frame's 14 ms.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/libarchive_reader.hpp"
#include "catalogue/catalogue.hpp"
#include "console/text_console.hpp"
#include "display/headless_display.hpp"
#include "platform/machine.hpp"

namespace {

namespace fs = std::filesystem;

std::string SauceRecord(int n) {
  std::string r(128, ' ');
  r.replace(0, 7, "SAUCE00");
  const std::string title = "picture number " + std::to_string(n);
  r.replace(7, title.size(), title);
  r.replace(42, 6, "morlex");
  r[104] = 0;
  return r;
}

// `files` pictures of 2 KB, one in `sauce_every` with a SAUCE record, in a directory of their own.
struct Pack {
  fs::path dir;
  archive_reader::Libarchive archives;
  tag_store::TagStore tags{archives};
  catalogue::Catalogue listing{tags, archives};
  fs::path scratch;
  std::vector<std::string> names;

  Pack(int files, int sauce_every) {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    scratch = dir / "scratch";
    fs::create_directory(scratch);
    fs::create_directory(dir / "pack");
    const std::string art(2048, '\xDB');
    for (int i = 0; i < files; ++i) {
      char name[24];  // room for any int, which the compiler cannot rule out
      std::snprintf(name, sizeof name, "ART%05d.ANS", i);
      names.emplace_back(name);
      const std::string bytes = i % sauce_every == 0 ? art + '\x1A' + SauceRecord(i) : art;
      std::FILE* f = std::fopen((dir / "pack" / name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    fs::current_path(dir / "pack");
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<display::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    listing.AcquireCatalogue((scratch / catalogue::kFileName).string(), {});
  }
  ~Pack() {
    listing.ReleaseCatalogue();
    platform::RemoveMachine();
    fs::current_path("/");
    fs::remove_all(dir);
  }
};

// The pack the benchmark's arguments ask for (files, one in how many with a record); one at a time.
Pack& ThePack(const benchmark::State& state) {
  static std::unique_ptr<Pack> pack;
  const auto files = static_cast<int>(state.range(0));
  if (!pack || pack->names.size() != size_t(files)) {
    pack.reset();
    pack = std::make_unique<Pack>(files, static_cast<int>(state.range(1)));
  }
  return *pack;
}

void ScanDirectory(benchmark::State& state) {
  Pack& pack = ThePack(state);
  for (auto _ : state) {
    pack.listing.ScanDirectory();
    if (pack.listing.EntryCount() != pack.names.size() + 2) state.SkipWithError("wrong entry count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void OpenReadLast128Close(benchmark::State& state) {
  const Pack& pack = ThePack(state);
  char buffer[128];
  for (auto _ : state) {
    for (const std::string& name : pack.names) {
      const int fd = ::open(name.c_str(), O_RDONLY);
      ::lseek(fd, -128, SEEK_END);
      benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same loop after reading the directory's names, as any scan must.
void ListThenOpenReadLast128Close(benchmark::State& state) {
  ThePack(state);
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
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The search typed into the browser, over the listing scanned once.
void Search(benchmark::State& state, const std::string& text) {
  Pack& pack = ThePack(state);
  if (pack.listing.EntryCount() != pack.names.size() + 2) pack.listing.ScanDirectory();
  size_t kept = 0;
  for (auto _ : state) {
    kept = pack.listing.Matching(text).size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(OpenReadLast128Close)->Args({10000, 1})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ListThenOpenReadLast128Close)->Args({10000, 1})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScanDirectory)->Args({10000, 1})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenReadLast128Close)->Args({100000, 2})->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(ListThenOpenReadLast128Close)->Args({100000, 2})->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(ScanDirectory)->Args({100000, 2})->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK_CAPTURE(Search, every_name, std::string("art"))->Args({100000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, one_title, std::string("NUMBER 4242"))->Args({100000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, none, std::string("zzz"))->Args({100000, 2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
