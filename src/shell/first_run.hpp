#pragma once
// The first run in a directory: a new VELDRIX.CFG with the default titles and a destination asked for in
// line mode.
#include <string>

#include "config/config_file.hpp"

namespace first_run {

// Stores the default titles in the record of `file`, asks for the destination in line mode and writes the
// record to `path`. When the file cannot be written the record is kept in memory and a message says so; the
// program goes on.
void GenerateConfig(config_file::ConfigFile& file, const std::string& path);

}  // namespace first_run
