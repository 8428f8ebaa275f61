#include "display/terminfo.hpp"

#include <curses.h>
#include <term.h>

namespace display::terminal {

std::optional<int> TerminfoColours(const std::string& term) {
  // An fd of -1: only the description is wanted, not the terminal's settings or size.
  int status = 0;
  if (setupterm(term.c_str(), -1, &status) != OK || status != 1) return std::nullopt;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  cur_term = nullptr;
  return colours < 0 ? -1 : colours;
}

}  // namespace display::terminal
