#pragma once
// The main sequence: module start, start-up, the browser, shutdown and the exit screen, and the one way
// out that every end takes.
#include <string>
#include <vector>

#include "shell/session.hpp"
#include "viewer/viewer.hpp"

namespace program {

// Module initialisation: the text console takes up the attribute under the cursor.
void InitModules();

// Runs the program on the installed machine with a state of its own and returns its exit code. Every way out
// removes the scratch directory and gives the display back before the final text is shown. The viewer shows
// pictures as `viewing` says; with `preview` the browser shows the picture under its bar beside the screen.
int RunProgram(const std::vector<std::string>& arguments, viewer::Options viewing = {}, bool preview = true);
// The same on `session`, which a caller keeps to look at once the run is over.
int RunProgram(session::Session& session, const std::vector<std::string>& arguments);

}  // namespace program
