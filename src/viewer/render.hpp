#pragma once
// Rendering from the command line: a picture goes through the viewer's own renderers into the view buffer on
// a machine without a screen, and its cells are written to a file. No terminal is needed.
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
