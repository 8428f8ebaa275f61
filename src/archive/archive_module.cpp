/*
 * Builds the module's one exported function, whose C linkage keeps its name unmangled for a lookup
 * by string.
 */
#include "archive/archive_module.hpp"

#include <type_traits>

#include "archive/libarchive_reader.hpp"

extern "C" [[gnu::visibility("default")]] archive_reader::Reader* veldrix_archive_reader() {
  return new archive_reader::Libarchive;
}

static_assert(std::is_same_v<decltype(&veldrix_archive_reader), archive_reader::module::EntryPoint>);
