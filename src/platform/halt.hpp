#pragma once
// The end of the program from anywhere inside it. Thrown, so that the way out runs every cleanup on the
// way (the scratch directory, the display) before the final text is printed and the exit code returned.
#include <string>

namespace platform {

struct ProgramEnd {
  int exit_code = 0;
  std::string text;  // printed once the display has been given back
};

[[noreturn]] inline void Halt(int exit_code, std::string text = {}) { throw ProgramEnd{exit_code, std::move(text)}; }

}  // namespace platform
