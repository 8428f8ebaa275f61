#include "catalogue/catalogue.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "platform/program_file.hpp"
#include "text/text.hpp"

namespace catalogue {
namespace {

namespace dos = platform::dos;

size_t Slot(uint8_t section) { return std::min<size_t>(section, SectionCounts{}.size() - 1); }

// What one opening of a file tells the catalogue: of its record only the two fields an entry keeps, since a
// scan holds one of these for every file of the directory at once.
struct FileFacts {
  bool opened = false;
  bool has_record = false;
  uint64_t size = 0;
  std::array<uint8_t, kDescriptionBytes> title{};
  std::array<uint8_t, kAuthorBytes> author{};
  std::array<uint8_t, sauce::kGroupBytes> group{};  // for the search alone: the listing shows none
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
    facts.group = record->group;
  }
  return facts;
}

void TakeFacts(const FileFacts& facts, FileEntry& entry) {
  entry.SetSize(static_cast<int64_t>(facts.size));
  if (facts.has_record) {
    entry.description = facts.title;
    entry.author = facts.author;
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
  const unsigned readers = names.size() < kNamesForReaders ? 1 : std::clamp(UsableProcessors(), 1u, kMostReaders);
  std::vector<std::jthread> helpers;
  for (unsigned k = 1; k < readers; ++k) helpers.emplace_back(read);
  read();
  return facts;
}

// A file's entry from one opening of it: size, title and author. A file that cannot be opened is still
// listed, with the size the system reports; one that has gone meanwhile, or is the running program, is not.
bool FillFileEntry(const std::string& name, const FileFacts& facts, FileEntry& entry) {
  entry = {};
  entry.is_file = 1;
  entry.name.Assign(name);
  if (facts.opened) {
    TakeFacts(facts, entry);
  } else {
    uint8_t attributes = 0;
    uint64_t size = 0;
    if (!dos::GetAttributes(name, attributes, size).ok() || (attributes & dos::attribute::kDirectory) != 0) {
      return false;
    }
    entry.SetSize(static_cast<int64_t>(size));
  }
  return !platform::program_file::IsProgramFile(name, static_cast<uint64_t>(entry.Size()));
}

// Code page 437's capitals and their small letters, beside ASCII's.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kFoldedPairs = {
    {{0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}}};

constexpr std::array<uint8_t, 256> FoldTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[size_t(b)] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  for (const auto& [upper, lower] : kFoldedPairs) table[upper] = lower;
  return table;
}
constexpr std::array<uint8_t, 256> kFold = FoldTable();

void AppendFolded(std::string& out, std::string_view text) {
  for (const char c : text) {
    const uint8_t folded = kFold[static_cast<uint8_t>(c)];
    // A zero byte ends each field.
    if (folded != 0) out += static_cast<char>(folded);
  }
  out += '\0';
}

int64_t PositionOf(EntryNumber n) { return static_cast<int64_t>((n - 1) * kEntryBytes); }

std::span<uint8_t> EntryBytes(FileEntry& entry) { return std::span(reinterpret_cast<uint8_t*>(&entry), kEntryBytes); }

}  // namespace

bool GetSauceInfo(const std::string& name, FileEntry& entry) {
  const FileFacts facts = ReadFacts(name);
  if (facts.opened) TakeFacts(facts, entry);
  return facts.opened;
}

void Catalogue::FlushBlock() {
  if (block_used_ == 0) return;
  file_services::BlockWrite(catalogue_file_,
                            std::span(reinterpret_cast<const uint8_t*>(block_.data()), block_used_ * kEntryBytes),
                            "ScanDirectory");
  block_used_ = 0;
}

// What a search of the entry looks through: a file's shown name, title, author and group; nothing of a directory.
void AppendSearchText(std::string& out, const FileEntry& entry, std::span<const uint8_t> group) {
  if (entry.is_file == 0) return;
  const auto text = [](std::span<const uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  AppendFolded(out, text::ShownName(entry.name.Text()));
  AppendFolded(out, text(entry.description));
  AppendFolded(out, text(entry.author));
  AppendFolded(out, text(group));
}

void Catalogue::Append(const FileEntry& entry, std::span<const uint8_t> group) {
  if (!place_.archive.empty() && member_paths_.size() < entry_count_ + 1) member_paths_.resize(entry_count_ + 1);
  search_starts_.push_back(search_text_.size());
  AppendSearchText(search_text_, entry, group);
  block_[block_used_++] = entry;
  sections_.push_back(entry.section);
  ++section_counts_[Slot(entry.section)];
  ++entry_count_;
  if (block_used_ == kBlockEntries) FlushBlock();
}

bool Catalogue::IsLeftOut(const std::string& name) const {
  return std::find(left_out_names_.begin(), left_out_names_.end(), name) != left_out_names_.end();
}

// Written over from the start and cut to its new length at the end: the same as making it anew, without
// giving its blocks back and taking them again on every scan.
void Catalogue::StartScan() {
  file_services::Seek(catalogue_file_, 0, "ScanDirectory");
  entry_count_ = 0;
  block_used_ = 0;
  member_paths_.clear();
  sections_.clear();
  section_counts_ = {};
  search_text_.clear();
  search_starts_.clear();
}

void Catalogue::EndScan() {
  FlushBlock();
  file_services::Truncate(catalogue_file_, PositionOf(entry_count_ + 1), "ScanDirectory");
}

void Catalogue::AppendDirectory(std::string_view name) {
  FileEntry entry{};
  entry.name.Assign(name);
  std::copy(kDirectoryDescription.begin(), kDirectoryDescription.end(), entry.description.begin());
  Append(entry);
}

void Catalogue::AcquireCatalogue(const std::string& path, std::vector<std::string> left_out) {
  file_services::CreateFile(catalogue_file_, path, "SetupStorage");
  left_out_names_ = std::move(left_out);
  entry_count_ = 0;
  sections_.clear();
  section_counts_ = {};
}

void Catalogue::ReleaseCatalogue() {
  if (!catalogue_file_.IsOpen()) return;
  const std::string path = catalogue_file_.path;
  file_services::CloseFile(catalogue_file_, "SetupStorage");
  file_services::EraseFile(path, "SetupStorage");
}

bool Catalogue::CatalogueOpen() const { return catalogue_file_.IsOpen(); }

bool Catalogue::ScanDirectory() {
  // One listing serves both phases: directories (".", ".." first), then files.
  std::vector<dos::FoundEntry> listing;
  if (!dos::ListDirectory(".", dos::attribute::kDirectory, listing).ok()) return false;

  place_ = {};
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
  directory_key_ = tags_.DirectoryKey();
  FileEntry entry;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!FillFileEntry(*files[i], facts[i], entry)) continue;
    if (!tags_.All().empty()) entry.section = tags_.SectionOf(directory_key_ + *files[i]);
    Append(entry, facts[i].group);
  }
  EndScan();
  return true;
}

error::Result<> Catalogue::ScanArchive(const std::string& archive_name, std::string folder) {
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
  error::Result<std::vector<archive_reader::Member>> listing = archives_.List(archive_name, listed);
  if (!listing.ok()) return listing.error();
  const std::vector<archive_reader::Member>& members = listing.value();

  place_ = {archive_name, folder};
  directory_key_ = tags_.DirectoryKey();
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
    member_paths_[entry_count_ - 1] = m.path.substr(0, slash + 1);
  }
  const std::string key = ListingKey();
  for (const archive_reader::Member& m : members) {
    if (m.folder || !listed(m.path)) continue;
    FileEntry entry{};
    entry.is_file = 1;
    entry.name.Assign(archive_reader::MemberName(m.path));
    entry.SetSize(static_cast<int64_t>(std::min<uint64_t>(m.size, INT64_MAX)));
    if (m.sauce) {
      entry.description = m.sauce->title;
      entry.author = m.sauce->author;
    }
    if (!tags_.All().empty()) entry.section = tags_.SectionOf(key + std::string(archive_reader::MemberName(m.path)));
    Append(entry, m.sauce ? std::span<const uint8_t>(m.sauce->group) : std::span<const uint8_t>());
    member_paths_[entry_count_ - 1] = m.path;
  }
  EndScan();
  return {};
}

std::string Catalogue::MemberPathOf(EntryNumber n) const {
  return n >= 1 && n <= member_paths_.size() ? member_paths_[n - 1] : std::string();
}

std::string Catalogue::ListingKey() const {
  std::string key = directory_key_;
  if (!place_.archive.empty()) key += place_.archive + "/" + place_.folder;
  return key;
}

std::string Catalogue::TagPath(EntryNumber n, const FileEntry& entry) const {
  if (place_.archive.empty()) return ListingKey() + entry.name.Text();
  return ListingKey() + std::string(archive_reader::MemberName(MemberPathOf(n)));
}

FileEntry Catalogue::ReadEntry(EntryNumber n) {
  FileEntry entry;
  file_services::Seek(catalogue_file_, PositionOf(n), "ReadEntry");
  file_services::BlockRead(catalogue_file_, EntryBytes(entry), "ReadEntry");
  return entry;
}

void Catalogue::WriteEntry(EntryNumber n, const FileEntry& entry) {
  file_services::Seek(catalogue_file_, PositionOf(n), "WriteEntry");
  file_services::BlockWrite(catalogue_file_, std::span(reinterpret_cast<const uint8_t*>(&entry), kEntryBytes),
                            "WriteEntry");
  if (n < 1 || n > sections_.size()) return;
  --section_counts_[Slot(sections_[n - 1])];
  sections_[n - 1] = entry.section;
  ++section_counts_[Slot(entry.section)];
}

std::optional<std::array<uint8_t, sauce::kGroupBytes>> Catalogue::Reread(EntryNumber n, FileEntry& entry) {
  entry = ReadEntry(n);
  if (entry.is_file == 0) return std::nullopt;
  const FileFacts facts = ReadFacts(entry.name.Text());
  if (!facts.opened) return std::nullopt;
  entry.description = {};
  entry.author = {};
  TakeFacts(facts, entry);
  WriteEntry(n, entry);
  return facts.group;
}

void Catalogue::RereadFile(EntryNumber n) {
  if (!place_.archive.empty() || n < 1 || n > entry_count_) return;
  FileEntry entry;
  const auto group = Reread(n, entry);
  if (!group) return;
  // The entry's search text in place of what it was, the later entries' starts moved by the difference.
  std::string text;
  AppendSearchText(text, entry, *group);
  const size_t from = search_starts_[n - 1];
  const size_t to = n < search_starts_.size() ? search_starts_[n] : search_text_.size();
  search_text_.replace(from, to - from, text);
  const auto moved = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(to - from);
  for (size_t i = n; i < search_starts_.size(); ++i) search_starts_[i] += static_cast<size_t>(moved);
}

void Catalogue::RereadFiles() {
  if (!place_.archive.empty()) return;
  // The search text made anew in the one pass, rather than each entry's moved into place.
  std::string text;
  for (EntryNumber n = 1; n <= entry_count_; ++n) {
    const size_t from = search_starts_[n - 1];
    const size_t to = n < entry_count_ ? search_starts_[n] : search_text_.size();
    search_starts_[n - 1] = text.size();
    FileEntry entry;
    if (const auto group = Reread(n, entry)) {
      AppendSearchText(text, entry, *group);
    } else {
      text.append(search_text_, from, to - from);
    }
  }
  search_text_ = std::move(text);
}

uint8_t Catalogue::SectionOfEntry(EntryNumber n) const {
  return n >= 1 && n <= sections_.size() ? sections_[n - 1] : 0;
}

std::vector<EntryNumber> Catalogue::Matching(std::string_view text) const {
  std::string needle;
  AppendFolded(needle, text);
  needle.pop_back();
  const std::string_view all(search_text_);
  std::vector<EntryNumber> kept;
  // One pass over all the text: a hit is looked for again only once the entries have passed the last one.
  size_t hit = 0;
  bool looked = false;
  for (size_t i = 0; i < search_starts_.size(); ++i) {
    const size_t from = search_starts_[i];
    const size_t to = i + 1 < search_starts_.size() ? search_starts_[i + 1] : all.size();
    if (from == to) {  // a directory
      kept.push_back(i + 1);
      continue;
    }
    if (!looked || (hit != std::string_view::npos && hit < from)) {
      hit = all.find(needle, from);
      looked = true;
    }
    if (hit != std::string_view::npos && hit + needle.size() < to) kept.push_back(i + 1);
  }
  return kept;
}

}  // namespace catalogue
