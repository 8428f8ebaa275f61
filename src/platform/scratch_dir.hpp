#pragma once
// The run's own directory for its scratch files (the catalogue, the screen stash): private (mode 0700),
// made fresh for every run, reached by absolute path whatever directory the browser shows.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scratch_dir {

class ScratchDir {
 public:
  ScratchDir() = default;
  // Removes the scratch files and the directory, however the run ends.
  ~ScratchDir() { Remove(); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Makes the directory under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and locks it until Remove. The
  // directories there that killed runs of this user left are removed then: those no lock is held on, by
  // dos::LockLeftover's rule, and that a run made (its mark is inside). Returns the host's errno, 0 on success.
  int Create();

  // The absolute path of a scratch file; the name is remembered so that Remove can take the file away.
  std::string PathOf(std::string_view name);

  // Removes the scratch files and the directory. Safe to call when there is none.
  void Remove();

 private:
  static constexpr size_t kMaxFiles = 8;

  void Unlink() const;

  std::string directory_;
  // Open and locked for the whole run: a later run that can lock the directory knows this one is over. A
  // dos::Handle, whose header the displays' window code cannot include beside X11's.
  int lock_handle_ = -1;
  std::vector<std::string> files_;
  // The same paths as fixed C strings, so that a signal handler can unlink them without allocating.
  std::array<const char*, kMaxFiles> file_paths_{};
  const char* directory_path_ = nullptr;

  friend void RemoveFromSignalHandler();
};

// Removes the directory made last, as Remove does, with async-signal-safe calls only, for a crash handler.
void RemoveFromSignalHandler();

}  // namespace platform::scratch_dir
