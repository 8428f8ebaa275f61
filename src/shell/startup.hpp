#pragma once
// The program's start-up and shutdown: the start-up messages, the run's storage, the configuration, the
// destination directory, and the exit screen.
#include <string>
#include <string_view>
#include <vector>

#include "shell/session.hpp"

namespace startup {

// `arguments` is the command line without the program's own "-" options; only the first is looked at, and it
// says whether the session's view buffer is enabled. A file there starts the run in its folder, where nothing is
// written and no configuration asked for: a picture is the session's start file, an archive the only place
// the browser lists.
void Startup(session::Session& session, const std::vector<std::string>& arguments);
// Whether the run only views its start file.
inline bool OnlyViews(const session::Session& session) { return !session.start_file.empty(); }

// When the first argument is neither "/NOVIEWER" nor "/noviewer" nor an existing directory or file, the one
// line that ends the run before anything is written or shown, its name printable; otherwise empty.
std::string FirstArgumentError(const std::vector<std::string>& arguments);
// Takes the run's storage, the view buffer's block and the scratch directory among it, or gives it back.
void SetupStorage(session::Session& session, bool acquire);
// A `note` goes on a line of its own above the exit lines.
void ShowExitScreen(const session::Session& session, std::string_view note = {});

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);

}  // namespace startup
