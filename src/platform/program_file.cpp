/*
 * Recognises the running executable by its device and inode numbers, read from /proc/self/exe on
 * the first call and kept from then on.
 */
#include "platform/program_file.hpp"

#include <sys/stat.h>

namespace platform::program_file {
namespace {

struct Identity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
};

const Identity& Program() {
  static const Identity identity = [] {
    Identity id;
    struct stat st {};
    if (::stat("/proc/self/exe", &st) == 0) id = {true, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)};
    return id;
  }();
  return identity;
}

}  // namespace

bool IsProgramFile(const std::string& path, uint64_t size) {
  const Identity& program = Program();
  // Comparing sizes first spares a stat for most paths; with the identity unknown, no path
  // matches.
  if (!program.known || size != program.size) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == program.device && st.st_ino == program.inode;
}

}  // namespace platform::program_file
