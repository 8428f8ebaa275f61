#pragma once
// A FAT file system in an image file, made with mkfs.vfat and mounted read-write through fusefat for as long
// as it lives, where this machine allows: the tools, a usable /dev/fuse and the right to mount. Otherwise
// `why_not` says what is missing, for the test's skip.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace packager_test {

class FatMount {
 public:
  FatMount(const std::filesystem::path& work, uintmax_t size_bytes) : image_(work / "fat.img"), at_(work / "fat") {
    const std::string mkfs = Tool("mkfs.vfat");
    const std::string fusefat = Tool("fusefat");
    if (mkfs.empty() || fusefat.empty()) {
      why_not_ = "needs mkfs.vfat (dosfstools) and fusefat (fusefat): tools/install-deps.sh installs them";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = std::string("/dev/fuse cannot be used here: ") + std::strerror(errno);
      return;
    }
    std::filesystem::create_directory(at_);
    {
      std::FILE* f = std::fopen(image_.c_str(), "wb");
      std::fclose(f);
    }
    std::filesystem::resize_file(image_, size_bytes);
    if (Run({mkfs, image_.string()}) != 0) {
      why_not_ = "mkfs.vfat failed";
      return;
    }
    struct stat before {};
    stat(at_.c_str(), &before);
    // hard_remove: a file removed while it is open goes at once, as on a FAT stick, not renamed to a hidden
    // name of FUSE's own until its last close, which FUSE hears of only after the close has returned.
    const int mounted = Run({fusefat, "-o", "rw+,hard_remove", image_.string(), at_.string()});
    struct stat after {};
    stat(at_.c_str(), &after);
    if (mounted != 0 || before.st_dev == after.st_dev) {
      why_not_ = "fusefat could not mount the image (exit code " + std::to_string(mounted) + ")";
      return;
    }
    mounted_ = true;
  }
  ~FatMount() {
    if (!mounted_) return;
    if (umount2(at_.c_str(), 0) == 0) return;
    for (const char* tool : {"fusermount", "fusermount3"}) {
      if (const std::string path = Tool(tool); !path.empty() && Run({path, "-u", at_.string()}) == 0) return;
    }
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& at() const { return at_; }

 private:
  // The tools live in sbin, which a user's PATH may leave out.
  static std::string Tool(const std::string& name) {
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
      // The last entry has no colon, so the end of the string stands in. "/a::/b" gives 0-2, an
      // empty 3-3 that is skipped, then 4-6; `from` becomes 7 and the loop ends.
      const size_t to = std::min(dirs.find(':', from), dirs.size());
      const std::string candidate = dirs.substr(from, to - from) + "/" + name;
      if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
      from = to + 1;
    }
    return {};
  }

  // The tool's exit code; what it prints goes nowhere.
  static int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn searches no PATH, so the first argument must be a full path from `Tool`.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal gives -1, as a failed spawn does, so callers need only compare
    // with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path image_;
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace packager_test
