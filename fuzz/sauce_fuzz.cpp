// The SAUCE reader on any file: it never fails the program, finds a record exactly when the last 128
// bytes begin with "SAUCE", and then holds those bytes as they are. The input is written to a file of a
// private directory, since the reader works on names.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/sauce.hpp"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/veldrix-sauce-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    std::string p = std::string(dir) + "/PIC.ANS";
    // The directory goes with the process.
    static const std::string to_remove_dir = dir;
    static const std::string to_remove_file = p;
    std::atexit([] {
      unlink(to_remove_file.c_str());
      rmdir(to_remove_dir.c_str());
    });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const bool found = sauce::ReadSauce(FilePath());
  const bool expected = size >= sauce::kRecordBytes && std::memcmp(data + size - sauce::kRecordBytes, "SAUCE", 5) == 0;
  if (found != expected) std::abort();
  if (found && std::memcmp(&sauce::Record(), data + size - sauce::kRecordBytes, sauce::kRecordBytes) != 0) {
    std::abort();
  }
  return 0;
}
