#pragma once
// A whole collection drawn as PNG pictures in one command: every art file under the paths given, each into
// the output directory at its own place, by a pool of worker threads, with the progress on standard error.
#include <optional>
#include <string>
#include <vector>

namespace collection {

struct Request {
  std::vector<std::string> paths;  // files and directories, in the order given
  std::string output_dir;
  std::optional<std::string> columns;  // as for one file
  std::optional<std::string> font_width;
  std::optional<std::string> scale;
  bool aspect = false;
  bool sauce = false;               // each file's SAUCE record honoured
  bool sauce_out = false;           // refused: it goes with one .bin output
  std::optional<std::string> jobs;  // files drawn at once, 1 to 1024; one a core when absent
  std::optional<std::string> font;  // as for one file
};

// A render is of a collection when it has several paths, a directory, or an output that names a directory
// (one there, or a name ending in "/") and not a .png file; an output named .bin is always of one file.
bool IsCollection(const std::vector<std::string>& paths, const std::string& output);

// Draws every art file and returns the exit code: 0 when each one was drawn, 1 when any failed (each is said
// on a line of its own and the others go on), 2 for a wrong option, and a signal's code when one stopped it.
int RunCollection(const Request& request);

}  // namespace collection
