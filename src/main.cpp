#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/machine.hpp"
#include "shell/command_line.hpp"
#include "shell/program.hpp"

int main(int argc, char** argv) {
  const command_line::Options options = command_line::Parse(argc, argv);
  if (!options.error.empty()) {
    std::fputs(options.error.c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(command_line::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(command_line::VersionText().c_str(), stdout);
    return 0;
  }
  std::fputs("veldrix: no display for this machine yet\n", stderr);
  return 1;
}
