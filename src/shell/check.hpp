#pragma once
// --check: the packs in directories checked before release, without a screen: one line a finding on standard
// output, as words or one JSON object a line.
#include <string>
#include <vector>

namespace check {

// Checks each directory as a pack (the current directory when none is given) and prints every finding;
// returns 0 when none is an error (a note is not), 1 when one is or a directory cannot be read (said on
// standard error).
int RunCheck(const std::vector<std::string>& directories, bool json);

}  // namespace check
