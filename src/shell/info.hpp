#pragma once
// --info: the SAUCE records of files, printed without a screen, as key: value lines or one JSON object a line.
// SAUCE text is code page 437 and is printed as UTF-8.
#include <string>
#include <vector>

namespace info {

// Prints each file's record on standard output; returns 0 when every file could be read, 1 otherwise (each
// failure a line on standard error).
int RunInfo(const std::vector<std::string>& files, bool json);

}  // namespace info
