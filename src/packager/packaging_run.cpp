#include "packager/packaging_run.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "archive/archive.hpp"
#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "console/file_services.hpp"
#include "console/text_console.hpp"
#include "packager/zip_pack.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dos.hpp"
#include "text/case_fold.hpp"
#include "text/cp437.hpp"
#include "text/text.hpp"

namespace packaging_run {
namespace {

namespace dos = platform::dos;
using std::chrono::steady_clock;

// Large enough to cost nothing per call, small enough that Ctrl-Break and signals are seen at once even
// on a slow stick.
constexpr uint64_t kCopyChunk = 1 << 20;
constexpr auto kDisplayInterval = std::chrono::milliseconds(40);
constexpr int64_t kStampStep_ns = 1000;
constexpr size_t kLetters = 26;

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int64_t NowNs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

Refusal Named(Fault fault, std::string name, bool member = false) {
  return {.fault = fault, .member = member, .name = std::move(name)};
}

// A name longer than the destination takes would end the run at its rename.
Refusal LengthFault(const std::vector<Target>& targets, size_t longest) {
  for (const Target& target : targets) {
    if (target.name.size() > longest) return Named(Fault::kNameTooLong, target.name);
  }
  return {};
}

// A name that the destination's file system will not give a file (FAT's "?" or ":", bytes that are not
// UTF-8) would end the run where the file is put in place.
Refusal RefusedNameFault(const std::string& destination, const std::vector<Target>& targets) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const Target& target : targets) {
    if (seen.insert(target.name).second) names.push_back(target.name);
  }
  size_t refused = 0;
  int why = 0;
  if (!dos::FirstRefusedName(destination, names, refused, why).ok() || refused == names.size()) return {};
  return Named(why == ENAMETOOLONG ? Fault::kNameTooLong : Fault::kNameRefused, names[refused]);
}

// What only an archive's entries cannot be: a name that readers of archives would take apart, or one longer
// than its headers hold.
Refusal ArchiveNameFault(const std::vector<Target>& targets) {
  for (const Target& target : targets) {
    if (target.name.find('\\') == std::string::npos) continue;
    return Named(Fault::kBackslash, target.name);
  }
  return LengthFault(targets, zip_pack::kNameMaxBytes);
}

// The targets' names as a reader of the archive takes them: a name without the UTF-8 flag is code page 437,
// as the format has it, so its bytes may spell a flagged name.
std::vector<Target> AsRead(std::vector<Target> targets) {
  for (Target& target : targets) {
    if (zip_pack::FlagsUtf8(target.name)) continue;
    std::string name;
    for (const char c : target.name) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte < 0x80) {
        name.push_back(c);
      } else {
        cp437::AppendUtf8(name, byte);
      }
    }
    target.name = std::move(name);
  }
  return targets;
}

// More than a DIZ can hold: the first fault lies within its first kDizLines full lines and one byte more.
constexpr size_t kDizReadMax = 4096;

// An archive's lock file: hidden beside it, under a name no file of the user's has.
std::string HoldPath(const std::string& archive) {
  constexpr std::string_view kHoldSuffix = ".veldrix-lock";
  const size_t name = archive.find_last_of('/') + 1;
  return archive.substr(0, name) + "." + archive.substr(name) + std::string(kHoldSuffix);
}

// The holder's process number, the lock file's only content, in decimal; 0 until the holder has written it.
int HolderOf(dos::Handle handle) {
  char digits[16] = {};
  size_t done = 0;
  dos::ReadAt(handle, 0, digits, sizeof digits, done);
  int pid = 0;
  const auto [end, error] = std::from_chars(digits, digits + done, pid);
  return error == std::errc{} && end == digits + done ? pid : 0;
}

void WriteHolder(dos::Handle handle) {
  const std::string digits = std::to_string(dos::ProcessId());
  size_t done = 0;
  dos::Write(handle, digits.data(), digits.size(), done);
}

// Whether the lock file at `path` is gone or was a killed run's and is removed now. It is judged as it is
// open, not by its name again: another run's may have taken the name meanwhile.
bool HoldFreed(const std::string& path) {
  dos::Handle handle = -1;
  if (const error::Result<> s = dos::OpenNoFollow(path, handle); !s.ok()) return error::HostErrno(s) == ENOENT;
  dos::FileIdentity opened, there;
  const bool erased = dos::LockLeftover(handle, HolderOf(handle)) && dos::Identify(handle, opened).ok() &&
                      dos::Identify(path, there).ok() && opened == there && dos::Erase(path).ok();
  dos::Close(handle);
  return erased;
}

}  // namespace

std::string PackagingRun::Title(int section) const { return config_.Config().section_titles[size_t(section)].Text(); }

// While the run goes on the display may show the screen and take keys, which wait for the final prompt;
// now and then, so Ctrl-Break and a resized window are seen at once and the copies lose no time.
void PackagingRun::LetDisplayIn() {
  const steady_clock::time_point now = steady_clock::now();
  if (now - display_seen_ < kDisplayInterval) return;
  display_seen_ = now;
  text_console::KeyPressed();
}

// Every file of the run gets a later modification time than the one before, even within one tick of the
// file system's clock, so a listing by time shows the pack in its order.
int64_t PackagingRun::NextStamp() {
  last_stamp_ns_ = std::max(NowNs(), last_stamp_ns_ + kStampStep_ns);
  return last_stamp_ns_;
}

Refusal PackagingRun::TitleFault(int section) const {
  const std::string title = Title(section);
  if (title.empty()) return {.fault = Fault::kNoTitle, .section = section};
  if (title == "." || title == ".." || title.find('/') != std::string::npos || title.find('\0') != std::string::npos) {
    return {.fault = Fault::kTitleNotAName, .section = section};
  }
  if (title.front() == '.') return {.fault = Fault::kTitleHidden, .section = section};
  return {};
}

std::vector<Target> PackagingRun::TargetsOf(const SectionMarks& marks) {
  std::vector<Target> targets;
  for (int section = 1; section <= 9; ++section) {
    if (!marks[size_t(section)]) continue;
    targets.push_back({Title(section), section, true});
    for (TaggedFile& file : PackOrder(section)) {
      targets.push_back({std::move(file.name), section, false, std::move(file.path)});
    }
  }
  return targets;
}

// Whatever of the destination the run cannot use. An archive's folder is never made.
Refusal PackagingRun::DestinationFault(const std::string& destination, const std::vector<Target>& targets,
                                       bool archive) {
  const std::string bare = WithoutTrailingSeparators(destination);
  uint8_t attributes = 0;
  if (!dos::GetAttributes(bare, attributes).ok()) {
    if (archive) return {.fault = Fault::kFolderMissing};
    if (!dos::MakeDirectory(bare).ok()) return {.fault = Fault::kCannotMakeDestination};
  } else if ((attributes & dos::attribute::kDirectory) == 0) {
    return {.fault = archive ? Fault::kFolderNotADirectory : Fault::kNotADirectory};
  }
  dos::FileIdentity there, root, here;
  if (!dos::Identify(destination, there).ok()) return {.fault = Fault::kUnreachable};
  if (dos::Identify("/", root).ok() && there == root) return {.fault = Fault::kRoot};
  if (dos::Identify(".", here).ok() && there == here) return {.fault = Fault::kCurrent};
  std::unordered_set<std::string> directories;
  for (const Target& target : targets) {
    if (target.separator) continue;
    const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(target.source);
    const std::string source = tags_.HostPath(in_archive ? in_archive->archive : target.source);
    directories.insert(source.substr(0, source.find_last_of('/') + 1));
  }
  for (const std::string& directory : directories) {
    dos::FileIdentity source;
    if (dos::Identify(directory.empty() ? "." : directory, source).ok() && there == source) {
      return {.fault = Fault::kHoldsTagged};
    }
  }
  return {};
}

// What a copy is made from, opened the same way whatever it is: a tagged file, or a member of an archive
// (a path that runs through the archive's file), read front to back. Closed on every way out.
struct PackagingRun::Source {
  file_services::File file;
  std::unique_ptr<archive_reader::MemberReader> member;
  uint64_t size = 0;

  Source(PackagingRun& run, const std::string& name, std::string_view where) {
    if (const std::optional<tag_store::InArchive> in_archive = run.tags_.SplitArchivePath(name)) {
      error::Result<std::unique_ptr<archive_reader::MemberReader>> opened = run.archives_.OpenMember(
          run.tags_.HostPath(in_archive->archive), in_archive->member, run.member_copy_limit_bytes_);
      if (!opened.ok()) {
        file_services::RuntimeError(
            {"could not read", name, archive_reader::HostErrno(opened.error()), dos::code::kReadFault}, where);
      }
      member = std::move(opened.value());
      size = member->declared_bytes;
      return;
    }
    const error::Result<> s = dos::Open(run.tags_.HostPath(name), dos::Access::kRead, file.handle, size);
    if (!s.ok()) file_services::RuntimeError({"could not open", name, error::HostErrno(s), error::DosCode(s)}, where);
    file.path = name;
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
};

// A file being written into the destination: an atomic file, its hidden name out of the catalogue's listing
// and so out of every pack, renamed onto its final name only once it is whole. Until then the final name
// keeps what it held (a copy of an earlier run, another run's finished file), and every way out (a full
// disk, a signal, Ctrl-Break) removes nothing but the hidden file this run made. It goes by path, so a
// destination renamed or removed meanwhile ends the run.
struct PackagingRun::TargetFile {
  PackagingRun& run;
  platform::AtomicFile atomic;
  file_services::File file;  // the hidden file, for the file services; the atomic file closes it
  std::string final_path;

  TargetFile(PackagingRun& run_, const std::string& path, std::string_view where) : run(run_), final_path(path) {
    if (const error::Result<> s = atomic.Create(path, platform::HiddenName::kPart); !s.ok()) {
      file_services::RuntimeError({"could not create", final_path, error::HostErrno(s), error::DosCode(s)}, where);
    }
    file.handle = atomic.handle();
    file.path = atomic.hidden();
  }
  ~TargetFile() { file.handle = -1; }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  void Finish(std::string_view where) {
    // A file system that keeps no such time (or will not let it be set) only loses the order by time; one
    // that sets the time again on a rename keeps the order all the same, the renames being in pack order.
    dos::SetModifiedTime(file.handle, run.NextStamp());
    file.handle = -1;
    if (const error::Result<> s = atomic.Close(); !s.ok()) {
      file_services::RuntimeError({"could not close", final_path, error::HostErrno(s), error::DosCode(s)}, where);
    }
    if (const error::Result<> s = atomic.PutInPlace(); !s.ok()) {
      file_services::RuntimeError({"could not create", final_path, error::HostErrno(s), error::DosCode(s)}, where);
    }
  }
};

// Whether a member can be copied: there, not encrypted, readable to its end, and no longer than the limit,
// declared or found. It is read through once for that, so a run never stops half-way over one.
Refusal PackagingRun::MemberFault(const std::string& name, const tag_store::InArchive& in_archive) {
  error::Result<std::unique_ptr<archive_reader::MemberReader>> opened =
      archives_.OpenMember(tags_.HostPath(in_archive.archive), in_archive.member, member_copy_limit_bytes_);
  error::Result<size_t> read = opened.ok() ? error::Result<size_t>(1) : opened.error();
  if (opened.ok()) {
    archive_reader::MemberReader& reader = *opened.value();
    // What is not a file would be packed as an empty one: what a link names is not the archive's to give.
    switch (reader.kind) {
      case archive_reader::Kind::kFile: break;
      case archive_reader::Kind::kSymbolicLink: return Named(Fault::kSymbolicLink, name, true);
      case archive_reader::Kind::kDevice: return Named(Fault::kDevice, name, true);
      case archive_reader::Kind::kFifo: return Named(Fault::kFifo, name, true);
      case archive_reader::Kind::kSocket: return Named(Fault::kSocket, name, true);
    }
    if (reader.declared_bytes > member_copy_limit_bytes_) return Named(Fault::kTooLarge, name, true);
    std::vector<uint8_t> block(kCopyChunk);
    while (read.ok() && read.value() > 0) {
      read = reader.ReadSome(block);
      text_console::CheckBreak();
    }
  }
  if (read.ok()) return {};
  const error::Error& e = read.error();
  if (archive_reader::HostRefused(e)) return Named(Fault::kMissing, name, true);
  switch (e.host_errno) {
    case archive_reader::kNotAnArchive:
    case archive_reader::kNoMember: return Named(Fault::kMissing, name, true);
    case archive_reader::kEncrypted: return Named(Fault::kEncrypted, name, true);
    case archive_reader::kTooLarge: return Named(Fault::kTooLarge, name, true);
    case archive_reader::kNoReader: return Named(Fault::kNoModule, e.reason);
    default: return Named(Fault::kUnreadable, name, true);
  }
}

// Whether the source of a copy can be opened now, before anything is written.
Refusal PackagingRun::SourceFault(const std::string& name) {
  if (const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(name)) {
    return MemberFault(name, *in_archive);
  }
  dos::Handle handle = -1;
  const error::Result<> s = dos::Open(tags_.HostPath(name), dos::Access::kRead, handle);
  if (s.ok()) {
    dos::Close(handle);
    return {};
  }
  return Named(error::HostErrno(s) == ENOENT ? Fault::kMissing : Fault::kUnreadable, name);
}

// A link in a downloaded pack must not draw a file from elsewhere (a private one) into the pack the user
// publishes; a link to the target's own file in the destination draws nothing in, as the copy leaves it be.
// The files the user climbed above the start directory for are theirs to take.
Refusal PackagingRun::LinkFault(const std::vector<Target>& targets) {
  std::vector<const Target*> files;
  std::vector<std::string> sources;
  for (const Target& target : targets) {
    if (target.separator) continue;
    files.push_back(&target);
    sources.push_back(target.source);
  }
  const std::vector<tag_store::Location> locations = tags_.LocationsOf(sources);
  for (size_t i = 0; i < files.size(); ++i) {
    if (locations[i] != tag_store::Location::kLinkedOut) continue;
    const Target& target = *files[i];
    const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(target.source);
    dos::FileIdentity from, to;
    if (!in_archive && !ArchiveDestination() && dos::Identify(tags_.HostPath(target.source), from).ok() &&
        dos::Identify(DestinationDirectory() + target.name, to).ok() && from == to) {
      continue;
    }
    return Named(Fault::kLinksOutside, target.source, in_archive.has_value());
  }
  return {};
}

// The directory a tagged file must lie in once it is opened: the start directory, unless the user climbed
// above it for the file, which is then theirs to take from wherever it is.
std::string PackagingRun::TaggedInside(const std::string& name) {
  // By the path's letters alone: resolving its links for every file copied would be most of a copy's work.
  if (tag_store::Above(name)) return {};
  const std::string& start = tags_.StartDirectory();
  return start.empty() ? "." : start;
}

// A copy's name comes from a stranger's archive as often as from the disk: one that is no name of a file
// in the destination is refused, shown as it is; so is a member's holding control bytes, which would reach
// the terminal of whoever lists the published pack.
Refusal PackagingRun::NameFault(const Target& target) {
  const std::string& name = target.name;
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
    return Named(Fault::kNotAName, name);
  }
  if (tags_.SplitArchivePath(target.source) && std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      })) {
    return Named(Fault::kControlByte, name);
  }
  return {};
}

std::string PackagingRun::DestinationDirectory() const {
  if (ArchiveDestination()) {
    const std::string archive = ArchivePath();
    return archive.substr(0, archive.find_last_of('/') + 1);
  }
  std::string path = config_file::ResolveDestination(config_.Config().destination.Text(), config_.ConfigDirectory());
  if (!path.ends_with('/')) path += '/';
  return path;
}

bool PackagingRun::ArchiveDestination() const { return config_file::NamesArchive(config_.Config().destination.Text()); }

std::string PackagingRun::ArchivePath() const {
  return WithoutTrailingSeparators(
      config_file::ResolveDestination(config_.Config().destination.Text(), config_.ConfigDirectory()));
}

std::string PackagingRun::DestinationName() const {
  return ArchiveDestination() ? ArchivePath() : DestinationDirectory();
}

std::vector<TaggedFile> PackagingRun::TaggedFiles() {
  const std::string here = catalogue_.ListingKey();
  std::vector<TaggedFile> files;
  for (catalogue::EntryNumber n = 1; n <= catalogue_.EntryCount(); ++n) {
    if (catalogue_.SectionOfEntry(n) == 0) continue;
    const catalogue::FileEntry entry = catalogue_.ReadEntry(n);
    if (entry.is_file == 0 || entry.section == 0) continue;
    std::string path = catalogue_.TagPath(n, entry);
    std::string name = path.substr(here.size());
    files.push_back({std::move(path), std::move(name), entry.section});
  }
  for (const auto& [path, section] : tags_.All()) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (directory == here) continue;
    files.push_back({path, path.substr(directory.size()), section});
  }
  return files;
}

catalogue::SectionCounts PackagingRun::TaggedElsewhereBySection() const {
  const std::string here = catalogue_.ListingKey();
  catalogue::SectionCounts elsewhere{};
  for (const auto& [path, section] : tags_.All()) {
    const size_t slash = path.find_last_of('/');
    const std::string_view directory =
        slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
    if (directory != here) ++elsewhere[std::min<size_t>(section, elsewhere.size() - 1)];
  }
  return elsewhere;
}

uint64_t PackagingRun::TaggedElsewhere() const {
  const catalogue::SectionCounts elsewhere = TaggedElsewhereBySection();
  return std::accumulate(elsewhere.begin(), elsewhere.end(), uint64_t{0});
}

std::vector<std::string> PackagingRun::HostPathsOf(int section) {
  std::vector<std::string> paths;
  for (const TaggedFile& file : PackOrder(section)) paths.push_back(tags_.HostPath(file.path));
  return paths;
}

std::vector<TaggedFile> PackagingRun::PackOrder(int section) {
  std::array<std::vector<TaggedFile>, kLetters + 1> groups;
  for (TaggedFile& file : TaggedFiles()) {
    if (file.section != section) continue;
    uint8_t initial = static_cast<uint8_t>(file.name[0]);
    if (initial >= 'a' && initial <= 'z') initial = static_cast<uint8_t>(initial - ('a' - 'A'));
    groups[initial >= 'A' && initial <= 'Z' ? size_t(initial - 'A') : kLetters].push_back(std::move(file));
  }
  std::vector<TaggedFile> order;
  for (std::vector<TaggedFile>& group : groups) {
    std::stable_sort(group.begin(), group.end(),
                     [](const TaggedFile& a, const TaggedFile& b) { return a.path < b.path; });
    for (TaggedFile& file : group) order.push_back(std::move(file));
  }
  return order;
}

Refusal TargetClash(const std::vector<Target>& targets, bool folds_case) {
  const std::optional<text::CaseFolder> fold = folds_case ? std::make_optional<text::CaseFolder>() : std::nullopt;
  std::unordered_map<std::string, size_t> first;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Target& later = targets[i];
    const auto [at, inserted] = first.try_emplace(folds_case ? fold->Folded(later.name) : later.name, i);
    if (inserted) continue;
    const Target& earlier = targets[at->second];
    if (earlier.separator && later.separator) continue;
    if (earlier.separator || later.separator) {
      const Target& separator = earlier.separator ? earlier : later;
      return {.fault = Fault::kTitleIsAFileName, .section = separator.section, .name = separator.name};
    }
    if (earlier.name == later.name) {
      return {.fault = Fault::kSameName, .name = earlier.source, .other = later.source};
    }
    return Named(Fault::kDifferOnlyInCase, later.name);
  }
  return {};
}

Refusal PackagingRun::CheckRun(const SectionMarks& marks) {
  if (config_.Config().destination.Length() == 0) return {.fault = Fault::kNoDestination};
  for (int section = 1; section <= 9; ++section) {
    if (!marks[size_t(section)]) continue;
    if (Refusal fault = TitleFault(section)) return fault;
  }
  const std::vector<Target> targets = TargetsOf(marks);
  for (const Target& target : targets) {
    if (target.separator) continue;
    if (Refusal fault = NameFault(target)) return fault;
  }
  if (Refusal clash = TargetClash(targets, false)) return clash;
  for (const Target& target : targets) {
    if (target.separator) continue;
    if (Refusal fault = SourceFault(target.source)) return fault;
  }
  if (Refusal fault = LinkFault(targets)) return fault;

  const std::string destination = DestinationDirectory();
  const bool archive = ArchiveDestination();
  if (Refusal fault = DestinationFault(destination, targets, archive)) return fault;
  bool folds_case = false;
  if (!dos::FoldsCase(destination, folds_case).ok()) {
    return {.fault = archive ? Fault::kFolderNotWritable : Fault::kNotWritable};
  }
  if (folds_case || archive) {
    if (Refusal clash = TargetClash(archive ? AsRead(targets) : targets, true)) return clash;
  }
  if (archive) {
    if (const error::Result<> ready = zip_.Ready(); !ready.ok()) {
      return {.fault = Fault::kNoModule, .name = ready.error().reason};
    }
    uint8_t attributes = 0;
    if (dos::GetAttributes(ArchivePath(), attributes).ok() && (attributes & dos::attribute::kDirectory) != 0) {
      return {.fault = Fault::kArchiveIsADirectory};
    }
    return ArchiveNameFault(targets);
  }
  if (Refusal fault = LengthFault(targets, dos::LongestName(destination))) return fault;
  if (Refusal fault = RefusedNameFault(destination, targets)) return fault;
  for (const Target& target : targets) {
    uint8_t attributes = 0;
    if (dos::GetAttributes(destination + target.name, attributes).ok() &&
        (attributes & dos::attribute::kDirectory) != 0) {
      return Named(Fault::kDirectoryNamed, target.name);
    }
  }
  return {};
}

uint64_t PackagingRun::CountReplaced(const SectionMarks& marks) {
  if (ArchiveDestination()) {
    uint8_t attributes = 0;
    return dos::GetAttributes(ArchivePath(), attributes).ok() && (attributes & dos::attribute::kDirectory) == 0;
  }
  const std::string destination = DestinationDirectory();
  std::unordered_set<std::string> counted;
  for (const Target& target : TargetsOf(marks)) {
    if (counted.contains(target.name)) continue;
    const std::string path = destination + target.name;
    uint8_t attributes = 0;
    if (!dos::GetAttributes(path, attributes).ok() || (attributes & dos::attribute::kDirectory) != 0) continue;
    dos::FileIdentity from, to;
    if (!target.separator && dos::Identify(tags_.HostPath(target.source), from).ok() && dos::Identify(path, to).ok() &&
        from == to) {
      continue;
    }
    counted.insert(target.name);
  }
  return counted.size();
}

void PackagingRun::ResetWritten() {
  files_written_ = 0;
  separators_written_.clear();
}

void PackagingRun::RemoveLeftovers() {
  file_services::File destination;
  if (dos::OpenDirectory(DestinationDirectory(), destination.handle).ok()) {
    platform::EraseLeftoverParts(destination.handle);
  }
}

Refusal ArchiveHold::Take(const PackagingRun& run) {
  Release();
  if (!run.ArchiveDestination()) return {};
  const std::string path = HoldPath(run.ArchivePath());
  // Once more after a killed run's lock file is out of the way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    dos::Handle handle = -1;
    const error::Result<> s = dos::CreateNew(path, handle);
    if (error::HostErrno(s) == EEXIST && HoldFreed(path)) continue;
    if (error::HostErrno(s) == EEXIST) break;
    if (!s.ok()) return {.fault = Fault::kFolderNotWritable};
    // Locked before the number is in it, so that no other run takes it for a leftover. Where the file
    // system has no locks, the file's being there alone keeps other runs off.
    dos::Lock(handle);
    WriteHolder(handle);
    dos::Identify(handle, identity_);
    handle_ = handle;
    path_ = path;
    return {};
  }
  return {.fault = Fault::kAnotherRun};
}

void ArchiveHold::Release() {
  if (handle_ < 0) return;
  // Removed under the lock, and only while the name is still this file.
  dos::FileIdentity there;
  if (dos::Identify(path_, there).ok() && there == identity_) dos::Erase(path_);
  dos::Close(std::exchange(handle_, -1));
}

void PackagingRun::WriteSeparator(int section) {
  constexpr std::string_view kWhere = "WriteSeparator";
  const std::string title = Title(section);
  TargetFile target(*this, DestinationDirectory() + title, kWhere);
  file_services::WriteLine(target.file, title, kWhere);
  target.Finish(kWhere);
  if (std::find(separators_written_.begin(), separators_written_.end(), title) == separators_written_.end()) {
    separators_written_.push_back(title);
  }
  LetDisplayIn();
}

void PackagingRun::PackageSection(int section) {
  for (const TaggedFile& file : PackOrder(section)) CopyToDestination(file.path, file.name);
}

void PackagingRun::CopyToDestination(const std::string& source_path, const std::string& name) {
  constexpr std::string_view kWhere = "CopyToDestination";
  const std::string path = DestinationDirectory() + name;
  Source source(*this, source_path, kWhere);
  dos::FileIdentity from, to;
  if (!source.member && dos::Identify(source.file.handle, from).ok() && dos::Identify(path, to).ok() && from == to) {
    return;
  }
  // The file that was opened is judged, not the name checked before the run: a link may have been put there since.
  if (const std::string inside = source.member ? std::string() : TaggedInside(source_path);
      !inside.empty() && !dos::LiesInside(source.file.handle, inside)) {
    file_services::RuntimeError(
        {"tagged file", source_path + std::string(zip_pack::kLinksOut), 0, dos::code::kAccessDenied}, kWhere);
  }

  TargetFile target(*this, path, kWhere);
  if (source.member) {
    std::vector<uint8_t> block(kCopyChunk);
    for (;;) {
      const error::Result<size_t> done = source.member->ReadSome(block);
      if (!done.ok()) {
        file_services::RuntimeError(
            {"could not read", source_path, archive_reader::HostErrno(done.error()), dos::code::kReadFault}, kWhere);
      }
      if (done.value() == 0) break;
      file_services::BlockWrite(target.file, std::span(block).first(done.value()), kWhere);
      text_console::CheckBreak();
      LetDisplayIn();
    }
  } else {
    // One byte past the size the source had when it was opened tells one that has grown since.
    uint64_t copied = 0;
    for (uint64_t left = source.size + 1; left > 0;) {
      size_t done = 0;
      const error::Result<> s =
          dos::CopyRange(source.file.handle, target.file.handle, size_t(std::min(left, kCopyChunk)), done);
      if (dos::Failed(s))
        file_services::RuntimeError({"could not copy to", std::string(path), error::HostErrno(s), error::DosCode(s)},
                                    kWhere);
      if (error::HostErrno(s) != 0) {
        file_services::RuntimeError(
            {"disk write error, could not write all of", path, error::HostErrno(s), file_services::kShortWrite},
            kWhere);
      }
      if (done == 0) break;
      left -= done;
      copied += done;
      text_console::CheckBreak();
      LetDisplayIn();
    }
    if (copied != source.size) {
      file_services::RuntimeError({std::string(file_services::kSizeChanged), source_path, 0, file_services::kShortRead},
                                  kWhere);
    }
    file_services::CloseFile(source.file, kWhere);
  }
  target.Finish(kWhere);
  ++files_written_;
  LetDisplayIn();
}

DizCheck PackagingRun::CheckDiz(const SectionMarks& marks) {
  for (const Target& target : TargetsOf(marks)) {
    if (target.separator || !pack_check::IsDizName(target.name)) continue;
    std::string bytes(kDizReadMax, '\0');
    size_t done = 0;
    if (const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(target.source)) {
      if (const error::Result<archive_reader::FirstBytes> first =
              archives_.ReadFirst(tags_.HostPath(in_archive->archive), in_archive->member, kDizReadMax);
          first.ok()) {
        std::copy(first.value().bytes.begin(), first.value().bytes.end(), bytes.begin());
        done = first.value().bytes.size();
      }
    } else if (dos::Handle handle = -1; dos::Open(tags_.HostPath(target.source), dos::Access::kRead, handle).ok()) {
      dos::Read(handle, bytes.data(), bytes.size(), done);
      dos::Close(handle);
    }
    bytes.resize(done);
    return {true, target.name, FirstDizFault(bytes)};
  }
  return {};
}

std::string PackagingRun::StartDirectoryName() const {
  std::error_code error;
  const std::string start = tags_.StartDirectory().empty() ? std::filesystem::current_path(error).string()
                                                           : WithoutTrailingSeparators(tags_.StartDirectory());
  return start.substr(start.find_last_of('/') + 1);
}

std::vector<pack_check::Subject> PackagingRun::CheckSubjects(const SectionMarks& marks) {
  std::vector<pack_check::Subject> subjects;
  for (const Target& target : TargetsOf(marks)) {
    if (target.separator) continue;
    pack_check::Subject subject{target.source, target.name, tags_.HostPath(target.source)};
    if (const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(target.source)) {
      subject.host_path = tags_.HostPath(in_archive->archive);
      subject.member = in_archive->member;
    }
    subject.tagged = true;
    subject.outside = tags_.LocationOf(target.source) != tag_store::Location::kInside;
    subjects.push_back(std::move(subject));
  }
  return subjects;
}

error::Result<> PackagingRun::TagMadeFile(const std::string& name, int section) {
  const error::Result<> saved = tags_.Set(name, static_cast<uint8_t>(section));
  if (catalogue_.ListingKey().empty()) catalogue_.ScanDirectory();
  return saved;
}

void PackagingRun::WriteArchive(const SectionMarks& marks,
                                const std::function<void(const Target&, bool written)>& progress) {
  constexpr std::string_view kWhere = "WriteArchive";
  std::vector<Target> targets;
  std::vector<zip_pack::Entry> entries;
  std::unordered_set<std::string> titles;
  for (Target& target : TargetsOf(marks)) {
    if (target.separator && !titles.insert(target.name).second) continue;
    zip_pack::Entry entry;
    entry.name = target.name;
    if (target.separator) {
      entry.bytes = target.name + "\r\n";
    } else if (const std::optional<tag_store::InArchive> in_archive = tags_.SplitArchivePath(target.source)) {
      entry.source = tags_.HostPath(in_archive->archive);
      entry.source_name = target.source;
      entry.member = in_archive->member;
      entry.member_limit_bytes = member_copy_limit_bytes_;
    } else {
      entry.source = tags_.HostPath(target.source);
      entry.source_name = target.source;
      entry.inside = TaggedInside(target.source);
    }
    entry.time_ns = NextStamp();
    entries.push_back(std::move(entry));
    targets.push_back(std::move(target));
  }
  const std::string path = ArchivePath();
  TargetFile archive(*this, path, kWhere);
  zip_pack::Hooks hooks;
  hooks.entry_begins = [&](size_t i) { progress(targets[i], false); };
  hooks.entry_done = [&](size_t i) {
    if (targets[i].separator) {
      separators_written_.push_back(targets[i].name);
    } else {
      ++files_written_;
    }
    progress(targets[i], true);
  };
  hooks.between_blocks = [this] {
    text_console::CheckBreak();
    LetDisplayIn();
  };
  zip_.Write(archive.file.handle, path, entries, hooks, kWhere, archives_);
  archive.Finish(kWhere);
}

}  // namespace packaging_run
