#pragma once
// The catalogue of the current directory, or of a folder inside an archive file in it: one FileEntry per
// listed entry, sub-directories first, then files, kept in the scratch file VELDRIX.SWP and read and written
// one entry at a time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "catalogue/file_entry.hpp"
#include "config/tag_store.hpp"
#include "console/file_services.hpp"
#include "picture/sauce_record.hpp"

namespace catalogue {

inline constexpr const char* kFileName = "VELDRIX.SWP";

using EntryNumber = uint64_t;  // 1-based

// Where the listing came from: the current directory, or a folder of an archive file in it.
struct Place {
  std::string archive;  // the archive's name in the current directory; empty for the directory itself
  std::string folder;   // the folder inside the archive: empty at its root, otherwise ending in "/"
};

// How many of the listing's entries are in each section: directories and untagged files under 0.
using SectionCounts = std::array<uint64_t, 10>;

// Fills `entry` from one opening of the named file: its size, and when the file ends with a SAUCE record its
// title and author, byte for byte, as description and author. False when the file cannot be opened; the
// entry is then left as it is.
bool GetSauceInfo(const std::string& name, FileEntry& entry);

// The listing of the run. Each file's section comes from `tags`, which the catalogue only reads; archives are
// listed through `archives`.
class Catalogue {
 public:
  Catalogue(const tag_store::TagStore& tags, archive_reader::Reader& archives) : tags_(tags), archives_(archives) {}
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Creates the catalogue file empty at `path` for the whole run; the catalogue is empty. Files named
  // exactly as one of `left_out` (the program's own files) are never listed.
  void AcquireCatalogue(const std::string& path, std::vector<std::string> left_out);
  // Closes and deletes it.
  void ReleaseCatalogue();
  bool CatalogueOpen() const;

  EntryNumber EntryCount() const { return entry_count_; }

  // Rebuilds the catalogue from the current directory: every sub-directory ("." and ".." first), then every
  // file, each with its SAUCE title and author, in the order the directory search gives; each file with the
  // section the tag store holds for it. Hidden entries, the running program and the names left out are not
  // listed. When the directory cannot be listed, returns false and the catalogue stays as it was.
  bool ScanDirectory();

  const Place& CurrentPlace() const { return place_; }

  // Rebuilds the catalogue from a folder of the named archive in the current directory, as a directory is
  // listed: "." and "..", the folder's sub-folders, then its files (members inside members among them), each
  // with its size, its SAUCE title and author, and the section the tag store holds for it. Member names are
  // kept as data: an entry's name is its member's last component; a member named "." or ".." is not listed.
  // When the archive cannot be listed, returns why and the catalogue stays as it was. The folder is taken by
  // value: it is often MemberPathOf an entry, which the new listing replaces.
  error::Result<> ScanArchive(const std::string& archive_name, std::string folder);

  // For an archive listing, the member path (archive_reader::MemberPath's form) of entry n: a file's, or a
  // sub-folder's ending in "/"; empty for "." and "..".
  std::string MemberPathOf(EntryNumber n) const;

  // The tag store's path of the listing's files, less their names: the current directory's when it was
  // listed, then for an archive listing the archive's name, "/" and the folder.
  std::string ListingKey() const;
  // The tag store's path of entry n, a file, read as `entry`.
  std::string TagPath(EntryNumber n, const FileEntry& entry) const;

  // Entry n (1 to EntryCount) from the catalogue file, and back.
  FileEntry ReadEntry(EntryNumber n);
  void WriteEntry(EntryNumber n, const FileEntry& entry);

  // Entry n's size, title and author read again from its file, whose SAUCE record has been changed; an entry
  // of a listing inside an archive, whose members are not changed, stays as it is.
  void RereadFile(EntryNumber n);
  // The same for every file listed.
  void RereadFiles();

  // Entry n's section as last scanned or written, without reading the entry; 0 past the last entry.
  uint8_t SectionOfEntry(EntryNumber n) const;
  const SectionCounts& EntriesBySection() const { return section_counts_; }

  // The entries a search keeps, in the listing's order: every directory, and each file whose name as the
  // window shows it, SAUCE title or author holds `text`, letter case aside (code page 437's letters).
  std::vector<EntryNumber> Matching(std::string_view text) const;

 private:
  // A scan appends entries in blocks: one write per block, not one per entry.
  static constexpr size_t kBlockEntries = 64;

  void FlushBlock();
  // `group`: the file's SAUCE group, which the search looks through too.
  void Append(const FileEntry& entry, std::span<const uint8_t> group = {});
  // Entry `n` as its file's record says now, written back; its group, or nothing when it is no file that could
  // be read.
  std::optional<std::array<uint8_t, sauce::kGroupBytes>> Reread(EntryNumber n, FileEntry& entry);
  void AppendDirectory(std::string_view name);
  bool IsLeftOut(const std::string& name) const;
  void StartScan();
  void EndScan();

  const tag_store::TagStore& tags_;
  archive_reader::Reader& archives_;
  file_services::File catalogue_file_;
  EntryNumber entry_count_ = 0;
  std::vector<std::string> left_out_names_;
  Place place_;
  // The tag store's key of the directory listed, taken when it was read: the tags of its files stay theirs
  // even once the directory has gone (the host no longer names a removed current directory).
  std::string directory_key_;
  // An archive listing's member paths by entry, since a name field may hold only the start of a member's.
  std::vector<std::string> member_paths_;
  // Each entry's section, and the entries of each, beside the file: what the packager counts and the way to
  // tagged entries need no pass over every record on the disk.
  std::vector<uint8_t> sections_;
  SectionCounts section_counts_{};
  // What a search looks through, beside the file for the same reason: each entry's shown name, title, author
  // and group, case folded, each ended by a zero byte (which no search holds); a directory's are empty.
  std::string search_text_;
  std::vector<size_t> search_starts_;
  std::vector<FileEntry> block_ = std::vector<FileEntry>(kBlockEntries);
  size_t block_used_ = 0;
};

}  // namespace catalogue
