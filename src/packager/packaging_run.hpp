#pragma once
// The packaging run's file work. For each marked section, in section order, a separator file named by the
// section's title, then the section's files copied from the current directory, each under its own name,
// into the destination directory: created in exactly that order, so the order of creation is the pack. A
// tagged member of an archive is copied out of it the same way, under its last component.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "pack_check/pack_check.hpp"
#include "packager/zip_pack.hpp"
#include "platform/dos.hpp"

namespace packaging_run {

// The most a message of the run may hold: the width of the packager's status and packaging lines.
inline constexpr size_t kMessageMax = 54;

// The most bytes a member of an archive is copied with: a longer one, declared or found, is refused before
// the run writes anything, and no more of it is ever decompressed.
inline constexpr uint64_t kMemberCopyLimitBytes = uint64_t{1} << 30;

// Sections 1 to 9 to package; index 0, the untagged section, is never packaged.
using SectionMarks = std::array<bool, 10>;

// A tagged file: its path relative to the start directory (through an archive for a member) and its name.
struct TaggedFile {
  std::string path;
  std::string name;
  int section = 0;
};

// One file a run writes into the destination, in pack order; `source` is a copy's path relative to the start
// directory.
struct Target {
  Target(std::string name_, int section_, bool separator_, std::string source_ = {})
      : name(std::move(name_)), section(section_), separator(separator_), source(std::move(source_)) {}

  std::string name;
  int section = 0;
  bool separator = false;
  std::string source;
};

// What keeps a run from starting, found by its checks before anything is written; the packager screen
// says it on its status line.
enum class Fault : uint8_t {
  kNone,
  kNoDestination,
  kNoTitle,           // of `section`
  kTitleNotAName,     // of `section`
  kTitleHidden,       // of `section`: it begins with "."
  kTitleIsAFileName,  // `section`'s title, `name`, is also a copy's name
  kNotAName,          // a copy's `name` is no file name
  kControlByte,       // in a member's `name`
  kSameName,          // two sources, `name` and `other`, copied to one name
  kDifferOnlyInCase,  // `name`, the later of two
  kMissing,           // the source `name`, a `member` of an archive or a tagged file
  kUnreadable,
  kSymbolicLink,
  kDevice,
  kFifo,
  kSocket,
  kEncrypted,
  kTooLarge,
  kLinksOutside,
  kFolderMissing,  // the archive's folder, never made
  kCannotMakeDestination,
  kFolderNotADirectory,
  kNotADirectory,
  kUnreachable,
  kRoot,
  kCurrent,
  kHoldsTagged,
  kFolderNotWritable,
  kNotWritable,
  kArchiveIsADirectory,
  kBackslash,       // in `name`
  kNameTooLong,     // `name`
  kNameRefused,     // `name`, by the destination's file system
  kDirectoryNamed,  // the destination holds a directory of `name`
  kAnotherRun,      // holds the destination archive
  kNoModule,        // the module that reads or writes archives cannot be loaded: `name` says why
};

struct Refusal {
  Fault fault = Fault::kNone;
  int section = 0;
  bool member = false;
  std::string name{};
  std::string other{};
  explicit operator bool() const { return fault != Fault::kNone; }
};

// What is wrong with the targets of a run, or nothing: two of them that would be one file at a
// destination that does or does not take letter case into account. A separator of a title already
// written earlier is not wrong: it replaces the earlier one.
Refusal TargetClash(const std::vector<Target>& targets, bool folds_case);

// FILE_ID.DIZ's limits, the pack check's rule.
using pack_check::DizBreak;
using pack_check::DizFault;
using pack_check::FirstDizFault;
using pack_check::kDizColumns;
using pack_check::kDizLines;
struct DizCheck {
  bool present = false;  // the pack holds a tagged file named FILE_ID.DIZ, in any letter case
  std::string name;      // as it is tagged
  DizFault fault;
};

// What a run has written since ResetWritten: the copies made, and the separators, one per title.
struct Written {
  uint64_t files = 0;
  uint64_t separators = 0;
};

// A run's hold on the name of the destination archive, so that two runs never write one archive: a lock file
// beside it, hidden, locked while it is held, with the holder's process number in it so that a killed run's
// is known for a leftover and removed by the next run that takes the hold. Released, the file is removed.
class PackagingRun;
class ArchiveHold {
 public:
  ArchiveHold() = default;
  ~ArchiveHold() { Release(); }
  ArchiveHold(const ArchiveHold&) = delete;
  ArchiveHold& operator=(const ArchiveHold&) = delete;

  // Takes the hold for a run into an archive, after its checks; nothing for a run into a directory. Returns
  // what keeps the run from it (another run holds it, or the folder cannot be written), or nothing.
  Refusal Take(const PackagingRun& run);
  void Release();

 private:
  platform::dos::Handle handle_ = -1;
  std::string path_;
  platform::dos::FileIdentity identity_;
};

// A packaging run over the configuration, the tags and the catalogue of the program, with what it has
// written and the order of its files' times.
class PackagingRun {
 public:
  // Archives are read through `archives` and written through `zip`.
  PackagingRun(const config_file::ConfigFile& config, tag_store::TagStore& tags, catalogue::Catalogue& catalogue,
               archive_reader::Reader& archives, zip_pack::Writer& zip)
      : config_(config), tags_(tags), catalogue_(catalogue), archives_(archives), zip_(zip) {}
  PackagingRun(const PackagingRun&) = delete;
  PackagingRun& operator=(const PackagingRun&) = delete;

  // Another limit, for a run that wants a small one (1 GiB is a slow thing to make).
  void SetMemberCopyLimit(uint64_t bytes) { member_copy_limit_bytes_ = bytes; }

  // Where a path relative to the start directory lies on the host.
  std::string HostPath(const std::string& path) const { return tags_.HostPath(path); }
  // The start directory's own name, as a pack is called after it.
  std::string StartDirectoryName() const;

  // The destination as a host path ending in "/": the record's text, with "~/" and a relative path taken
  // as the configuration file says (from the start directory); for an archive, its folder.
  std::string DestinationDirectory() const;

  // Whether the destination names a ZIP archive, which the run writes whole in place of files in a directory.
  bool ArchiveDestination() const;
  // The archive's host path, without the trailing "/".
  std::string ArchivePath() const;
  // Where a run writes, as its summary names it: the archive, or the directory.
  std::string DestinationName() const;

  // Every file tagged during the run: the current directory's from its catalogue, every other directory's
  // from the tag store.
  std::vector<TaggedFile> TaggedFiles();
  // How many of them lie outside the current directory, in all and by section.
  uint64_t TaggedElsewhere() const;
  catalogue::SectionCounts TaggedElsewhereBySection() const;

  // A section's files in pack order: the names beginning with a letter grouped by it from A to Z (either
  // case), then every other name; each group in the byte order of the paths, so one directory's files keep
  // catalogue order.
  std::vector<TaggedFile> PackOrder(int section);

  // Where the section's files lie on the host, in pack order (a member's path going on through its archive's).
  std::vector<std::string> HostPathsOf(int section);

  // Everything that must hold before the first file of a run is written, for the marked sections: a destination that is
  // set, is not the root, the current directory or a tagged file's directory, exists (it is made, one level, when
  // missing) and can be written; titles that are plain file names; copies' names that are file names (a member's may be
  // ".." or empty) without control bytes; targets' names that the destination takes (in length, and in the characters
  // its file system gives files); targets that are all different files; sources that are all there and can be read (a
  // member read through, within the copy limit, and a file's bytes: not a symbolic link, a device or a FIFO). Returns
  // what is wrong, naming the first such file, or nothing. For an archive the
  // same holds of its folder, except that a missing folder is refused, never made; the archive's name must not be a
  // directory, and its entries' names must differ as readers take them (a name without the UTF-8 flag as code page 437)
  // in more than letter case (a pack is unpacked on systems that ignore it), hold no backslash, which readers take for
  // a separator, and fit the headers' length field.
  Refusal CheckRun(const SectionMarks& marks);

  // How many of the marked sections' targets the destination already holds as files, all of which a run would
  // replace: a title that two sections share counts once, and a target that is its own source (a link into
  // the destination), which a run leaves alone, not at all; for an archive, 1 when a file of its name is
  // there. Called once the run's checks have passed.
  uint64_t CountReplaced(const SectionMarks& marks);

  DizCheck CheckDiz(const SectionMarks& marks);

  // The marked sections' files as the pack check takes them: named by their paths from the start directory,
  // judged by the names they get in the pack.
  std::vector<pack_check::Subject> CheckSubjects(const SectionMarks& marks);
  // The reader the run reads archives through, for the check of what it would pack.
  archive_reader::Reader& Archives() { return archives_; }
  // The start directory's file `name`, just made there, tagged into `section`; the catalogue lists it when it
  // lists the start directory. The tag's save, as TagStore::Set returns it.
  error::Result<> TagMadeFile(const std::string& name, int section);

  void ResetWritten();
  Written WrittenSinceReset() const { return {files_written_, separators_written_.size()}; }

  // Removes from the destination the hidden files of earlier runs that ended before they could finish them
  // (killed, or the machine gone): only those that no one holds a lock on, and not one that a live process of
  // its number made within the last minute, which may not be locked yet. Called at the start of a run, once its
  // checks have passed and before it asks anything, so that no answer keeps a leftover.
  void RemoveLeftovers();

  // The section's separator: its title, then carriage return and line feed, in a file of that name.
  void WriteSeparator(int section);
  // Every file tagged with the section, in pack order.
  void PackageSection(int section);
  // A tagged file (its path relative to the start directory), byte for byte, into the destination under its name. A
  // target that is the source itself (a link into the destination) is left alone. Each file (a separator too) is
  // written under a hidden name and put in place whole, so an incomplete copy never shows under its name: a full disk
  // removes it and ends the program with the runtime error 101, a source whose size is not the one it had when opened
  // (it grew or shrank meanwhile) with the runtime error 100; so does any other way out, and the file of that name from
  // before, if any, stays as it was.
  void CopyToDestination(const std::string& source, const std::string& name);

  // The marked sections' targets as the entries of one ZIP archive at ArchivePath(), in pack order (a title
  // that two sections share gives one entry), each with a later time of the run than the one before it. The
  // archive is written under a hidden name beside its own, as each file of a directory pack is, and put in
  // place only when whole: any way out before (a full disk, a source gone or changed in size while it is
  // read, a signal) leaves neither the hidden file nor a part of an archive, and the archive of that name
  // from before, if any, as it was. `progress` is told of each target as its entry begins (written false)
  // and once it is written (true).
  void WriteArchive(const SectionMarks& marks, const std::function<void(const Target&, bool written)>& progress);

 private:
  struct Source;
  struct TargetFile;

  std::string Title(int section) const;
  Refusal TitleFault(int section) const;
  std::vector<Target> TargetsOf(const SectionMarks& marks);
  Refusal DestinationFault(const std::string& destination, const std::vector<Target>& targets, bool archive);
  Refusal MemberFault(const std::string& name, const tag_store::InArchive& in_archive);
  Refusal SourceFault(const std::string& name);
  Refusal LinkFault(const std::vector<Target>& targets);
  std::string TaggedInside(const std::string& name);
  Refusal NameFault(const Target& target);
  void LetDisplayIn();
  int64_t NextStamp();

  const config_file::ConfigFile& config_;
  tag_store::TagStore& tags_;
  catalogue::Catalogue& catalogue_;
  archive_reader::Reader& archives_;
  zip_pack::Writer& zip_;
  std::chrono::steady_clock::time_point display_seen_{};
  int64_t last_stamp_ns_ = 0;
  uint64_t files_written_ = 0;
  std::vector<std::string> separators_written_;
  uint64_t member_copy_limit_bytes_ = kMemberCopyLimitBytes;
};

}  // namespace packaging_run
