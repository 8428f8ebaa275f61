#pragma once
// The archive reader as a module of its own, loaded the first time the program looks at an archive. The
// program and the module are built together, so the one entry point hands over a reader of the program's
// own interface.
#include "archive/archive.hpp"

namespace archive_reader::module {

// The module's file name, and the one symbol the program looks up in it: a new reader, the caller's to delete.
inline constexpr const char* kFileName = "veldrix-archive.so";
inline constexpr const char* kEntryPoint = "veldrix_archive_reader";
using EntryPoint = Reader* (*)();

}  // namespace archive_reader::module
