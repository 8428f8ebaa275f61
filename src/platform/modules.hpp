#pragma once
// The program's modules: the parts of it that need large libraries (the window, the archive reader, the ZIP
// writer), loaded only when a run first needs one. A module is looked for only in the directories fixed when
// the program was built, relative to the executable (beside it in the build tree, the library directory when
// installed), never along a search path from the environment or the current directory, which another user
// could fill. A module once loaded stays loaded: its code may run until the program ends.
#include <string>

#include "text/error.hpp"

namespace platform::modules {

// The module's path where it exists, else empty.
std::string Find(const char* file_name);

// The address of `entry_point` in the module, loaded if it was not. A module that is not there is the error
// ENOENT, one that cannot be loaded ELIBBAD, with the loader's words as its reason; its path is the module's.
error::Result<void*> Load(const char* file_name, const char* entry_point);

}  // namespace platform::modules
