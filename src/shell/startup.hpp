#pragma once
// The program's start-up and shutdown: the start-up messages, the run's storage, the configuration, the
// destination directory, and the exit screen.
#include <string>
#include <vector>

#include "shell/session.hpp"

namespace startup {

// `arguments` is the command line without the program's own "-" options; only the first is looked at, and it
// says whether the session's view buffer is enabled.
void Startup(session::Session& session, const std::vector<std::string>& arguments);

// When the first argument is neither "/NOVIEWER" nor "/noviewer" nor an existing directory, the one line
// that ends the run before anything is written or shown, its name printable; otherwise empty.
std::string FirstArgumentError(const std::vector<std::string>& arguments);
// Takes the run's storage, the view buffer's block and the scratch directory among it, or gives it back.
void SetupStorage(session::Session& session, bool acquire);
void ShowExitScreen(const session::Session& session);

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);

}  // namespace startup
