#pragma once
// Another process's reads of a file held until the test lets each through.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace test_support {

// Every read of one file by another process waits until this one lets it through (fanotify's permission
// events), so that a test changes the file between two reads of one copy for certain; or, with other
// `events`, every open of it, or (FAN_EVENT_ON_CHILD) of a file in a directory. Holding them takes the
// administrator's rights and a kernel built with them; why_not() says what is missing. Whoever serves them
// must not open what they hold itself meanwhile.
class HeldReads {
 public:
  explicit HeldReads(const std::filesystem::path& file, uint64_t events = FAN_ACCESS_PERM)
      : fd_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)) {
    if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, events, AT_FDCWD, file.c_str()) != 0) {
      why_not_ = std::strerror(errno);
      close(std::exchange(fd_, -1));
    } else if (fd_ < 0) {
      why_not_ = std::strerror(errno);
    }
  }
  ~HeldReads() {
    if (fd_ >= 0) close(fd_);
  }
  HeldReads(const HeldReads&) = delete;
  HeldReads& operator=(const HeldReads&) = delete;

  bool holding() const { return fd_ >= 0; }
  std::string why_not() const { return "reads cannot be held here: " + why_not_; }

  // Lets the reads through until `pid` has ended, calling `before(n)` ahead of letting the n-th (from 1)
  // go; then holds no more, so this process may read the file again.
  void Serve(pid_t pid, const std::function<void(int)>& before) {
    const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (int n = 0;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {child, POLLIN, 0}};
      poll(fds, 2, -1);
      if ((fds[0].revents & POLLIN) == 0) break;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        before(++n);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        [[maybe_unused]] const ssize_t written = write(fd_, &allow, sizeof allow);
        close(event->fd);
      }
    }
    close(child);
    close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
  std::string why_not_;
};

}  // namespace test_support
