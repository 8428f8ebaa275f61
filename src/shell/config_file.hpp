#pragma once
// The configuration: the one ConfigRecord of the run, loaded from VELDRIX.CFG in the start directory or
// generated when there is none.
#include <string>
#include <string_view>

#include "shell/config_record.hpp"

namespace config_file {

inline constexpr const char* kFileName = "VELDRIX.CFG";

// The record of the run; zero-filled by SetupStorage before it is loaded or generated.
config_record::ConfigRecord& Config();
void ClearConfig();

// Reads the first 175 bytes of `path`; a shorter file is the runtime error of a short read.
void LoadConfig(const std::string& path);
// Stores the default titles and a destination, and says so in line mode.
void GenerateConfig(const std::string& path);

// The host path a stored destination stands for: a leading "~/" is $HOME, a relative one is taken from
// the start directory. The stored text itself stays as typed.
std::string ResolveDestination(std::string_view stored, std::string_view start_directory);

}  // namespace config_file
