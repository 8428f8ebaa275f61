// The archive reader on any bytes: a listing, then every file member read within a small limit. Member paths
// never start at a root nor climb, and no read goes past its limit. (A damaged stream may be read differently
// a second time, skipping what the listing read, so a listed member need not be found again.)
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "archive/libarchive_reader.hpp"

namespace {

constexpr uint64_t kLimitBytes = 1 << 16;
constexpr uint64_t kSauceBudgetBytes = 1 << 20;

bool Climbs(std::string_view path, bool folder) {
  if (path.starts_with('/')) return true;
  const std::string_view folders =
      folder ? path : path.substr(0, path.size() - archive_reader::MemberName(path).size());
  for (size_t from = 0; from < folders.size();) {
    const size_t slash = folders.find('/', from);
    const std::string_view component = folders.substr(from, slash - from);
    if (component.empty() || component == "." || component == ".." || component.find('\\') != std::string_view::npos) {
      return true;
    }
    from = slash + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  archive_reader::Libarchive reader;
  const error::Result<bool> is_archive = reader.IsArchive(bytes);
  const error::Result<std::vector<archive_reader::Member>> listed = reader.List(
      bytes, [](std::string_view) { return true; }, kSauceBudgetBytes);
  if (listed.ok() && !listed.value().empty() && !(is_archive.ok() && is_archive.value())) std::abort();
  if (!listed.ok()) return 0;
  for (const archive_reader::Member& m : listed.value()) {
    if (Climbs(m.path, m.folder)) std::abort();
    if (m.folder != m.path.ends_with('/') && !(m.folder && m.path.empty())) {
      if (m.folder || !archive_reader::MemberName(m.path).empty()) std::abort();
    }
    if (m.folder || m.encrypted) continue;
    const error::Result<archive_reader::FirstBytes> read = reader.ReadFirst(bytes, m.path, kLimitBytes);
    if (read.ok() && read.value().bytes.size() > kLimitBytes) std::abort();
  }
  return 0;
}
