// Packaging a section of 2,000 art files of 1 to 200 KB (about 200 MB) into one ZIP archive, against
// `zip -q -r` of the same files at the same deflate level, side by side; the archives' sizes as counters.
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
#include "packager/zip_pack.hpp"
#include "packager/zip_write.hpp"
#include "platform/machine.hpp"
#include "synthetic_art.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr size_t kSmallest = 1024;
constexpr size_t kLargest = 200 * 1024;

// Members are built in the order declared, and the later ones take the earlier ones in their
// initialisers, so archives and tags must stay above listing, and all of them above run.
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
    fs::create_directory(dir / "out");
    // The fixed seed gives the same sizes and offsets on each run with the same standard library,
    // so results can be compared.
    std::mt19937 random(1998);
    std::uniform_int_distribution<size_t> size_of(kSmallest, kLargest);
    // Every file a different stretch of one long picture, so no two are alike.
    const std::string art = bench::SyntheticArt(4 * kLargest);
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      // The number keeps names unique while the letter steps by 7 through the alphabet: 0 gives
      // A00000.ANS, 1 gives H00001.ANS, so names are not created in sorted order.
      std::snprintf(name, sizeof name, "%c%05d.ANS", 'A' + (i * 7) % 26, i);
      const size_t size = size_of(random);
      // The picture is asked for at four times the largest file, which keeps the divisor above
      // zero and the stretch inside the picture.
      const size_t from = random() % (art.size() - size);
      std::FILE* f = std::fopen((dir / "pack" / name).c_str(), "wb");
      std::fwrite(art.data() + from, 1, size, f);
      std::fclose(f);
      bytes += size;
    }
    // ScanDirectory below is given no path, so the move into the pack folder has to come first.
    fs::current_path(dir / "pack");
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<display::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    listing.AcquireCatalogue((dir / "scratch" / catalogue::kFileName).string(), {});
    listing.ScanDirectory();
    // Entries count from 1. ReadEntry fills a local entry, so the section, the one marked in
    // PackageAsZip, must be written back.
    for (catalogue::EntryNumber n = 1; n <= listing.EntryCount(); ++n) {
      catalogue::FileEntry entry = listing.ReadEntry(n);
      if (entry.is_file == 0) continue;
      entry.section = 1;
      listing.WriteEntry(n, entry);
    }
    config.SetConfigPath((dir / config_file::kFileName).string());
    config.Config().section_titles[1].Assign("-MORLEX-");
    config.Config().destination.Assign("out/PACK.ZIP");
  }
  // The catalogue is released while its folder still exists, and the process steps out of the tree
  // before deleting it.
  ~Pack() {
    listing.ReleaseCatalogue();
    platform::RemoveMachine();
    fs::current_path("/");
    fs::remove_all(dir);
  }
};

// Built on the first call, before that benchmark's timed loop, then shared, so both pack the same
// files.
Pack& ThePack() {
  static Pack pack;
  return pack;
}

void PackageAsZip(benchmark::State& state) {
  Pack& pack = ThePack();
  packaging_run::SectionMarks marks{};
  marks[1] = true;
  const fs::path archive = pack.dir / "out" / "PACK.ZIP";
  for (auto _ : state) {
    state.PauseTiming();
    // Deleting the last archive is not timed; on the first pass there is none, and remove just
    // returns false.
    fs::remove(archive);
    state.ResumeTiming();
    if (pack.run.CheckRun(marks)) state.SkipWithError("the run was refused");
    pack.run.WriteArchive(marks, [](const packaging_run::Target&, bool) {});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.bytes));
  state.counters["archive_MB"] = double(fs::file_size(archive)) / 1e6;
}

void ZipQR(benchmark::State& state) {
  Pack& pack = ThePack();
  const fs::path archive = pack.dir / "out" / "zip.zip";
  // The cd happens in the child shell only, leaving this process's directory alone. The archive
  // lies outside the packed folder, so zip cannot pick it up.
  const std::string command = "cd " + (pack.dir / "pack").string() + " && zip -q -r -" +
                              std::to_string(zip_pack::kDeflateLevel) + " " + archive.string() + " .";
  for (auto _ : state) {
    state.PauseTiming();
    // Given an existing archive, zip would update it rather than start afresh.
    fs::remove(archive);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.bytes));
  state.counters["archive_MB"] = double(fs::file_size(archive)) / 1e6;
}

// Wall time is needed because zip works in a child process, whose CPU time this process's clock
// would miss.
BENCHMARK(ZipQR)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PackageAsZip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
