#pragma once
// A program run in a pseudo-terminal of a chosen size, its screen read back through a terminal model:
// tests send keys and assert on what a user would see. Nothing here sleeps: every wait polls the pty
// master against a deadline, and a wait that times out returns false so the test can print Describe().
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness/terminal.hpp"

namespace e2e {

inline constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

struct SessionOptions {
  std::string binary;  // a path; PATH is not searched
  std::vector<std::string> args;
  std::string cwd;  // the home directory when empty
  int columns = 80, rows = 25;
  // Merged over the base environment: PATH (the test's), HOME (a fresh temp dir, removed afterwards),
  // TERM=xterm-256color, COLORTERM=truecolor; no LANG or LC_*. A nullopt value removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // The terminal answers colour queries and takes colours (OSC 4), as xterm does.
  bool takes_colour_sequences = false;
};

// The veldrix binary under test, from VELDRIX_BINARY; throws when the variable is unset.
std::string VeldrixBinary();

// What differs between two termios, stty-style ("-ICANON +ECHO VMIN 1->0"), joined by spaces: empty when
// the terminal was left as it was found.
std::string TermiosDifference(const termios& before, const termios& after);

class PtySession {
 public:
  // Throws std::system_error when the pty cannot be made or the binary cannot be run.
  explicit PtySession(SessionOptions options);
  ~PtySession();  // kills the program's process group if it still runs, and reaps it
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Each of these is one write to the program; output read meanwhile is kept.
  void Send(std::string_view bytes);
  void SendKey(Key key, Modifiers mods = kNoMod);
  void SendKey(char32_t code_point, Modifiers mods = kNoMod);  // SendKey(U'c', kCtrl) sends 03h
  void SendText(std::string_view utf8);
  void SendPaste(std::string_view utf8);

  // Read the program's output until pred holds; false at the deadline or once the program has exited
  // and its output is spent.
  bool WaitFor(const std::function<bool(const PtySession&)>& pred, std::chrono::milliseconds timeout = kDefaultTimeout);
  // On a visible row or in the scrollback.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Read until the program has been silent for `quiet`, or `limit` has passed.
  void Pump(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = kDefaultTimeout);

  const Terminal& Screen() const { return terminal_; }
  std::string Row(int row, Blanks blanks = Blanks::kTrim) const { return terminal_.Row(row, blanks); }
  std::string ScreenText() const { return terminal_.Text(); }
  const std::vector<std::string>& Scrollback() const { return terminal_.Scrollback(); }
  CellInfo Cell(int column, int row) const { return terminal_.Cell(column, row); }
  int CursorColumn() const { return terminal_.CursorColumn(); }
  int CursorRow() const { return terminal_.CursorRow(); }
  bool CursorVisible() const { return terminal_.CursorVisible(); }
  bool AltScreen() const { return terminal_.AltScreen(); }

  // While stalled the program's output is left unread, as by a terminal whose link has stopped: once the pty
  // holds as much as it can, the program's writes wait. What it wrote is read once the stall ends.
  void StallOutput(bool stalled) { output_stalled_ = stalled; }
  // Stops the pty's output as the tty's flow control does (Ctrl-S where the tty handles it): the program's
  // writes wait until someone starts it again.
  void StopOutputFlow();

  // TIOCSWINSZ on the master: the kernel sends SIGWINCH to the foreground process group.
  void Resize(int columns, int rows);
  void Signal(int sig);
  // Closes the master, as a terminal window closing does: the kernel hangs the tty up and sends SIGHUP to
  // the program's session. The screen is read no further.
  void Hangup();
  // The exit code, or 128 + the signal that ended it; nullopt at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  pid_t Pid() const { return pid_; }

  // Of the open file description the program has as stdin, stdout and stderr: still readable after it
  // exits, to see what it left behind.
  termios SlaveTermios() const;
  termios InitialTermios() const { return initial_termios_; }
  int SlaveStatusFlags() const;  // fcntl(F_GETFL): O_NONBLOCK left set shows here
  // What waits in the terminal's input queue, unread by the program: what the shell would read next. Takes it.
  std::string TakeUnreadInput();

  const std::string& Output() const { return output_; }  // every byte the program wrote
  const std::string& HomeDir() const { return home_dir_; }
  std::string Describe() const;  // screen, cursor, process state and the last bytes written

 private:
  // One round of poll(): reads output, writes pending input, notices the exit. False if nothing happened
  // before the deadline.
  bool PollOnce(std::chrono::steady_clock::time_point deadline);
  bool ReadOutput(std::chrono::steady_clock::time_point deadline);  // true if it read anything
  void WritePending();
  void Reap(int status);
  void Flush();
  void Start(const SessionOptions& options);
  void Release();

  Terminal terminal_;
  std::string home_dir_;
  bool own_home_ = false;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  termios initial_termios_{};
  std::string output_;
  std::string pending_input_;
  bool output_stalled_ = false;
};

}  // namespace e2e
