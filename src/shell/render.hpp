#pragma once
// Rendering from the command line: a file goes through the loader the viewer would use, and the whole
// picture's cells are written to a file. No machine and no terminal are needed.
#include <optional>
#include <string>

namespace render {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Request {
  std::string file;
  std::string output;                  // ".bin" in any letter case
  std::optional<std::string> columns;  // a BIN picture's width, 80 to 999; 80 when absent
};

// Renders and writes the output; returns the exit code. A failure is one line on stderr, and no output file
// is left behind (one already there stays as it was).
int RunRender(const Request& request);

}  // namespace render
