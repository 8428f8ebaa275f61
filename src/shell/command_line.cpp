#include "shell/command_line.hpp"

#include <string_view>

namespace command_line {

Options Parse(int argc, const char* const* argv) {
  Options options;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || !arg.starts_with("--")) {
      options.rest.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (options.error.empty()) {
      options.error = "veldrix: unrecognized option '" + std::string(arg) + "'\nTry 'veldrix --help' for more information.\n";
    }
  }
  return options;
}

std::string HelpText() {
  return "Usage: veldrix [OPTION]... [DIRECTORY | /NOVIEWER]\n"
         "Browse, view, tag and package the art files of an art pack.\n"
         "\n"
         "Starts in DIRECTORY, or in the current directory. /NOVIEWER (or /noviewer) switches the\n"
         "viewer and its memory off.\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Environment:\n"
         "  VELDRIX_XMS_KB  extended memory for the viewer, in KB (default 65536)\n";
}

std::string VersionText() { return "veldrix " VELDRIX_VERSION "\n"; }

}  // namespace command_line
