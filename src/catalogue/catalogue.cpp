#include "catalogue/catalogue.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "config/tag_store.hpp"
#include "console/file_services.hpp"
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
Place place;
// The tag store's key of the directory listed, taken when it was read: the tags of its files stay theirs
// even once the directory has gone (the host no longer names a removed current directory).
std::string directory_key;
// An archive listing's member paths by entry, since a name field may hold only the start of a member's.
std::vector<std::string> member_paths;
const std::string kNoPath;
// Each entry's section, and the entries of each, beside the file: what the packager counts and the way to
// tagged entries need no pass over every record on the disk.
std::vector<uint8_t> sections;
SectionCounts section_counts{};

size_t Slot(uint8_t section) { return std::min<size_t>(section, section_counts.size() - 1); }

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
  if (!place.archive.empty() && member_paths.size() < entry_count + 1) member_paths.resize(entry_count + 1);
  block[block_used++] = current_entry;
  sections.push_back(current_entry.section);
  ++section_counts[Slot(current_entry.section)];
  ++entry_count;
  if (block_used == kBlockEntries) FlushBlock();
}

bool IsLeftOut(const std::string& name) {
  return std::find(left_out_names.begin(), left_out_names.end(), name) != left_out_names.end();
}

// What one opening of a file tells the catalogue: of its record only the two fields an entry keeps, since a
// scan holds one of these for every file of the directory at once.
struct FileFacts {
  bool opened = false;
  bool has_record = false;
  uint64_t size = 0;
  std::array<uint8_t, kDescriptionBytes> title{};
  std::array<uint8_t, kAuthorBytes> author{};
};

// The trailer is all the catalogue takes, so the last 128 bytes are all it reads. Touches no module state, so
// that the scan's readers can run side by side.
FileFacts ReadFacts(const std::string& name) {
  FileFacts facts;
  if (name.empty()) return facts;
  std::array<uint8_t, sauce::kRecordBytes> tail{};
  size_t done = 0;
  if (!dos::ReadTail(name, tail.data(), tail.size(), done, facts.size).ok()) return facts;
  facts.opened = true;
  if (const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(std::span(tail).first(done))) {
    facts.has_record = true;
    facts.title = record->title;
    facts.author = record->author;
  }
  return facts;
}

void TakeFacts(const FileFacts& facts) {
  current_entry.SetSize(static_cast<int64_t>(facts.size));
  if (facts.has_record) {
    current_entry.description = facts.title;
    current_entry.author = facts.author;
  }
}

// Opening the files and reading their tails is nearly all of a scan, and nearly all of that is waiting on the
// kernel: a large directory shares it among a few readers, each taking the next run of names. The results go
// by index, so the catalogue's order is the listing's whatever the readers do.
constexpr size_t kNamesForReaders = 256;
constexpr size_t kNamesPerTake = 32;
constexpr unsigned kMostReaders = 4;

// The processors this process may run on (a container or `taskset` may allow fewer than the machine has).
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

std::vector<FileFacts> ReadAllFacts(const std::vector<const std::string*>& names) {
  std::vector<FileFacts> facts(names.size());
  std::atomic<size_t> next{0};
  const auto read = [&] {
    for (size_t from = next.fetch_add(kNamesPerTake); from < names.size(); from = next.fetch_add(kNamesPerTake)) {
      const size_t to = std::min(names.size(), from + kNamesPerTake);
      for (size_t i = from; i < to; ++i) facts[i] = ReadFacts(*names[i]);
    }
  };
  const unsigned readers =
      names.size() < kNamesForReaders ? 1 : std::clamp(UsableProcessors(), 1u, kMostReaders);
  std::vector<std::jthread> helpers;
  for (unsigned k = 1; k < readers; ++k) helpers.emplace_back(read);
  read();
  return facts;
}

// A file's entry from one opening of it: size, title and author. A file that cannot be opened is still
// listed, with the size the system reports; one that has gone meanwhile, or is the running program, is not.
bool FillFileEntry(const std::string& name, const FileFacts& facts) {
  current_entry = {};
  current_entry.is_file = 1;
  current_entry.name.Assign(name);
  if (facts.opened) {
    TakeFacts(facts);
  } else {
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

// Written over from the start and cut to its new length at the end: the same as making it anew, without
// giving its blocks back and taking them again on every scan.
void StartScan() {
  file_services::Seek(catalogue_file, 0, "ScanDirectory");
  entry_count = 0;
  block_used = 0;
  member_paths.clear();
  sections.clear();
  section_counts = {};
}

void EndScan() {
  FlushBlock();
  file_services::Truncate(catalogue_file, PositionOf(entry_count + 1), "ScanDirectory");
}

void AppendDirectory(std::string_view name) {
  current_entry = {};
  current_entry.name.Assign(name);
  std::copy(kDirectoryDescription.begin(), kDirectoryDescription.end(), current_entry.description.begin());
  Append();
}

std::span<uint8_t> EntryBytes() { return std::span(reinterpret_cast<uint8_t*>(&current_entry), kEntryBytes); }

}  // namespace

bool GetSauceInfo(const std::string& name) {
  const FileFacts facts = ReadFacts(name);
  if (facts.opened) TakeFacts(facts);
  return facts.opened;
}

void AcquireCatalogue(const std::string& path, std::vector<std::string> left_out) {
  file_services::CreateFile(catalogue_file, path, "SetupStorage");
  left_out_names = std::move(left_out);
  current_entry = {};
  entry_count = 0;
  sections.clear();
  section_counts = {};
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

  place = {};
  StartScan();
  for (const dos::FoundEntry& f : listing) {
    if ((f.attributes & dos::attribute::kDirectory) != 0) AppendDirectory(f.name);
  }
  std::vector<const std::string*> files;
  files.reserve(listing.size());
  for (const dos::FoundEntry& f : listing) {
    if ((f.attributes & dos::attribute::kDirectory) == 0 && !IsLeftOut(f.name)) files.push_back(&f.name);
  }
  const std::vector<FileFacts> facts = ReadAllFacts(files);
  // A file's tag belongs to its path, so a directory listed again shows the tags it had.
  directory_key = tag_store::DirectoryKey();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!FillFileEntry(*files[i], facts[i])) continue;
    if (!tag_store::All().empty()) current_entry.section = tag_store::SectionOf(directory_key + *files[i]);
    Append();
  }
  EndScan();
  return true;
}

const Place& CurrentPlace() { return place; }

archive_reader::Status ScanArchive(const std::string& archive_name, std::string folder) {
  // Directly in the folder: the path goes on past it, with no further "/". A member named "." or ".." names
  // no file, so it is not listed.
  const auto listed = [&folder](std::string_view path) {
    if (path.size() <= folder.size() || !path.starts_with(folder) ||
        path.find('/', folder.size()) != std::string_view::npos) {
      return false;
    }
    const std::string_view name = path.substr(folder.size());
    return name != "." && name != "..";
  };
  std::vector<archive_reader::Member> members;
  if (archive_reader::Status s = archive_reader::List(archive_name, listed, members); !s.ok()) return s;

  place = {archive_name, folder};
  directory_key = tag_store::DirectoryKey();
  StartScan();
  AppendDirectory(".");
  AppendDirectory("..");
  // Archives often name a folder only through the paths of its members.
  std::unordered_set<std::string_view> folders;
  for (const archive_reader::Member& m : members) {
    if (m.path.size() <= folder.size() || !m.path.starts_with(folder)) continue;
    const size_t slash = m.path.find('/', folder.size());
    if (slash == std::string::npos) continue;
    const std::string_view sub = std::string_view(m.path).substr(folder.size(), slash - folder.size());
    if (!folders.insert(sub).second) continue;
    AppendDirectory(sub);
    member_paths[entry_count - 1] = m.path.substr(0, slash + 1);
  }
  const std::string key = ListingKey();
  for (const archive_reader::Member& m : members) {
    if (m.folder || !listed(m.path)) continue;
    current_entry = {};
    current_entry.is_file = 1;
    current_entry.name.Assign(archive_reader::MemberName(m.path));
    current_entry.SetSize(static_cast<int64_t>(std::min<uint64_t>(m.size, INT64_MAX)));
    if (m.sauce) {
      current_entry.description = m.sauce->title;
      current_entry.author = m.sauce->author;
    }
    if (!tag_store::All().empty()) {
      current_entry.section = tag_store::SectionOf(key + std::string(archive_reader::MemberName(m.path)));
    }
    Append();
    member_paths[entry_count - 1] = m.path;
  }
  EndScan();
  return {};
}

const std::string& MemberPathOf(EntryNumber n) {
  return n >= 1 && n <= member_paths.size() ? member_paths[n - 1] : kNoPath;
}

std::string ListingKey() {
  std::string key = directory_key;
  if (!place.archive.empty()) key += place.archive + "/" + place.folder;
  return key;
}

std::string TagPath(EntryNumber n) {
  if (place.archive.empty()) return ListingKey() + current_entry.name.Text();
  return ListingKey() + std::string(archive_reader::MemberName(MemberPathOf(n)));
}

void ReadEntry(EntryNumber n) {
  file_services::Seek(catalogue_file, PositionOf(n), "ReadEntry");
  file_services::BlockRead(catalogue_file, EntryBytes(), "ReadEntry");
}

void WriteEntry(EntryNumber n) {
  file_services::Seek(catalogue_file, PositionOf(n), "WriteEntry");
  file_services::BlockWrite(catalogue_file, EntryBytes(), "WriteEntry");
  if (n < 1 || n > sections.size()) return;
  --section_counts[Slot(sections[n - 1])];
  sections[n - 1] = current_entry.section;
  ++section_counts[Slot(current_entry.section)];
}

uint8_t SectionOfEntry(EntryNumber n) { return n >= 1 && n <= sections.size() ? sections[n - 1] : 0; }

const SectionCounts& EntriesBySection() { return section_counts; }

}  // namespace catalogue
