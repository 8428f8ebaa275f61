#pragma once
// What the targets that reach past pure code share: the headless machine the console writes to, and a
// directory of their own for the files they read.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace fuzz_support {

// Installs a machine with a headless display and starts the console on it, once per process; later calls
// drop what the display noted for the inputs before.
void EnsureMachine();

// An empty directory of this process's own under the system's temporary directory, removed at exit.
const std::filesystem::path& ScratchDirectory();

// Replaces the file at `path` with exactly `bytes`.
void WriteWhole(const std::filesystem::path& path, std::span<const uint8_t> bytes);
std::string ReadWhole(const std::filesystem::path& path);

}  // namespace fuzz_support
