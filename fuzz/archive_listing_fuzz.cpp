// Any bytes as an archive file, listed as the browser lists it: the root, then every
// folder entered from its row, through the member path the catalogue holds for that row, as Enter does. Each
// listing is ".", "..", the folder's sub-folders in the order the archive first names them, then the members
// directly in it in the archive's order, none named "." or "..", each with its size; an archive that cannot
// be listed leaves the listing before it as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/archive.hpp"
#include "archive/libarchive_reader.hpp"
#include "catalogue/catalogue.hpp"
#include "config/tag_store.hpp"
#include "fuzz_support.hpp"

namespace {

// Enough to reach folders inside folders; each listing reads the whole archive again.
constexpr int kMostFoldersEntered = 48;

const std::string& ArchivePath() {
  static const std::string path = [] {
    fuzz_support::EnsureMachine();
    return (fuzz_support::ScratchDirectory() / "FUZZED.ARC").string();
  }();
  return path;
}

struct Expected {
  std::string name;
  std::string member_path;
  bool file = false;
  int64_t size = 0;
};

bool DirectlyListed(std::string_view path, std::string_view folder) {
  if (path.size() <= folder.size() || !path.starts_with(folder)) return false;
  const std::string_view rest = path.substr(folder.size());
  return rest.find('/') == std::string_view::npos && rest != "." && rest != "..";
}

// The folder's listing from the archive read on its own, with the same members looked into, so that a damaged
// stream reads the same way; false when it cannot be listed.
bool ExpectedListing(const std::string& folder, std::vector<Expected>& expected) {
  archive_reader::Libarchive reader;
  const error::Result<std::vector<archive_reader::Member>> listed =
      reader.List(ArchivePath(), [&folder](std::string_view path) { return DirectlyListed(path, folder); });
  if (!listed.ok()) return false;
  const std::vector<archive_reader::Member>& members = listed.value();
  expected = {{".", "", false, 0}, {"..", "", false, 0}};
  std::unordered_set<std::string> folders;
  for (const archive_reader::Member& m : members) {
    if (m.path.size() <= folder.size() || !m.path.starts_with(folder)) continue;
    const size_t slash = m.path.find('/', folder.size());
    if (slash == std::string::npos) continue;
    std::string sub = m.path.substr(folder.size(), slash - folder.size());
    if (folders.insert(sub).second) expected.push_back({sub, m.path.substr(0, slash + 1), false, 0});
  }
  for (const archive_reader::Member& m : members) {
    if (m.folder || !DirectlyListed(m.path, folder)) continue;
    const auto size = static_cast<int64_t>(std::min<uint64_t>(m.size, INT64_MAX));
    expected.push_back({std::string(archive_reader::MemberName(m.path)), m.path, true, size});
  }
  return true;
}

void CheckListing(catalogue::Catalogue& listing, const std::vector<Expected>& expected) {
  if (listing.EntryCount() != expected.size()) std::abort();
  for (catalogue::EntryNumber n = 1; n <= expected.size(); ++n) {
    const Expected& e = expected[n - 1];
    const catalogue::FileEntry entry = listing.ReadEntry(n);
    if ((entry.is_file != 0) != e.file || listing.MemberPathOf(n) != e.member_path) std::abort();
    if (entry.name.Text() != e.name.substr(0, catalogue::kNameMax) || (e.file && entry.Size() != e.size)) std::abort();
  }
}

// Enters `folder` as Enter does, with a reference that the new listing replaces, then each of its
// sub-folders from its row.
void Enter(catalogue::Catalogue& listing, const std::string& folder, int& entered) {
  const std::string copy = folder;
  std::vector<Expected> expected;
  const bool listable = ExpectedListing(copy, expected);
  const catalogue::EntryNumber count_before = listing.EntryCount();
  const catalogue::Place place_before = listing.CurrentPlace();
  if (listing.ScanArchive(ArchivePath(), folder).ok() != listable) std::abort();
  if (!listable) {
    if (listing.EntryCount() != count_before || listing.CurrentPlace().folder != place_before.folder ||
        listing.CurrentPlace().archive != place_before.archive) {
      std::abort();
    }
    return;
  }
  if (listing.CurrentPlace().folder != copy) std::abort();
  CheckListing(listing, expected);
  for (catalogue::EntryNumber n = 3; n <= expected.size() && entered < kMostFoldersEntered; ++n) {
    if (expected[n - 1].file) break;
    // Back on this folder's listing, the bar on the sub-folder's row: the same reads as the first time.
    if (listing.CurrentPlace().folder != copy && !listing.ScanArchive(ArchivePath(), copy).ok()) std::abort();
    ++entered;
    Enter(listing, listing.MemberPathOf(n), entered);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ArchivePath();
  fuzz_support::WriteWhole(path, std::span(data, size));
  archive_reader::Libarchive archives;
  tag_store::TagStore tags(archives);
  catalogue::Catalogue listing(tags, archives);
  listing.AcquireCatalogue(fuzz_support::ScratchDirectory() / catalogue::kFileName, {});
  int entered = 0;
  Enter(listing, "", entered);
  listing.ReleaseCatalogue();
  return 0;
}
