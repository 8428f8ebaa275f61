/*
 * Runs a program on a pseudo-terminal and plays the terminal's part for it. Start forks the child
 * onto the slave side; from then on PollOnce does the work, reading the master into both the raw
 * output and the terminal model, writing queued input and noticing the exit. Key presses, pastes
 * and the model's own answers go through one queue, pending_input_, so they reach the program in
 * order. There is no background thread: output is read only while a call such as WaitFor, Flush,
 * Pump or WaitExit is running. Once exit_code_ is set the child has been reaped and its pid must
 * not be used again.
 */
#include "e2e/harness/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the exit is only seen by asking waitpid between polls, this often.
constexpr int kExitCheckMs = 10;
// Send gives up on a program that leaves its input unread this long.
constexpr auto kSendTimeout = std::chrono::seconds(10);

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The program gets the terminal only as descriptors 0 to 2. A master end inherited across exec
// would keep the pty open after Hangup closes ours.
void SetCloseOnExec(int fd) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) ThrowErrno("fcntl");
}

// Reports errno through the pipe the parent waits on, then dies the way a failed exec does.
[[noreturn]] void ChildFail(int error_fd) {
  // Saved first, because write may change errno.
  const int error = errno;
  const ssize_t written = write(error_fd, &error, sizeof error);
  static_cast<void>(written);
  // Not exit: that would run the test runner's exit handlers and flush its copied stdio buffers a
  // second time.
  _exit(127);
}

// Runs between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(int slave_fd, int error_fd, const char* path, char* const* argv, char* const* envp,
                           const char* cwd) {
  // The order matters: setsid makes the child a session leader without a controlling terminal, and
  // only such a process can take one with TIOCSCTTY.
  if (setsid() < 0 || ioctl(slave_fd, TIOCSCTTY, 0) < 0) ChildFail(error_fd);
  for (int fd = 0; fd < 3; ++fd) {
    // dup2 onto the same number does nothing and leaves close-on-exec set, so the flag is cleared
    // by hand for the case where the slave already is 0, 1 or 2.
    if (dup2(slave_fd, fd) < 0 || fcntl(fd, F_SETFD, 0) < 0) ChildFail(error_fd);
  }
  // A program started from a terminal gets default dispositions and no blocked signals, whatever the test
  // runner set up.
  sigset_t none;
  // The signal mask and ignored signals both survive exec, so they have to be reset here.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The call fails for SIGKILL and SIGSTOP, which cannot be changed anyway, so its result is not
  // looked at.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  if (*cwd != '\0' && chdir(cwd) < 0) ChildFail(error_fd);
  execve(path, argv, envp);
  // Reached only if execve failed, as it does not return otherwise.
  ChildFail(error_fd);
}

// Rounds up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop of zero timeouts. A
// deadline already past gives 0, and the cap of one day keeps the count within an int.
int RemainingMs(Clock::time_point deadline) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<decltype(remaining)>(remaining, 0, 24 * 3600 * 1000));
}

// Makes control bytes visible and keeps the result on one line: a bell becomes \x07. Bytes from
// 0x80 up pass unchanged, so UTF-8 text stays readable.
std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\x1b') {
      text += "\\e";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

// The member pointer picks which flag word of a termios the mask applies to, so one loop can go
// through input, output, control and local flags alike.
struct FlagName {
  const char* name;
  tcflag_t termios::*field;
  tcflag_t mask;
};

// CSIZE is the one mask here of more than one bit; TermiosDifference prints it as numbers and the
// others as switched on or off.
constexpr FlagName kFlagNames[] = {
    {"IGNBRK", &termios::c_iflag, IGNBRK},   {"BRKINT", &termios::c_iflag, BRKINT},
    {"IGNPAR", &termios::c_iflag, IGNPAR},   {"PARMRK", &termios::c_iflag, PARMRK},
    {"INPCK", &termios::c_iflag, INPCK},     {"ISTRIP", &termios::c_iflag, ISTRIP},
    {"INLCR", &termios::c_iflag, INLCR},     {"IGNCR", &termios::c_iflag, IGNCR},
    {"ICRNL", &termios::c_iflag, ICRNL},     {"IXON", &termios::c_iflag, IXON},
    {"IXANY", &termios::c_iflag, IXANY},     {"IXOFF", &termios::c_iflag, IXOFF},
    {"IMAXBEL", &termios::c_iflag, IMAXBEL}, {"IUTF8", &termios::c_iflag, IUTF8},
    {"OPOST", &termios::c_oflag, OPOST},     {"ONLCR", &termios::c_oflag, ONLCR},
    {"OCRNL", &termios::c_oflag, OCRNL},     {"ONOCR", &termios::c_oflag, ONOCR},
    {"ONLRET", &termios::c_oflag, ONLRET},   {"CSIZE", &termios::c_cflag, CSIZE},
    {"CSTOPB", &termios::c_cflag, CSTOPB},   {"CREAD", &termios::c_cflag, CREAD},
    {"PARENB", &termios::c_cflag, PARENB},   {"PARODD", &termios::c_cflag, PARODD},
    {"HUPCL", &termios::c_cflag, HUPCL},     {"CLOCAL", &termios::c_cflag, CLOCAL},
    {"ISIG", &termios::c_lflag, ISIG},       {"ICANON", &termios::c_lflag, ICANON},
    {"ECHO", &termios::c_lflag, ECHO},       {"ECHOE", &termios::c_lflag, ECHOE},
    {"ECHOK", &termios::c_lflag, ECHOK},     {"ECHONL", &termios::c_lflag, ECHONL},
    {"NOFLSH", &termios::c_lflag, NOFLSH},   {"TOSTOP", &termios::c_lflag, TOSTOP},
    {"ECHOCTL", &termios::c_lflag, ECHOCTL}, {"ECHOPRT", &termios::c_lflag, ECHOPRT},
    {"ECHOKE", &termios::c_lflag, ECHOKE},   {"IEXTEN", &termios::c_lflag, IEXTEN},
};

struct ControlName {
  const char* name;
  int index;
};

constexpr ControlName kControlNames[] = {
    {"VINTR", VINTR}, {"VQUIT", VQUIT}, {"VERASE", VERASE},     {"VKILL", VKILL},     {"VEOF", VEOF},
    {"VTIME", VTIME}, {"VMIN", VMIN},   {"VSTART", VSTART},     {"VSTOP", VSTOP},     {"VSUSP", VSUSP},
    {"VEOL", VEOL},   {"VEOL2", VEOL2}, {"VREPRINT", VREPRINT}, {"VWERASE", VWERASE}, {"VLNEXT", VLNEXT},
};

}  // namespace

// An empty value counts as unset, so a broken test setup is reported by name and not as a failed
// exec.
std::string VeldrixBinary() {
  const char* binary = std::getenv("VELDRIX_BINARY");
  if (binary == nullptr || *binary == '\0') throw std::runtime_error("VELDRIX_BINARY is not set");
  return binary;
}

// Lists what changed from `before` to `after`, as in "-ICANON -ECHO VMIN 1->0". An empty result
// means that no flag, control character or speed compared here differs.
std::string TermiosDifference(const termios& before, const termios& after) {
  std::string text;
  const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
  for (const FlagName& flag : kFlagNames) {
    const tcflag_t was = before.*flag.field & flag.mask, is = after.*flag.field & flag.mask;
    if (was == is) continue;
    // True for a mask of several bits: 0x30 & 0x2F leaves 0x20, while a single bit such as 0x08 &
    // 0x07 leaves 0.
    if ((flag.mask & (flag.mask - 1)) != 0) {
      add(std::string(flag.name) + " " + std::to_string(was) + "->" + std::to_string(is));
    } else {
      add((is != 0 ? "+" : "-") + std::string(flag.name));
    }
  }
  for (const ControlName& control : kControlNames) {
    const int was = before.c_cc[control.index], is = after.c_cc[control.index];
    if (was != is) add(std::string(control.name) + " " + std::to_string(was) + "->" + std::to_string(is));
  }
  if (cfgetospeed(&before) != cfgetospeed(&after)) add("output speed");
  if (cfgetispeed(&before) != cfgetispeed(&after)) add("input speed");
  return text;
}

PtySession::PtySession(SessionOptions options) : terminal_(options.columns, options.rows) {
  // What the model sends, be it an encoded key or an answer to a query, is only queued here;
  // WritePending passes it on. The handler holds `this`, so the session must stay at its address.
  terminal_.SetSendHandler([this](std::string_view bytes) { pending_input_.append(bytes); });
  if (options.takes_colour_sequences) terminal_.TakeColourSequences();
  // The destructor does not run for a constructor that throws, so descriptors and the temporary
  // home have to be given back here.
  try {
    Start(options);
  } catch (...) {
    Release();
    throw;
  }
}

void PtySession::Start(const SessionOptions& options) {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  env["TERM"] = "xterm-256color";
  env["COLORTERM"] = "truecolor";
  // Mentioning HOME at all, even to unset it, turns the temporary home off.
  if (!options.env.contains("HOME")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrix-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp");
    home_dir_ = pattern;
    // Set only once the directory exists, since Release deletes home_dir_ on the strength of this
    // flag.
    own_home_ = true;
    env["HOME"] = home_dir_;
  }
  for (const auto& [name, value] : options.env) {
    // An entry without a value removes the variable, which is how a test runs the program without
    // TERM, for example.
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  if (const auto home = env.find("HOME"); home != env.end()) home_dir_ = home->second;

  // Everything the child needs is built before fork: it may only make async-signal-safe calls.
  std::vector<std::string> env_strings;
  // The list is completed before pointers into it are taken: growing it later could move the
  // strings and leave envp dangling. The arguments below follow the same rule.
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {options.binary};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : arg_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // With no cwd given and HOME unset this is empty, and the child then stays in the test runner's
  // directory.
  const std::string cwd = options.cwd.empty() ? home_dir_ : options.cwd;

  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  // This process keeps the slave open as well, so the terminal's settings can still be read after
  // the program has exited.
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) < 0) ThrowErrno("openpty");
  SetCloseOnExec(master_fd_);
  SetCloseOnExec(slave_fd_);
  // Non-blocking, so that ReadOutput can drain the master until nothing is left and WritePending
  // can stop at a full buffer.
  if (fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK) < 0) ThrowErrno("fcntl");
  // The kernel's defaults, plus IUTF8 as a UTF-8 terminal emulator sets it.
  termios settings{};
  if (tcgetattr(slave_fd_, &settings) < 0) ThrowErrno("tcgetattr");
  settings.c_iflag |= IUTF8;
  if (tcsetattr(slave_fd_, TCSANOW, &settings) < 0) ThrowErrno("tcsetattr");
  initial_termios_ = SlaveTermios();

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  pid_ = fork();
  if (pid_ == 0) RunChild(slave_fd_, error_pipe[1], argv[0], argv.data(), envp.data(), cwd.c_str());
  // close may overwrite errno before it is reported.
  const int fork_errno = errno;
  // Our copy of the write end must go first, or the read below would never see the end of the pipe
  // after a successful exec.
  close(error_pipe[1]);
  if (pid_ < 0) {
    close(error_pipe[0]);
    errno = fork_errno;
    ThrowErrno("fork");
  }
  // The pipe closes at a successful exec; otherwise it brings the child's errno.
  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = read(error_pipe[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(error_pipe[0]);
  // A full errno means that the program never ran. The child is reaped at once and pid_ cleared,
  // so nothing later waits for it or signals it.
  if (got == sizeof child_errno) {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    errno = child_errno;
    ThrowErrno("cannot run " + options.binary);
  }
  // Becomes -1 where the kernel lacks the call; PollOnce then falls back to asking waitpid at
  // short intervals.
  pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // With exit_code_ set the child is already reaped, and its number could by now belong to another
  // process or group.
  if (pid_ > 0 && !exit_code_) {
    // The child leads its own process group: this also ends what it started and left in that group.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Release();
}

void PtySession::Release() {
  // Each descriptor is set to -1 after closing, so a second call does nothing.
  for (int* fd : {&master_fd_, &slave_fd_, &pidfd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (own_home_) {
    // Also runs from the destructor, so a failed removal must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(home_dir_, ignored);
    own_home_ = false;
  }
}

// Reads until the pty has nothing more and returns whether anything came. The first successful
// read happens even when the deadline has passed, so output already waiting is not missed.
bool PtySession::ReadOutput(Clock::time_point deadline) {
  char buffer[65536];
  size_t total = 0;
  // A program that never stops writing must not keep the waits from their deadlines.
  while (total == 0 || Clock::now() < deadline) {
    const ssize_t got = read(master_fd_, buffer, sizeof buffer);
    if (got > 0) {
      const std::string_view bytes(buffer, size_t(got));
      output_.append(bytes);
      // Feeding the model can queue answers in pending_input_, which is why PollOnce writes after
      // it reads.
      terminal_.Feed(bytes);
      total += bytes.size();
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // Nothing to read now, the end of the terminal or an error: the caller's poll or waitpid
      // finds out what comes next.
      break;
    }
  }
  return total > 0;
}

// Writes as much as the pty accepts. A short write drops only the bytes taken, and a full buffer
// leaves the rest queued for the next turn.
void PtySession::WritePending() {
  while (!pending_input_.empty()) {
    const ssize_t written = write(master_fd_, pending_input_.data(), pending_input_.size());
    if (written > 0) {
      pending_input_.erase(0, size_t(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      return;
    } else {
      ThrowErrno("write to the pty");
    }
  }
}

void PtySession::Reap(int status) {
  // The shell's convention: exit(2) gives 2, death by SIGKILL gives 128 + 9 = 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The pidfd of an ended process stays readable and would wake every later poll at once.
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

// One turn of the session: wait until the deadline at the latest, read, check for the exit, write.
// Returns true if output came, the child was reaped or the input queue changed; Pump takes false
// as quiet.
bool PtySession::PollOnce(Clock::time_point deadline) {
  // POLLOUT is asked for only with input queued, because a writable pty would otherwise end each
  // poll at once. With nothing to ask for, the descriptor is passed as -1, since poll reports a
  // hangup even unasked.
  const short master_events = short((output_stalled_ ? 0 : POLLIN) | (pending_input_.empty() ? 0 : POLLOUT));
  pollfd fds[2] = {
      {master_events != 0 ? master_fd_ : -1, master_events, 0},
      {pidfd_, POLLIN, 0},
  };
  int timeout_ms = RemainingMs(deadline);
  if (!exit_code_ && pidfd_ < 0) timeout_ms = std::min(timeout_ms, kExitCheckMs);
  const int ready = poll(fds, pidfd_ >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0 && errno != EINTR) ThrowErrno("poll");
  bool progressed = false;
  if (ready > 0 && !output_stalled_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    progressed = ReadOutput(deadline);
  }
  if (!exit_code_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Reap(status);
      // What it wrote before exiting is still in the pty; WaitFor judges the screen with all of it.
      if (!output_stalled_) ReadOutput(deadline);
      progressed = true;
    }
  }
  // Measured after the reading, so an answer the model has just queued counts as progress when it
  // is written.
  const size_t unwritten = pending_input_.size();
  WritePending();
  return progressed || pending_input_.size() != unwritten;
}

// Returns once the pty has taken the whole queue, which does not mean the program has read it.
// Waiting through PollOnce keeps output flowing, so a program stuck writing to a full terminal can
// get back to reading.
void PtySession::Flush() {
  WritePending();
  const auto deadline = Clock::now() + kSendTimeout;
  while (!pending_input_.empty()) {
    if (Clock::now() >= deadline) {
      throw std::runtime_error("the program leaves its input unread\n" + Describe());
    }
    PollOnce(deadline);
  }
}

void PtySession::Send(std::string_view bytes) {
  pending_input_.append(bytes);
  Flush();
}

void PtySession::SendKey(Key key, Modifiers mods) {
  // The model encodes the key and returns the bytes through the send handler, so they are already
  // queued when Flush runs.
  terminal_.PressKey(key, mods);
  Flush();
}

void PtySession::SendKey(char32_t code_point, Modifiers mods) {
  terminal_.PressChar(code_point, mods);
  Flush();
}

void PtySession::SendText(std::string_view utf8) { Send(utf8); }

void PtySession::SendPaste(std::string_view utf8) {
  // Goes through the model, unlike SendText, whose bytes are queued just as given.
  terminal_.Paste(utf8);
  Flush();
}

// The predicate is tried before anything is read, so a condition the old screen already meets
// passes at once; wait for something only the new screen shows. It is tried once more after the
// last read, even if the deadline passed meanwhile.
bool PtySession::WaitFor(const std::function<bool(const PtySession&)>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (pred(*this)) return true;
    if (Clock::now() >= deadline) return false;
    // After the exit only what is still in the pty can change the screen.
    if (exit_code_) {
      if (output_stalled_ || !ReadOutput(deadline)) return false;
    } else {
      PollOnce(deadline);
    }
  }
}

bool PtySession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([text](const PtySession& session) { return session.terminal_.Contains(text); }, timeout);
}

// Goes on while each turn brings progress within `quiet`, and ends at `limit` even if the program
// never falls silent.
void PtySession::Pump(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto limit_deadline = Clock::now() + limit;
  while (Clock::now() < limit_deadline) {
    if (!PollOnce(std::min(Clock::now() + quiet, limit_deadline))) return;
  }
}

void PtySession::Resize(int columns, int rows) {
  // The model first: what the program draws after its SIGWINCH lands on the new size.
  terminal_.Resize(columns, rows);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // Setting the size on the master makes the kernel send SIGWINCH to the terminal's foreground
  // process group.
  if (ioctl(master_fd_, TIOCSWINSZ, &size) < 0) ThrowErrno("TIOCSWINSZ");
}

void PtySession::StopOutputFlow() {
  if (tcflow(slave_fd_, TCOOFF) < 0) ThrowErrno("tcflow");
}

void PtySession::Signal(int sig) {
  // Once reaped, the pid may belong to someone else.
  if (exit_code_) return;
  // Reaches the program alone, whereas the destructor's kill goes to its whole group.
  if (kill(pid_, sig) < 0) ThrowErrno("kill");
}

// Closing the master is what a vanished terminal looks like: the kernel hangs up the slave side.
// The queue is dropped because WritePending would throw on the closed descriptor; WaitExit still
// works, as poll skips a descriptor of -1.
void PtySession::Hangup() {
  if (master_fd_ >= 0) close(master_fd_);
  master_fd_ = -1;
  pending_input_.clear();
}

// Keeps reading while it waits, so a program with much left to print is not held up by a full pty.
// Gives nullopt if it still runs at the deadline.
std::optional<int> PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_code_ && Clock::now() < deadline) PollOnce(deadline);
  return exit_code_;
}

termios PtySession::SlaveTermios() const {
  termios settings{};
  if (tcgetattr(slave_fd_, &settings) < 0) ThrowErrno("tcgetattr");
  return settings;
}

// Reads from the slave as the program would, and so consumes what it finds. The slave is not made
// non-blocking here, hence the poll before each read.
std::string PtySession::TakeUnreadInput() {
  std::string unread;
  pollfd in{slave_fd_, POLLIN, 0};
  // A canonical terminal gives a line a read; what the program left is pushed to the reader as one.
  while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t n = read(slave_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    unread.append(buffer, size_t(n));
  }
  return unread;
}

// The child's descriptors 0 to 2 are duplicates of this one and share its status flags, so an
// O_NONBLOCK the program set and left behind shows here.
int PtySession::SlaveStatusFlags() const {
  const int flags = fcntl(slave_fd_, F_GETFL);
  if (flags < 0) ThrowErrno("fcntl");
  return flags;
}

std::string PtySession::Describe() const {
  constexpr size_t kTailBytes = 400;
  // If the cut falls after the first byte of a three-byte character, the loop below skips the two
  // continuation bytes left over.
  size_t tail_start = output_.size() > kTailBytes ? output_.size() - kTailBytes : 0;
  // Start on a character, not inside a UTF-8 sequence.
  while (tail_start < output_.size() && (static_cast<unsigned char>(output_[tail_start]) & 0xC0) == 0x80) {
    ++tail_start;
  }
  std::string text = terminal_.Dump();
  text += exit_code_ ? "exited with " + std::to_string(*exit_code_) : "running as pid " + std::to_string(pid_);
  text += ", " + std::to_string(terminal_.Scrollback().size()) + " lines in scrollback, " +
          std::to_string(output_.size()) + " bytes written\n";
  text += "last bytes: " + Escaped(std::string_view(output_).substr(tail_start)) + '\n';
  return text;
}

}  // namespace e2e
