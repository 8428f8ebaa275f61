#pragma once
// The run's own directory for its scratch files (the catalogue, the screen stash): private (mode 0700),
// made fresh for every run, reached by absolute path whatever directory the browser shows.
#include <string>
#include <string_view>

namespace platform::scratch_dir {

// Makes the directory under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and locks it until Remove. The
// directories there that killed runs of this user left are removed then: those no lock is held on, by
// dos::LockLeftover's rule, and that a run made (its mark is inside). Returns the host's errno, 0 on success.
int Create();

bool Exists();
const std::string& Path();

// The absolute path of a scratch file; the name is remembered so that Remove can take the file away.
std::string PathOf(std::string_view name);

// Removes the scratch files and the directory. Safe to call when there is none.
void Remove();

// The same with async-signal-safe calls only, for a crash handler.
void RemoveFromSignalHandler();

}  // namespace platform::scratch_dir
