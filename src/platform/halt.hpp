#pragma once
// The end of the program from anywhere inside it. Thrown, so that the way out runs every cleanup on the
// way (the scratch directory, the display) before the final text is printed and the exit code returned.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/error.hpp"

namespace platform {

struct ProgramEnd {
  int exit_code = 0;
  std::optional<error::Error> failure{};  // the runtime error that ended the program, if one did
  std::string where{};                    // the routine it happened in, if one of the program's own

  // Printed once the display has been given back: the runtime error end of a routine, or a line on standard
  // error for a failure no routine of the program's own ended on.
  std::string Text() const {
    if (!failure) return {};
    return where.empty() ? error::StandardError(*failure) : error::RuntimeEnd(*failure, where);
  }
};

[[noreturn]] inline void Halt(int exit_code) { throw ProgramEnd{exit_code}; }
// A failure told on standard error.
[[noreturn]] inline void Halt(int exit_code, error::Error failure) { throw ProgramEnd{exit_code, std::move(failure)}; }
// The runtime error end: the exit code is the failure's DOS error number.
[[noreturn]] inline void Halt(error::Error failure, std::string_view where) {
  const int exit_code = failure.dos_code;
  throw ProgramEnd{exit_code, std::move(failure), std::string(where)};
}

}  // namespace platform
