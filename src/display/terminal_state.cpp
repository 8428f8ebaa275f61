#include "display/terminal_state.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "display/colour_depth.hpp"
#include "display/pixel_writer.hpp"
#include "display/terminal_input.hpp"
#include "platform/scratch_dir.hpp"
#include "platform/signals.hpp"

namespace display::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnterAlt = "\x1b[?1049h";
constexpr std::string_view kLeaveAlt = "\x1b[?1049l";
constexpr std::string_view kPushFlags = "\x1b[>27u";  // disambiguate, event types, all keys as escapes, their text
constexpr std::string_view kPopFlags = "\x1b[<u";
constexpr std::string_view kNoFlags = "\x1b[=0;1u";  // the flags on top of the stack set to none
// ESC \ ends a control string (and ESC aborts an escape sequence on the way); CAN aborts whatever is left.
constexpr std::string_view kEndWhatWasCut = "\x1b\\\x18";
constexpr std::string_view kEndChunks = "\x1b_Gm=0,q=2;\x1b\\";
constexpr std::string_view kDeleteRangeFrom = "\x1b_Ga=d,d=R,x=";
constexpr std::string_view kDeleteRangeTo = ",y=";
constexpr std::string_view kQuietEnd = ",q=2\x1b\\";
constexpr std::string_view kDeleteVisible = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr std::string_view kEraseScreen = "\x1b[0m\x1b[2J";

// The way out's deadlines: the terminal's time to take what the program sent, the output thread's to stop,
// then the restore and the text after it. Together about two seconds.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr auto kStopTime = std::chrono::milliseconds(200);
constexpr int64_t kRestoreMs = 600;
// How long key reports are read off after the keyboard flags are popped.
constexpr int64_t kReportsMs = 100;

// Signals that mean the program has gone wrong where it runs: the terminal is given back from the handler
// and the signal goes on to end the program as it would have.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What the terminal shows, kept where a signal handler can reach it without allocating. The screen and the
// keyboard flags as sent to the output thread and as it has written them: until the two agree the terminal
// may be in either state, and the restore undoes both.
struct Shown {
  termios found{};
  std::atomic<bool> raw{false};
  std::atomic<bool> alt_screen_sent{false};
  std::atomic<bool> alt_screen_written{false};
  std::atomic<bool> kitty_sent{false};
  std::atomic<bool> kitty_written{false};
  bool keys_to_shell = false;
  std::atomic<uint32_t> first_image_id{0};
  // Written once before the alternate screen is first shown.
  std::array<char, kColoursBackBytes> colours_back{};
  std::atomic<size_t> colours_back_size{0};

  std::string_view ColoursBack() const { return {colours_back.data(), colours_back_size.load()}; }
  std::atomic<bool> sixel{false};

  bool AltScreen() const { return alt_screen_sent.load() || alt_screen_written.load(); }
  bool Kitty() const { return kitty_sent.load() || kitty_written.load(); }
};
Shown shown;

// Once the keys are the shell's, each screen's flags stay pushed, for the restore to pop, but set to none.
std::string_view ShellFlags(bool kitty) { return kitty && shown.keys_to_shell ? kNoFlags : ""; }

void Send(OutputThread& output, std::string bytes, bool alt_screen, bool kitty) {
  shown.alt_screen_sent.store(alt_screen);
  shown.kitty_sent.store(kitty);
  output.Text(std::move(bytes));
  output.Then([alt_screen, kitty] {
    shown.alt_screen_written.store(alt_screen);
    shown.kitty_written.store(kitty);
  });
}

std::atomic<bool> resized{false};
std::atomic<bool> stop_requested{false};
std::atomic<bool> continued{false};

extern "C" void OnResize(int) {
  resized.store(true);
  platform::signals::Wake();
}
extern "C" void OnStop(int) {
  stop_requested.store(true);
  platform::signals::Wake();
}
extern "C" void OnContinue(int) {
  continued.store(true);
  platform::signals::Wake();
}

int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
}

// Writes to a non-blocking standard output, waiting for room until `deadline_ms`. Async-signal-safe.
bool WriteBy(std::string_view bytes, int64_t deadline_ms) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const int64_t left_ms = deadline_ms - NowMs();
    if (left_ms <= 0) return false;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left_ms));
  }
  return true;
}

// Returns the flags to put back.
int MakeOutputNonBlocking() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

// The next byte of `fd` if one comes by `deadline_ms`. Async-signal-safe.
bool NextByte(int fd, int64_t deadline_ms, char& byte) {
  pollfd in{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&in, 1, static_cast<int>(std::max<int64_t>(0, deadline_ms - NowMs())));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (in.revents & POLLIN) != 0 && ::read(fd, &byte, 1) == 1;
  }
}

// The restore on a non-blocking standard output, the crash handler's as well. A terminal that has not taken
// what came before has that discarded (and its output started again, should it have been stopped), then the
// restore is written anew: it begins by ending whatever the discarding cut.
void Restore(bool drained, bool new_line, std::string_view after, int output_flags, int64_t deadline_ms) {
  const bool kitty = shown.Kitty();
  const RestoreBytes bytes = MakeRestoreBytes(shown.AltScreen(), kitty, new_line, shown.first_image_id.load(),
                                              shown.sixel.load(), shown.ColoursBack());
  const int64_t restore_deadline_ms = deadline_ms - (after.empty() ? 0 : kRestoreMs / 3);
  if (!drained || !WriteBy(bytes.View(), NowMs() + (restore_deadline_ms - NowMs()) / 2)) {
    tcflush(STDOUT_FILENO, TCOFLUSH);
    tcflow(STDOUT_FILENO, TCOON);
    WriteBy(bytes.View(), restore_deadline_ms);
  }
  // Until the terminal has taken the flags popped, keys come as reports the shell cannot read; still raw, so
  // that they are read as they come. Once the keys were left to the shell, the flags were none already.
  if (kitty && !shown.keys_to_shell) {
    ReadOffKeyReports(STDIN_FILENO, static_cast<int>(std::min(kReportsMs, restore_deadline_ms - NowMs())));
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &shown.found);
  shown.raw.store(false);
  for (auto* flag : {&shown.alt_screen_sent, &shown.alt_screen_written, &shown.kitty_sent, &shown.kitty_written}) {
    flag->store(false);
  }
  WriteBy(after, deadline_ms);
  if (output_flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, output_flags);
}

extern "C" void OnCrash(int signal_number) {
  if (shown.raw.load()) {
    const int flags = MakeOutputNonBlocking();
    StopOutputFromSignalHandler();
    Restore(true, true, {}, flags, NowMs() + kRestoreMs);
  }
  platform::scratch_dir::RemoveFromSignalHandler();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

// A terminal cannot be asked to hold back input, nor be given back what was read, so the reports are read a
// byte at a time and only while each byte may still belong to one: the first that cannot is the only byte of
// a key typed after them that is lost (with the bytes before it, should it end an escape sequence of another
// kind), and whatever follows stays for the shell. Reports begin with ESC [, have only digits, ';' and ':' as
// parameters, and end in 'u', or in a legacy key's final byte with an event type or another key after a ':',
// which no terminal without the protocol sends.
void ReadOffKeyReports(int fd, int wait_ms) {
  constexpr size_t kLongestReport = 64;
  constexpr std::string_view kLegacyFinals = "~ABCDEFHPQS";
  const int64_t deadline_ms = NowMs() + wait_ms;
  for (;;) {
    char byte = 0;
    if (!NextByte(fd, deadline_ms, byte) || byte != '\x1b') return;
    if (!NextByte(fd, deadline_ms, byte) || byte != '[') return;
    bool colon = false;
    size_t length = 2;
    for (;;) {
      if (++length > kLongestReport || !NextByte(fd, deadline_ms, byte)) return;
      if ((byte >= '0' && byte <= '9') || byte == ';') continue;
      if (byte == ':') {
        colon = true;
        continue;
      }
      if (byte == 'u' || (colon && kLegacyFinals.find(byte) != std::string_view::npos)) break;
      return;
    }
  }
}

RestoreBytes MakeRestoreBytes(bool alt_screen, bool kitty_keyboard, bool new_line, uint32_t first_image_id, bool sixel,
                              std::string_view colours_back) {
  RestoreBytes restore;
  const auto add = [&restore](std::string_view bytes) {
    for (const char c : bytes) restore.bytes[restore.size++] = c;
  };
  const auto add_decimal = [&restore](uint32_t value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) restore.bytes[restore.size++] = digits[--n];
  };
  add(kEndWhatWasCut);
  if (alt_screen && first_image_id != 0) {
    // An upload cut between its chunks takes the next commands for more of it: a last, empty chunk ends it.
    add(kEndChunks);
    // Every id the program may have used, images kept for later included; terminals that do not delete by
    // range still take away every placement on the alternate screen, which only the program's are on.
    add(kDeleteRangeFrom);
    add_decimal(first_image_id);
    add(kDeleteRangeTo);
    add_decimal(first_image_id + kImageIds - 1);
    add(kQuietEnd);
    add(kDeleteVisible);
  }
  // The sixels go with the text they cover.
  if (alt_screen && sixel) add(kEraseScreen);
  if (alt_screen) {
    add(colours_back.substr(0, kColoursBackBytes));
    if (kitty_keyboard) add(kPopFlags);
    add(kLeaveAlt);
  }
  if (kitty_keyboard) add(kPopFlags);
  add("\x1b[0m\x1b[?25h");
  if (new_line) add("\r\n");
  return restore;
}

TextPalette MakeTextPalette(const std::array<std::string, 16>& answered) {
  TextPalette palette;
  for (size_t i = 0; i < answered.size(); ++i) {
    if (answered[i].empty()) continue;
    const colour::Rgb8 c = SgrColour(static_cast<uint8_t>(i));
    char name[16];
    std::snprintf(name, sizeof name, "rgb:%02x/%02x/%02x", c.r, c.g, c.b);
    palette.set += ";" + std::to_string(i) + ";" + name;
    palette.back += ";" + std::to_string(i) + ";" + answered[i].substr(0, kLongestColourName);
  }
  if (palette.set.empty()) return palette;
  palette.set = "\x1b]4" + palette.set + "\x1b\\";
  palette.back = "\x1b]4" + palette.back + "\x1b\\";
  return palette;
}

TerminalState::TerminalState(const termios& found) {
  shown.found = found;
  EnterRawMode();
  for (const int s : kCrashSignals) InstallHandler(s, OnCrash);
  InstallHandler(SIGWINCH, OnResize);
  InstallHandler(SIGTSTP, OnStop);
  InstallHandler(SIGCONT, OnContinue);
}

TerminalState::~TerminalState() {
  if (shown.raw.load()) Restore(true, false, {}, MakeOutputNonBlocking(), NowMs() + kRestoreMs);
}

void TerminalState::EnterAltScreen(OutputThread& output) {
  const bool kitty = shown.kitty_sent.load();
  Send(output,
       std::string(kEnterAlt) + std::string(kitty ? kPushFlags : "") + std::string(ShellFlags(kitty)) + palette_set_,
       true, kitty);
}

void TerminalState::LeaveAltScreen(OutputThread& output) {
  const bool kitty = shown.kitty_sent.load();
  Send(output,
       std::string(shown.ColoursBack()) + std::string(kitty ? kPopFlags : "") + std::string(kLeaveAlt) +
           std::string(ShellFlags(kitty)),
       false, kitty);
}

void TerminalState::UseKittyKeyboard(OutputThread& output) {
  Send(output, std::string(kPushFlags) + std::string(ShellFlags(true)), shown.alt_screen_sent.load(), true);
}

void TerminalState::UseGraphics(uint32_t first_image_id) { shown.first_image_id.store(first_image_id); }

void TerminalState::UseTextPalette(const std::array<std::string, 16>& answered) {
  const TextPalette palette = MakeTextPalette(answered);
  palette_set_ = palette.set;
  const size_t size = std::min(palette.back.size(), kColoursBackBytes);
  std::copy_n(palette.back.begin(), size, shown.colours_back.begin());
  shown.colours_back_size.store(size);
}

void TerminalState::UseSixel() { shown.sixel.store(true); }

void TerminalState::LeaveKeysToShell(OutputThread& output) {
  shown.keys_to_shell = true;
  EnterRawMode();
  if (!shown.kitty_sent.load()) return;
  output.Text(std::string(kNoFlags));
  // Keys typed from here on are the shell's, so the reports still coming are read off now rather than at the
  // restore, where they would be behind those keys.
  output.Drain(Clock::now() + kDrainTime);
  ReadOffKeyReports(STDIN_FILENO, static_cast<int>(kReportsMs));
}

void TerminalState::EnterRawMode() {
  termios raw = shown.found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (shown.keys_to_shell) {
    // Ctrl-C alone signals, and what was typed before it stays queued.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 0x03;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  // Now, not once output has drained: a terminal that takes none must not hold the program here.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  shown.raw.store(true);
}

void TerminalState::GiveBack(OutputThread& output, std::string_view after) {
  if (!shown.raw.load()) return;
  const auto start = Clock::now();
  const bool drained = output.Drain(start + kDrainTime);
  const int flags = MakeOutputNonBlocking();
  if (!drained) output.Abandon(Clock::now() + kStopTime);
  Restore(drained, false, after, flags, NowMs() + kRestoreMs);
}

void TerminalState::Suspend(OutputThread& output) {
  resume_alt_screen_ = shown.alt_screen_sent.load();
  resume_kitty_ = shown.kitty_sent.load();
  GiveBack(output, {});
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  InstallHandler(SIGTSTP, OnStop);
  continued.store(false);
  tcgetattr(STDIN_FILENO, &shown.found);
  EnterRawMode();
}

void TerminalState::Resume(OutputThread& output) {
  if (resume_kitty_) UseKittyKeyboard(output);
  if (resume_alt_screen_) EnterAltScreen(output);
}

bool TerminalState::Raw() const { return shown.raw.load(); }

bool TerminalState::TakeResized() { return resized.exchange(false); }
bool TerminalState::TakeStopRequested() { return stop_requested.exchange(false); }
bool TerminalState::TakeContinued() { return continued.exchange(false); }

}  // namespace display::terminal
