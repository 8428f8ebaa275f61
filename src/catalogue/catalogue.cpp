#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "console/file_services.hpp"
#include "console/screen_services.hpp"
#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "platform/program_file.hpp"

namespace catalogue {
namespace {

namespace dos = platform::dos;

file_services::File catalogue_file;
FileEntry current_entry{};
EntryNumber entry_count = 0;
std::vector<std::string> left_out_names;

// A scan appends entries in blocks: one write per block, not one per entry.
constexpr size_t kBlockEntries = 64;
std::array<FileEntry, kBlockEntries> block{};
size_t block_used = 0;

void FlushBlock() {
  if (block_used == 0) return;
  file_services::BlockWrite(
      catalogue_file, std::span(reinterpret_cast<const uint8_t*>(block.data()), block_used * kEntryBytes),
      "ScanDirectory");
  block_used = 0;
}

void Append() {
  block[block_used++] = current_entry;
  ++entry_count;
  if (block_used == kBlockEntries) FlushBlock();
}

bool IsLeftOut(const std::string& name) {
  return std::find(left_out_names.begin(), left_out_names.end(), name) != left_out_names.end();
}

// A file's entry from one opening of it: size, title and author. A file that cannot be opened is still
// listed, with the size the system reports; one that has gone meanwhile, or is the running program, is not.
bool FillFileEntry(const std::string& name) {
  current_entry = {};
  current_entry.is_file = 1;
  current_entry.name.Assign(name);
  if (!GetSauceInfo(name)) {
    uint8_t attributes = 0;
    uint64_t size = 0;
    if (!dos::GetAttributes(name, attributes, size).ok() || (attributes & dos::attribute::kDirectory) != 0) {
      return false;
    }
    current_entry.SetSize(static_cast<int64_t>(size));
  }
  return !platform::program_file::IsProgramFile(name, static_cast<uint64_t>(current_entry.Size()));
}

int64_t PositionOf(EntryNumber n) { return static_cast<int64_t>((n - 1) * kEntryBytes); }

std::span<uint8_t> EntryBytes() { return std::span(reinterpret_cast<uint8_t*>(&current_entry), kEntryBytes); }

}  // namespace

bool GetSauceInfo(const std::string& name) {
  if (name.empty()) return false;
  // The trailer is all the catalogue takes, so the last 128 bytes are all it reads.
  std::array<uint8_t, sauce::kRecordBytes> tail{};
  size_t done = 0;
  uint64_t size = 0;
  if (!dos::ReadTail(name, tail.data(), tail.size(), done, size).ok()) return false;
  current_entry.SetSize(static_cast<int64_t>(size));
  if (const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(std::span(tail).first(done))) {
    current_entry.description = record->title;
    current_entry.author = record->author;
  }
  return true;
}

void AcquireCatalogue(const std::string& path, std::vector<std::string> left_out) {
  file_services::CreateFile(catalogue_file, path, "SetupStorage");
  left_out_names = std::move(left_out);
  current_entry = {};
  entry_count = 0;
}

void ReleaseCatalogue() {
  if (!catalogue_file.IsOpen()) return;
  const std::string path = catalogue_file.path;
  file_services::CloseFile(catalogue_file, "SetupStorage");
  file_services::EraseFile(path, "SetupStorage");
}

bool CatalogueOpen() { return catalogue_file.IsOpen(); }

FileEntry& CurrentEntry() { return current_entry; }
EntryNumber EntryCount() { return entry_count; }

bool ScanDirectory() {
  // One listing serves both phases: directories (".", ".." first), then files.
  std::vector<dos::FoundEntry> listing;
  if (!dos::ListDirectory(".", dos::attribute::kDirectory, listing).ok()) return false;

  // Written over from the start and cut to its new length at the end: the same as making it anew, without
  // giving its blocks back and taking them again on every scan.
  file_services::Seek(catalogue_file, 0, "ScanDirectory");
  entry_count = 0;
  block_used = 0;

  for (const dos::FoundEntry& f : listing) {
    if ((f.attributes & dos::attribute::kDirectory) == 0) continue;
    current_entry = {};
    current_entry.name.Assign(f.name);
    std::copy(kDirectoryDescription.begin(), kDirectoryDescription.end(), current_entry.description.begin());
    Append();
  }
  for (const dos::FoundEntry& f : listing) {
    if ((f.attributes & dos::attribute::kDirectory) != 0 || IsLeftOut(f.name)) continue;
    if (FillFileEntry(f.name)) Append();
  }
  FlushBlock();
  file_services::Truncate(catalogue_file, PositionOf(entry_count + 1), "ScanDirectory");
  return true;
}

void ReadEntry(EntryNumber n) {
  file_services::Seek(catalogue_file, PositionOf(n), "ReadEntry");
  file_services::BlockRead(catalogue_file, EntryBytes(), "ReadEntry");
}

void WriteEntry(EntryNumber n) {
  file_services::Seek(catalogue_file, PositionOf(n), "WriteEntry");
  file_services::BlockWrite(catalogue_file, EntryBytes(), "WriteEntry");
}

}  // namespace catalogue
