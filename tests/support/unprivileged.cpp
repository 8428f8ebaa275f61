/*
 * Forks a child that gives up root, runs the callable and hands its result back as the exit
 * status. The search for a runnable program probes through such a child, and copies the program
 * only when that probe fails, remembering the copy's directory by program path for later calls.
 */
#include "support/unprivileged.hpp"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Copies made for this process, removed when it ends.
struct Copies {
  Copies() = default;
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
  ~Copies() {
    std::error_code ec;
    for (const auto& [program, dir] : dirs) fs::remove_all(dir, ec);
  }
  std::map<std::string, fs::path> dirs;
};

}  // namespace

int RunUnprivileged(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the uid is no longer root's, setgid would be refused.
    if (geteuid() == 0 && (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) _exit(250);
    // _exit skips static destructors, so the child does not delete the copies its parent still
    // uses. Only the low eight bits survive: 256 would arrive as 0.
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}

std::string RunnableUnprivileged(const std::string& program) {
  if (RunUnprivileged([&] { return access(program.c_str(), X_OK) == 0 ? 0 : 1; }) == 0) return program;
  static Copies copies;
  if (const auto found = copies.dirs.find(program); found != copies.dirs.end()) {
    return (found->second / fs::path(program).filename()).string();
  }
  std::string pattern = (fs::temp_directory_path() / "veldrix-program-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  // mkdtemp leaves the directory to its owner alone; the execute bits let others enter it without
  // listing it.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path copy = dir / fs::path(program).filename();
  fs::copy_file(program, copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  copies.dirs.emplace(program, dir);
  return copy.string();
}

}  // namespace test_support
