// vtreplay: the screen a terminal shows once it has read a captured output stream (PtySession::Output()
// saved to a file), for diagnosing a failed end-to-end run without running the program again.
//
//   vtreplay [--size COLUMNSxROWS] [--styles] [--scrollback] FILE|-
//
// Prints the scrollback if asked, then the screen the stream ended on (main or alternate) with the cursor,
// then, with --styles, a letter per cell naming its colours and attributes, and their legend.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "e2e/harness/terminal.hpp"

namespace {

constexpr std::string_view kUsage = "usage: vtreplay [--size COLUMNSxROWS] [--styles] [--scrollback] FILE|-\n";

bool ParseSize(std::string_view text, int& columns, int& rows) {
  char extra = 0;
  return std::sscanf(std::string(text).c_str(), "%dx%d%c", &columns, &rows, &extra) == 2 && columns > 0 && rows > 0 &&
         columns <= 1000 && rows <= 1000;
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 80, rows = 25;
  bool styles = false, scrollback = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--styles") {
      styles = true;
    } else if (arg == "--scrollback") {
      scrollback = true;
    } else if (arg == "--size" && i + 1 < argc && ParseSize(argv[i + 1], columns, rows)) {
      ++i;
    } else if (path.empty() && (arg == "-" || !arg.starts_with("-"))) {
      path = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  std::string bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::cerr << "vtreplay: cannot open " << path << '\n';
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  e2e::Terminal terminal(columns, rows);
  terminal.Feed(bytes);
  if (scrollback) {
    std::cout << "scrollback, " << terminal.Scrollback().size() << " lines\n";
    for (const std::string& line : terminal.Scrollback()) std::cout << "   |" << line << '\n';
  }
  std::cout << terminal.Dump();
  if (styles) std::cout << terminal.StyleMap();
  return 0;
}
