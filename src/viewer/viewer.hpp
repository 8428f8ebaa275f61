#pragma once
// The viewer: one art file full-screen, scrolled until Esc or Enter.
#include <string>

namespace viewer {

// Shows the named file of the current directory; returns at once when the viewer is switched off.
void ViewFile(const std::string& name);

}  // namespace viewer
