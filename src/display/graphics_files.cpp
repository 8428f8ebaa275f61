/*
 * Tries up to three directories in turn and returns the path of the first file that takes all the
 * bytes; one left incomplete is removed before the next directory is tried.
 */
#include "display/graphics_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace display::terminal {

std::string WriteGraphicsFile(std::span<const uint8_t> bytes) {
  const char* tmpdir = std::getenv("TMPDIR");
  for (const char* dir : {"/dev/shm", tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp", "/tmp"}) {
    // The terminal deletes only files whose names say they are its to delete.
    std::string path = std::string(dir) + "/veldrix-tty-graphics-protocol-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    // Some write errors surface only at close, so a failed close also rejects the file.
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (written) return path;
    unlink(path.c_str());
  }
  return {};
}

}  // namespace display::terminal
