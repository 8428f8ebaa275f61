// VELDRIX.TAG with any bytes, read in a start directory that holds a file, a file in a folder and an archive:
// every tag kept is a section 1 to 9 of a file that is there (or of a member of the archive), every other
// line is dropped and counted, and when any was dropped the file written back reads again as the same tags
// with nothing to drop.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "config/tag_store.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& StartDirectory() {
  static const fs::path start = [] {
    const fs::path dir = fuzz_support::ScratchDirectory() / "start";
    fs::create_directories(dir / "SUB");
    const uint8_t bytes[] = {'x'};
    for (const char* name : {"A.ANS", "SUB/B.BIN", "PACK.ZIP"}) fuzz_support::WriteWhole(dir / name, bytes);
    return dir;
  }();
  return start;
}

size_t Lines(std::string_view bytes) {
  size_t lines = 0;
  for (size_t from = 0; from < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', from), bytes.size());
    lines += end > from;
    from = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& start = StartDirectory();
  const std::string file = start / tag_store::kFileName;
  fuzz_support::WriteWhole(file, {data, size});

  tag_store::Reset(start.string(), file);
  const size_t dropped = tag_store::Load();
  const tag_store::Tags loaded = tag_store::All();
  const size_t lines = Lines({reinterpret_cast<const char*>(data), size});
  if (dropped > lines || loaded.size() > lines - dropped) std::abort();
  for (const auto& [path, section] : loaded) {
    if (section < 1 || section > 9 || path.empty() || path.find('\n') != std::string::npos) std::abort();
    const fs::path host = tag_store::HostPath(path);
    std::error_code error;
    if (!fs::is_regular_file(host, error) && !tag_store::SplitArchivePath(path)) std::abort();
  }

  const bool rewritten = fuzz_support::ReadWhole(file) != std::string_view(reinterpret_cast<const char*>(data), size);
  if (rewritten != (dropped > 0)) std::abort();
  if (dropped > 0) {
    tag_store::Reset(start.string(), file);
    if (tag_store::Load() != 0 || tag_store::All() != loaded) std::abort();
  }
  return 0;
}
