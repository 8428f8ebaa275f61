// Packaging a section of 2,000 files of 1 to 200 KB (about 200 MB) against `cp --reflink=never` of the same
// files into an empty directory on the same file system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "archive/libarchive_reader.hpp"
#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "console/text_console.hpp"
#include "display/headless_display.hpp"
#include "packager/packaging_run.hpp"
#include "packager/zip_write.hpp"
#include "platform/machine.hpp"

namespace {

namespace fs = std::filesystem;

// Times the packager and plain `cp` on the same generated files. Both benchmarks share one `Pack`,
// which writes the files, catalogues them, puts each file entry in section 1 and sets the
// configuration. That setup happens once, before the first timed loop, and each iteration then
// empties the destination with the clock paused.
constexpr int kFiles = 2000;
constexpr size_t kSmallest = 1024;
constexpr size_t kLargest = 200 * 1024;

// Members are built in the order they are declared, and the later ones take the earlier ones as
// arguments: `tags` needs `archives`, `listing` needs both, and `run` needs them all. Keep that
// order when adding one.
struct Pack {
  fs::path dir;
  config_file::ConfigFile config;
  archive_reader::Libarchive archives;
  zip_pack::Libzip zip;
  tag_store::TagStore tags{archives};
  catalogue::Catalogue listing{tags, archives};
  packaging_run::PackagingRun run{config, tags, listing, archives, zip};
  uint64_t bytes = 0;

  Pack() {
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::create_directory(dir / "pack");
    fs::create_directory(dir / "scratch");
    // A fixed seed, so that the sizes and bytes repeat from one run to the next.
    std::mt19937 random(1998);
    std::uniform_int_distribution<size_t> size_of(kSmallest, kLargest);
    std::string art(kLargest, '\0');
    for (char& c : art) c = static_cast<char>(random());
    for (int i = 0; i < kFiles; ++i) {
      // Initials spread over the alphabet, so the letter groups are not the listing's order.
      char name[16];
      // Steps of 7 through 26 letters reach all of them before repeating: files 0 to 4 begin with
      // A, H, O, V and C.
      std::snprintf(name, sizeof name, "%c%05d.ANS", 'A' + (i * 7) % 26, i);
      const size_t size = size_of(random);
      std::FILE* f = std::fopen((dir / "pack" / name).c_str(), "wb");
      std::fwrite(art.data(), 1, size, f);
      std::fclose(f);
      bytes += size;
    }
    // `ScanDirectory` takes no path, so the process moves into the directory of files first.
    fs::current_path(dir / "pack");
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<display::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    // The catalogue lives in `scratch`, outside `pack`, so that the `cp` benchmark does not copy
    // it too.
    listing.AcquireCatalogue((dir / "scratch" / catalogue::kFileName).string(), {});
    listing.ScanDirectory();
    for (catalogue::EntryNumber n = 1; n <= listing.EntryCount(); ++n) {
      catalogue::FileEntry entry = listing.ReadEntry(n);
      if (entry.is_file == 0) continue;
      entry.section = 1;
      // `entry` is a local copy; the new section reaches the catalogue only through this call.
      listing.WriteEntry(n, entry);
    }
    config.SetConfigPath((dir / config_file::kFileName).string());
    config.Config().section_titles[1].Assign("-MORLEX-");
    config.Config().destination.Assign("out/");
  }
  // The catalogue is released while the machine is still installed, and the process leaves the
  // directory before it is deleted.
  ~Pack() {
    listing.ReleaseCatalogue();
    platform::RemoveMachine();
    fs::current_path("/");
    fs::remove_all(dir);
  }

  void EmptyDestination() const {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
  }
};

Pack& ThePack() {
  static Pack pack;
  return pack;
}

void PackageSection(benchmark::State& state) {
  Pack& pack = ThePack();
  packaging_run::SectionMarks marks{};
  marks[1] = true;
  for (auto _ : state) {
    state.PauseTiming();
    pack.EmptyDestination();
    state.ResumeTiming();
    // `CheckRun` returns true for a refusal. The check and the separator are inside the timed
    // part, along with the packaging itself.
    if (pack.run.CheckRun(marks)) state.SkipWithError("the run was refused");
    pack.run.WriteSeparator(1);
    pack.run.PackageSection(1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.bytes));
}

void CpReflinkNever(benchmark::State& state) {
  Pack& pack = ThePack();
  // The shell that `std::system` starts expands the `*`, so its start and the expansion count in
  // the time of `cp`.
  const std::string command =
      "cp --reflink=never " + (pack.dir / "pack").string() + "/* " + (pack.dir / "out").string();
  for (auto _ : state) {
    state.PauseTiming();
    pack.EmptyDestination();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.bytes));
}

// The work of `cp` happens in a child process, which this process's CPU time would miss, so both
// are measured by wall time.
BENCHMARK(CpReflinkNever)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(PackageSection)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
