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
  std::string output;                  // ".bin" or ".png" in any letter case
  std::optional<std::string> columns;  // the picture's width, 80 to 999; the format's own when absent
  // PNG output only:
  std::optional<std::string> font_width;  // "8" or "9"; the picture's own character clock when absent
  std::optional<std::string> scale;       // a whole factor, 1 to 8
  bool aspect = false;                    // rows stretched as a 4:3 screen shows them
  bool sauce = false;      // the file's SAUCE record decides what the options above leave open
  bool sauce_out = false;  // BIN output only: a BinaryText SAUCE record after the cells
};

// Renders and writes the output; returns the exit code. A failure is one line on stderr, and no output file
// is left behind (one already there stays as it was).
int RunRender(const Request& request);

}  // namespace render
