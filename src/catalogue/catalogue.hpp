#pragma once
// The catalogue of the current directory, or of a folder inside an archive file in it: one FileEntry per
// listed entry, sub-directories first, then files, kept in the scratch file VELDRIX.SWP and reached one entry
// at a time through the current entry.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "catalogue/file_entry.hpp"

namespace catalogue {

inline constexpr const char* kFileName = "VELDRIX.SWP";

using EntryNumber = uint64_t;  // 1-based

// Creates the catalogue file empty at `path` for the whole run; the catalogue is empty and the current
// entry zero-filled. Files named exactly as one of `left_out` (the program's own files) are never listed.
void AcquireCatalogue(const std::string& path, std::vector<std::string> left_out);
// Closes and deletes it.
void ReleaseCatalogue();
bool CatalogueOpen();

// The one buffer all catalogue traffic goes through.
FileEntry& CurrentEntry();
EntryNumber EntryCount();

// Rebuilds the catalogue from the current directory: every sub-directory ("." and ".." first), then every
// file, each with its SAUCE title and author, in the order the directory search gives; each file with the
// section the tag store holds for it. Hidden
// entries, the running program and the names left out are not listed. When the directory cannot be
// listed, returns false and the catalogue stays as it was.
bool ScanDirectory();

// Where the listing came from: the current directory, or a folder of an archive file in it.
struct Place {
  std::string archive;  // the archive's name in the current directory; empty for the directory itself
  std::string folder;   // the folder inside the archive: empty at its root, otherwise ending in "/"
};
const Place& CurrentPlace();

// Rebuilds the catalogue from a folder of the named archive in the current directory, as a directory is
// listed: "." and "..", the folder's sub-folders, then its files (members inside members among them), each
// with its size, its SAUCE title and author, and the section the tag store holds for it. Member names are
// kept as data: an entry's name is its member's last component; a member named "." or ".." is not listed.
// When the archive cannot be listed, returns why and the catalogue stays as it was. The folder is taken by
// value: it is often MemberPathOf an entry, which the new listing replaces.
archive_reader::Status ScanArchive(const std::string& archive_name, std::string folder);

// For an archive listing, the member path (archive_reader::MemberPath's form) of entry n: a file's, or a
// sub-folder's ending in "/"; empty for "." and "..".
const std::string& MemberPathOf(EntryNumber n);

// The tag store's path of the listing's files, less their names: the current directory's when it was
// listed, then for an archive listing the archive's name, "/" and the folder.
std::string ListingKey();
// The tag store's path of entry n, a file whose entry is the current one.
std::string TagPath(EntryNumber n);

// Fills the current entry from one opening of the named file: its size, and when the file ends with a SAUCE
// record its title and author, byte for byte, as description and author. False when the file cannot be
// opened; the entry is then left as it is.
bool GetSauceInfo(const std::string& name);

// Entry n (1 to EntryCount) into the current entry, and back.
void ReadEntry(EntryNumber n);
void WriteEntry(EntryNumber n);

// Entry n's section as last scanned or written, without reading the entry; 0 past the last entry.
uint8_t SectionOfEntry(EntryNumber n);
// How many of the listing's entries are in each section: directories and untagged files under 0.
using SectionCounts = std::array<uint64_t, 10>;
const SectionCounts& EntriesBySection();

}  // namespace catalogue
