#pragma once
// What the system's terminal descriptions say of a terminal, read through ncurses' terminfo library.
#include <optional>
#include <string>

namespace display::terminal {

// The colour count of the terminfo entry for `term`: nullopt where there is no entry, -1 where it names no count.
std::optional<int> TerminfoColours(const std::string& term);

}  // namespace display::terminal
