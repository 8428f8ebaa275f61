#pragma once
// The tags of the run: each tagged file's section by its path relative to the start directory, so that a
// tag outlives the catalogue of its directory. A member of an archive is tagged by the archive's path, "/",
// and the member's path inside it. Kept in VELDRIX.TAG in the start directory, one line per
// file: the section digit, a tab, the path. The file is replaced whole or not at all; a save puts this run's
// changes over what the file holds then, so another run in the same start directory keeps its tags.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive.hpp"
#include "platform/dos.hpp"

namespace tag_store {

inline constexpr const char* kFileName = "VELDRIX.TAG";

// Path relative to the start directory -> section 1 to 9. Paths in the byte order of their bytes.
using Tags = std::map<std::string, uint8_t>;

// Where the file of a stored path (the archive, for a member) lies against the start directory: inside; above
// it by the path's letters (the user climbed there); or inside by its letters, outside once links are
// resolved (a link in a pack leading out of it).
enum class Location : uint8_t { kInside, kAbove, kLinkedOut };

// Whether a stored path lies out of the start directory by its letters alone: from the root, or climbing past
// the start.
bool Above(const std::string& path);

// A stored path that runs through a file that is an archive (judged by its bytes) names a member of it: the
// archive's stored path and the member's path.
struct InArchive {
  std::string archive;
  std::string member;
};

// What a load reads of the file, so that a hostile one can neither hold the start up nor fill the memory: a
// path as long as the host names one (a member's, its archive's path with it, held to the same), the first
// kMostLines lines that are not blank, and those only within the first kMostBytes bytes. Each line past
// them is dropped and counted.
inline constexpr size_t kLongestPathBytes = 4096;
inline constexpr size_t kMostLines = 100'000;
inline constexpr size_t kMostBytes = size_t{16} << 20;

// The well-formed lines of a VELDRIX.TAG as they are, nothing dropped for where its files lie and nothing
// written: for a look at a pack's tags without a run in it.
Tags ReadFile(const std::string& path);

// The store of the run; made empty, for the current directory, with the tags kept for the run only.
class TagStore {
 public:
  // Archives are told from other files by `archives`, which must outlive the store.
  explicit TagStore(archive_reader::Reader& archives) : archives_(archives) {}

  // Empties the store. `start_directory` is an absolute path (empty: the current directory stands for it);
  // `file_path` names VELDRIX.TAG (empty: the tags are kept for the run only).
  void Reset(std::string start_directory, std::string file_path);
  const std::string& StartDirectory() const { return start_directory_; }

  // The current directory relative to the start directory: empty there, otherwise ending in "/".
  std::string DirectoryKey() const;
  // Where a stored path lies on the host.
  std::string HostPath(const std::string& path) const;

  Location LocationOf(const std::string& path);
  // Of many paths (a pack's every file), each directory on their way resolved once.
  std::vector<Location> LocationsOf(const std::vector<std::string>& paths);

  // The archive and member a stored path names; nothing for any other path, and nothing of the member's path
  // is looked up on the host.
  std::optional<InArchive> SplitArchivePath(const std::string& path);

  uint8_t SectionOf(const std::string& path) const;
  const Tags& All() const { return tags_; }
  // Section 0 removes the tag. Every change is saved at once; the save's result is returned (a change whose
  // save failed is kept, and saved with the next one that can be). The tag of a file that does not lie inside
  // the start directory holds for the run only.
  error::Result<> Set(const std::string& path, uint8_t section);
  error::Result<> Clear();

  // Reads the file; lines naming files (or the archives of members) that are gone or lie outside the start
  // directory, and lines that are not tags, are dropped, and the file is saved again without them. A line may
  // end in CR LF. Returns how many were dropped. A missing file is an empty store.
  size_t Load();
  // How many of the lines the last Load dropped named files outside the start directory.
  size_t DroppedOutside() const { return dropped_outside_; }
  // Whether the file can be written beside, tried without touching it; when not, the tags are kept for the
  // run only and the reason is returned.
  error::Result<> CheckWritable();
  // Writes the file when a change has not been saved yet. An empty store leaves no file. A path holding a line
  // break, ending in CR, or longer than kLongestPathBytes is kept for the run only. The lines other runs saved
  // are checked by their letters only (every link on their way is looked up by the next Load).
  error::Result<> SaveIfChanged();

 private:
  class Resolver;

  bool IsArchiveFile(const std::string& host);
  std::optional<std::string> HostFileThere(const std::string& path);
  error::Result<> SaveChange();

  archive_reader::Reader& archives_;
  Tags tags_;
  std::string start_directory_;
  std::string file_path_;
  bool changed_ = false;
  // This run's changes since its last save, by path (0: the tag taken away), and whether a Clear came first:
  // a save puts them over what the file holds then, so the tags another run in the same start directory saved
  // meanwhile stay.
  Tags unsaved_;
  bool cleared_ = false;
  size_t dropped_outside_ = 0;
  // Whether the file at a host path is an archive, by its bytes, asked once a run: every look at a member's
  // path splits it, and opening an archive to tell takes time (2,000 members of one ZIP took seconds to load).
  std::unordered_map<std::string, bool> archive_files_;
};

}  // namespace tag_store
