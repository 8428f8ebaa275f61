#pragma once
// Files for the kitty graphics protocol's temporary-file transmission (t=t): a terminal on this machine reads
// the pixels from the file and deletes it, so only the file's name crosses the terminal's input.
#include <cstdint>
#include <span>
#include <string>

namespace display::terminal {

// Writes `bytes` to a new file of our own (created exclusively) in a temporary directory the terminal knows
// (/dev/shm, else $TMPDIR, else /tmp), named as the protocol asks for files it may delete. Returns its path,
// or "" when none could be written.
std::string WriteGraphicsFile(std::span<const uint8_t> bytes);

}  // namespace display::terminal
