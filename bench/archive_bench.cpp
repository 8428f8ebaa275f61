// Listing a 1,000-member ZIP of 2 KB pictures with SAUCE records into the catalogue, as the browser enters it,
// against `unzip -l` of the same file, which reads the central directory only and no member's bytes; and the
// reader's listing alone, with and without the SAUCE records.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/libarchive_reader.hpp"
#include "catalogue/catalogue.hpp"
#include "console/text_console.hpp"
#include "display/headless_display.hpp"
#include "platform/machine.hpp"

// Four ways of listing one generated ZIP are timed here, with a shared pack as their fixture.
// Whichever benchmark runs first builds it through ThePack, which writes the archive, makes its
// temporary directory the working directory and readies the machine and catalogue. The others
// reuse it and open the archive by its relative name. Set-up comes before each timed loop, and
// each loop checks its result, so a failed listing is reported as an error and not as a fast run.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 1000;
constexpr const char* kZip = "PACK.ZIP";

// Fields are overwritten in place with text of equal length, so the record stays at 128 bytes. The
// longest title, "picture number 999", takes 18 of the 35 bytes before the author at offset 42.
std::string SauceRecord(int n) {
  std::string r(128, ' ');
  r.replace(0, 7, "SAUCE00");
  const std::string title = "picture number " + std::to_string(n);
  r.replace(7, title.size(), title);
  r.replace(42, 6, "morlex");
  // SAUCE keeps its count of comment lines here; the space from the fill would read as 32 lines.
  r[104] = 0;
  return r;
}

struct Pack {
  // Members are built in declaration order: the reader must come before the tag store, and both
  // before the catalogue that takes them.
  fs::path dir;
  archive_reader::Libarchive archives;
  tag_store::TagStore tags{archives};
  catalogue::Catalogue listing{tags, archives};

  Pack() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "veldrix-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::current_path(dir);
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, kZip);
    for (int i = 0; i < kMembers; ++i) {
      // Shaded rows that differ from picture to picture, as deflate meets art.
      std::string bytes;
      // The shades repeat every four bytes from a start that moves with i: picture 0 runs B0 B3 B2
      // B1, picture 1 runs B1 B0 B3 B2.
      for (int k = 0; k < 2048; ++k) bytes.push_back(static_cast<char>(0xB0 + (k * 7 + i) % 4));
      // The record must come last, as SAUCE is found in a file's final 128 bytes; each member is
      // 2048 + 1 + 128 = 2177 bytes.
      bytes += '\x1A' + SauceRecord(i);
      struct archive_entry* e = archive_entry_new();
      // Counting from 10000 keeps all names the same length, ART10000 to ART10999.
      archive_entry_copy_pathname(e, ("ART/ART" + std::to_string(10000 + i) + ".ANS").c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
      archive_write_header(a, e);
      archive_write_data(a, bytes.data(), bytes.size());
      archive_entry_free(e);
    }
    // Closing writes the central directory, without which the file cannot be listed.
    archive_write_close(a);
    archive_write_free(a);
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<display::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    text_console::Init();
    listing.AcquireCatalogue((dir / catalogue::kFileName).string(), {});
  }
  ~Pack() {
    listing.ReleaseCatalogue();
    platform::RemoveMachine();
    fs::current_path("/");
    fs::remove_all(dir);
  }
};

Pack& ThePack() {
  static Pack pack;
  return pack;
}

void ScanArchiveFolder(benchmark::State& state) {
  Pack& pack = ThePack();
  for (auto _ : state) {
    // The catalogue holds two entries beyond the members, 1,002 in all.
    if (!pack.listing.ScanArchive(kZip, "ART/").ok() || pack.listing.EntryCount() != kMembers + 2) {
      state.SkipWithError("wrong listing");
    }
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}

// The pack is needed only for its file and working directory; the predicate accepts every name,
// and the last member must carry a record.
void ListWithSauce(benchmark::State& state) {
  ThePack();
  archive_reader::Libarchive reader;
  for (auto _ : state) {
    const auto members = reader.List(std::string(kZip), [](std::string_view) { return true; });
    if (!members.ok() || members.value().size() != kMembers || !members.value().back().sauce) {
      state.SkipWithError("wrong listing");
    }
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}

void ListNamesOnly(benchmark::State& state) {
  ThePack();
  archive_reader::Libarchive reader;
  for (auto _ : state) {
    const auto members = reader.List(std::string(kZip), [](std::string_view) { return false; });
    if (!members.ok() || members.value().size() != kMembers) state.SkipWithError("wrong listing");
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}

void UnzipList(benchmark::State& state) {
  ThePack();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char unzip[] = "unzip", l[] = "-l", zip[] = "PACK.ZIP";
    char* argv[] = {unzip, l, zip, nullptr};
    pid_t pid = 0;
    int status = 0;
    // The wait is reached only after a successful spawn, and reaps each child before the next
    // starts.
    if (posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("unzip -l failed");
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}

// The child runs on its own clock: wall time is what the user waits.
BENCHMARK(UnzipList)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// This and the two below work inside the process, so the default CPU time fits them.
BENCHMARK(ScanArchiveFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ListWithSauce)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ListNamesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
