#pragma once
// The program's start-up and shutdown: the start-up messages, the run's storage, the configuration, the
// destination directory, and the exit screen.
#include <string>
#include <vector>

#include "platform/scratch_dir.hpp"
#include "xms/xms.hpp"

namespace startup {

// `arguments` is the command line without the program's own "-" options; only the first is looked at, and it
// says whether `view` is enabled. The run's scratch files go into `scratch`.
void Startup(const std::vector<std::string>& arguments, xms::ViewBuffer& view,
             platform::scratch_dir::ScratchDir& scratch);

// When the first argument is neither "/NOVIEWER" nor "/noviewer" nor an existing directory, the one line
// that ends the run before anything is written or shown, its name printable; otherwise empty.
std::string FirstArgumentError(const std::vector<std::string>& arguments);
// Takes the run's storage, the view buffer's block and the scratch directory among it, or gives it back.
void SetupStorage(bool acquire, xms::ViewBuffer& view, platform::scratch_dir::ScratchDir& scratch);
void ShowExitScreen();

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);

// The directory the program started in (after a directory argument), as an absolute host path.
const std::string& StartDirectory();

}  // namespace startup
