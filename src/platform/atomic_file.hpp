#pragma once
// A file that takes its name whole or not at all: written under a hidden name beside its target, locked
// for as long as it is there, and renamed onto the target only once it is finished. Every other way out
// (a failed write, a runtime error, a signal taken as one, an exception) removes the hidden file and leaves
// the target as it was. Whatever a killed run leaves is swept by a later run, by dos::EraseLeftover's rule.
//
// This is the one place a finished file is renamed into place.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace platform {

// How the hidden file beside a target is named, and so which leftovers a sweep takes.
enum class HiddenName {
  // PartName, for the many files a run writes into one folder: a dot keeps it out of listings, this
  // process's number out of every other run's way and tells whose a leftover is.
  kPart,
  // ".NAME.N", N from 1 to kBesideNames: for one file that runs replace in turn. A name no one gives a file
  // of their own, so that a leftover can be removed without taking, say, a copy the user kept as NAME.1.
  kBeside,
};

inline constexpr std::string_view kPartPrefix = ".veldrix-";
std::string PartName(int pid, uint64_t n);
inline constexpr int kBesideNames = 100;

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the hidden file unless it has been put in place.
  ~AtomicFile();

  // A new hidden file beside the file at `path`, for reading and writing. Everything is done by path, so
  // once the directory has been renamed or removed the rename fails; the hidden file is removed where it
  // went all the same.
  error::Result<> Create(const std::string& path, HiddenName naming);
  // A new hidden file (a PartName) beside `name` in the open `directory`, which stays open until this is
  // done with; the rename is in that directory wherever it has gone.
  error::Result<> CreateIn(dos::Handle directory, const std::string& name);

  dos::Handle handle() const { return handle_; }
  // The hidden file's path, or its name in the directory given to CreateIn.
  const std::string& hidden() const { return hidden_; }

  // Every byte, or the write fault (a full disk is not the success a short dos::Write is).
  error::Result<> Write(std::span<const uint8_t> bytes);
  // The close is where a network file system reports a write it could not make, so it comes before the
  // rename; a second handle keeps the lock until the file has its name or is gone.
  error::Result<> Close();
  // Renames the closed file onto its target, which is replaced whole, a link at that name not followed.
  error::Result<> PutInPlace();
  // Close, then PutInPlace: the failure of the first that fails.
  error::Result<> Finish();

 private:
  error::Result<> OpenNew();
  // The first PartName of this process not taken in `folder` (a path ending in "/", or nothing).
  error::Result<> OpenPart(const std::string& folder);
  // Locks what was opened, or forgets the name when nothing was.
  error::Result<> Opened(const error::Result<>& s);
  void Remove();

  dos::Handle directory_ = -1;
  std::string hidden_;
  std::string target_;
  dos::Handle handle_ = -1;
  dos::FileIdentity identity_;
};

// Erases what killed runs left under PartName in the open `directory`.
void EraseLeftoverParts(dos::Handle directory);
// Erases what killed runs left beside `path` under its kBeside names: never one a live run is writing.
void EraseLeftoversBeside(const std::string& path);

}  // namespace platform
