#pragma once
// A catalogue over a tag store of its own, for a test to list into and look at: the entry last read is kept,
// to be looked at, changed and written back, as a test reads one entry after another.
#include <string>
#include <vector>

#include "archive/libarchive_reader.hpp"
#include "catalogue/catalogue.hpp"
#include "config/tag_store.hpp"

namespace test_support {

class CatalogueState {
 public:
  archive_reader::Libarchive archives;
  tag_store::TagStore tags{archives};
  catalogue::Catalogue the_catalogue{tags, archives};

  void AcquireCatalogue(const std::string& path, std::vector<std::string> left_out) {
    the_catalogue.AcquireCatalogue(path, std::move(left_out));
  }
  void ReleaseCatalogue() { the_catalogue.ReleaseCatalogue(); }
  bool ScanDirectory() { return the_catalogue.ScanDirectory(); }
  error::Result<> ScanArchive(const std::string& archive, std::string folder) {
    return the_catalogue.ScanArchive(archive, std::move(folder));
  }
  catalogue::EntryNumber EntryCount() const { return the_catalogue.EntryCount(); }
  const catalogue::Place& CurrentPlace() const { return the_catalogue.CurrentPlace(); }
  std::string MemberPathOf(catalogue::EntryNumber n) const { return the_catalogue.MemberPathOf(n); }
  std::string ListingKey() const { return the_catalogue.ListingKey(); }
  std::string TagPath(catalogue::EntryNumber n) const { return the_catalogue.TagPath(n, current); }
  uint8_t SectionOfEntry(catalogue::EntryNumber n) const { return the_catalogue.SectionOfEntry(n); }
  const catalogue::SectionCounts& EntriesBySection() const { return the_catalogue.EntriesBySection(); }

  void ReadEntry(catalogue::EntryNumber n) { current = the_catalogue.ReadEntry(n); }
  void WriteEntry(catalogue::EntryNumber n) { the_catalogue.WriteEntry(n, current); }
  catalogue::FileEntry& CurrentEntry() { return current; }
  bool GetSauceInfo(const std::string& name) { return catalogue::GetSauceInfo(name, current); }

 private:
  catalogue::FileEntry current{};
};

}  // namespace test_support
