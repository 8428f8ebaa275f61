#pragma once
// The archive reader and the ZIP writer for a test's session: the libraries themselves, linked into the test,
// where the program loads them as its modules.
#include "archive/libarchive_reader.hpp"
#include "packager/zip_write.hpp"

namespace test_support {

struct ArchiveLibraries {
  archive_reader::Libarchive archives;
  zip_pack::Libzip zip;
};

}  // namespace test_support
