#pragma once
// A program the end-to-end tests start beside veldrix (an X server, a terminal, veldrix without a pty), in a
// session of its own so that stopping it stops everything it started.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The first executable of that name on PATH.
std::optional<std::string> FindProgram(const std::string& name);

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // Standard input is /dev/null, as for a program started from a desktop; everything it prints goes to
  // log_path; keep_fd stays open in it; it starts in cwd unless that is empty.
  void Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log_path, int keep_fd = -1, const std::string& cwd = "");
  bool Running();
  void Signal(int signal_number) const;
  // The exit code, or 128 + the signal that ended it; nullopt if it still runs after `timeout`.
  std::optional<int> Wait(std::chrono::steady_clock::duration timeout);
  // SIGTERM to its session, then SIGKILL if it has not ended within a second.
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace e2e
