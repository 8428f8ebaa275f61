// veldrix in a real kitty on a private X server, its keys typed through the X server as a keyboard would: the
// kitty keyboard protocol as kitty itself speaks it, on the screen the keys are read from. Skips, saying why,
// where Xvfb, kitty or xdotool are missing or cannot start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPictureRows = 20000;

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process, ended (and reaped) when it goes out of scope.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // keep_fd stays open in the child; everything it prints goes to log_path.
  void Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log_path, int keep_fd = -1) {
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(log, 1);
      dup2(log, 2);
      if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(log);
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }

  void Stop() {
    if (!Running()) return;
    kill(-pid_, SIGTERM);
    for (int k = 0; k < 50 && Running(); ++k) std::this_thread::sleep_for(20ms);
    if (Running()) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool ShowsTheBrowser(const std::string& text) { return text.find("section quick colors ::") != std::string::npos; }

// Rows 1 to 20000, each saying its number.
std::string TallPicture() {
  std::string art;
  for (int row = 1; row <= kPictureRows; ++row) {
    char line[32];
    std::snprintf(line, sizeof line, "\x1b[0;37mrow %05d\r\n", row);
    art += line;
  }
  return art;
}

class Kitty : public e2e::VeldrixTest {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "kitty", "xdotool"}) {
      if (!FindProgram(program)) GTEST_SKIP() << program << " is not installed (Debian: xvfb, kitty, xdotool)";
    }
    test_support::WriteFile(pack / "PIC.ANS", TallPicture());
    for (const char* dir : {"config", "cache", "runtime"}) std::filesystem::create_directory(home / dir);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);

    // The X server picks a free display and says which.
    int display_pipe[2];
    ASSERT_EQ(pipe2(display_pipe, O_CLOEXEC), 0);
    xvfb_.Start({*FindProgram("Xvfb"), "-displayfd", std::to_string(display_pipe[1]), "-screen", "0",
                 "1280x800x24", "-nolisten", "tcp"},
                {{"PATH", std::getenv("PATH")}}, home / "xvfb.log", display_pipe[1]);
    close(display_pipe[1]);
    std::string number;
    pollfd readable{display_pipe[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&readable, 1, 10'000) > 0) {
      char c = 0;
      if (read(display_pipe[0], &c, 1) != 1) break;
      number += c;
    }
    close(display_pipe[0]);
    if (number.find('\n') == std::string::npos) GTEST_SKIP() << "Xvfb did not start: " << ReadLog("xvfb.log");
    display_ = ":" + number.substr(0, number.find('\n'));

    // kitty runs veldrix in the pack and keeps its exit code.
    const std::string run = "XDG_RUNTIME_DIR=" + scratch.path().string() + " " + e2e::VeldrixBinary() +
                            "; echo $? > " + (home / "status");
    kitty_.Start({*FindProgram("kitty"), "--config", "NONE", "-o", "allow_remote_control=yes", "--listen-on",
                  "unix:" + Socket(), "-o", "remember_window_size=no", "-o", "initial_window_width=1000", "-o",
                  "initial_window_height=700", "-o", "confirm_os_window_close=0", "-o", "enable_audio_bell=no",
                  "-o", "shell_integration=disabled", "--directory", pack.path().string(), "/bin/sh", "-c", run},
                 {{"PATH", std::getenv("PATH")},
                  {"DISPLAY", display_},
                  {"HOME", home.path().string()},
                  {"XDG_CONFIG_HOME", home / "config"},
                  {"XDG_CACHE_HOME", home / "cache"},
                  {"XDG_RUNTIME_DIR", home / "runtime"},
                  {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                 home / "kitty.log");
    if (!WaitForScreen(ShowsTheBrowser, 30s)) GTEST_SKIP() << "kitty did not show veldrix: " << ReadLog("kitty.log");
    // Keys go to the window that has the focus; with no window manager, nobody gives it but us.
    Command("xdotool search --sync --class kitty windowfocus --sync");
  }

  std::string Socket() const { return home / "kitty.sock"; }
  std::string ReadLog(const char* name) const {
    return std::filesystem::exists(home / name) ? test_support::ReadFile(home / name) : "";
  }
  std::string Command(const std::string& command) const {
    return Capture("DISPLAY=" + display_ + " timeout 20 " + command + " 2>/dev/null");
  }
  std::string ScreenText(bool with_colours = false) const {
    return Command("kitty @ --to unix:" + Socket() + " get-text" + (with_colours ? " --ansi" : ""));
  }
  void Keys(const std::string& keys) const { Command("xdotool key " + keys); }

  bool WaitForScreen(const std::function<bool(const std::string&)>& pred, Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (!kitty_.Running()) return false;
      if (pred(ScreenText())) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  std::optional<int> ExitCode() const {
    if (!std::filesystem::exists(home / "status")) return std::nullopt;
    const std::string status = test_support::ReadFile(home / "status");
    if (status.empty()) return std::nullopt;
    return std::atoi(status.c_str());
  }

  // The picture row on the viewer's top line, 0 when it shows none.
  int TopRow() const {
    int row = 0;
    const std::vector<std::string> lines = Lines(ScreenText());
    return !lines.empty() && std::sscanf(lines[0].c_str(), "row %d", &row) == 1 ? row : 0;
  }

  test_support::TempDir home;
  mutable Child xvfb_;
  mutable Child kitty_;
  std::string display_;
};

TEST_F(Kitty, AHeldDownArrivesAsPressAndReleaseAndEscQuits) {
  // The bar onto the picture: the browser drops keys until it has faded in, so Down goes until it is there.
  const auto bar_on_picture = [](const std::string& text) {
    for (const std::string& line : Lines(text)) {
      if (line.find("PIC.ANS") != std::string::npos) return line.find("48:2:255:255:255m") != std::string::npos;
    }
    return false;
  };
  for (int k = 0; k < 20 && !bar_on_picture(ScreenText(true)); ++k) {
    Keys("Down");
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(bar_on_picture(ScreenText(true))) << ScreenText();
  Keys("Return");
  ASSERT_TRUE(WaitForScreen([](const std::string& text) { return text.starts_with("row 00001"); }, 20s))
      << ScreenText();

  // Held, then let go: the window glides down and comes to rest, far from the picture's end, where a Down
  // never released would have taken it.
  Command("xdotool keydown Down");
  std::this_thread::sleep_for(300ms);
  Command("xdotool keyup Down");
  int rest = TopRow();
  const auto deadline = Clock::now() + 20s;
  for (int still = 0; still < 5 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(300ms);
    const int top = TopRow();
    still = top == rest ? still + 1 : 0;
    rest = top;
  }
  EXPECT_GT(rest, 1) << ScreenText();
  EXPECT_LT(rest, kPictureRows / 4) << ScreenText();

  // Esc back to the browser, and Esc there quits; the browser drops keys while it fades in, so Esc goes
  // again until the program has ended.
  Keys("Escape");
  ASSERT_TRUE(WaitForScreen(ShowsTheBrowser, 20s)) << ScreenText();
  for (int k = 0; k < 10 && !ExitCode(); ++k) {
    Keys("Escape");
    for (int wait = 0; wait < 10 && !ExitCode(); ++wait) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(ExitCode(), 0) << ScreenText();
  EXPECT_FALSE(ScratchLeft());
}

}  // namespace
