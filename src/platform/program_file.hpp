#pragma once
// The executable this process runs, so that listings can leave the program itself out.
#include <cstdint>
#include <string>

namespace platform::program_file {

// True when `path` is the running executable: the same file, whatever name or link leads to it. `size`
// is the size a listing reported for the path; only a file of the executable's size is looked at closer.
bool IsProgramFile(const std::string& path, uint64_t size);

}  // namespace platform::program_file
