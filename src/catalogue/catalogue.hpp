#pragma once
// The catalogue of the current directory: one FileEntry per listed entry, sub-directories first, then
// files, kept in the scratch file VELDRIX.SWP and reached one entry at a time through the current entry.
#include <cstdint>
#include <string>
#include <vector>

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

// Fills the current entry from one opening of the named file: its size, and when the file ends with a SAUCE
// record its title and author, byte for byte, as description and author. False when the file cannot be
// opened; the entry is then left as it is.
bool GetSauceInfo(const std::string& name);

// Entry n (1 to EntryCount) into the current entry, and back.
void ReadEntry(EntryNumber n);
void WriteEntry(EntryNumber n);

}  // namespace catalogue
