/*
 * Exports an unmangled factory for a new writer, its type checked at compile time.
 */
#include <type_traits>

#include "packager/zip_write.hpp"

extern "C" [[gnu::visibility("default")]] zip_pack::Writer* veldrix_zip_writer() { return new zip_pack::Libzip; }

static_assert(std::is_same_v<decltype(&veldrix_zip_writer), zip_pack::module::EntryPoint>);
