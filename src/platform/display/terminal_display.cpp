/*
 * Shows the adapter's text screen on a terminal and feeds what is typed there to the keyboard. The
 * program's thread waits in ReadInput, which polls standard input and the signal wake-up
 * descriptor, decodes what came and delivers keys; Present turns the adapter's state into one line
 * of text or a full frame. Both go to Writer, a queue whose own thread does the blocking writes.
 * Window and job-control signals set flags ReadInput acts on, and crash_state mirrors the terminal
 * modes in force so that a crash can undo them. Restore drains the queue before the saved settings
 * go back.
 */
#include "platform/display/terminal_display.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display/frame_writer.hpp"
#include "platform/display/terminal_input.hpp"
#include "platform/keyboard.hpp"
#include "platform/scratch_dir.hpp"
#include "platform/signals.hpp"
#include "platform/vga.hpp"
#include "text/cp437.hpp"

namespace platform {
namespace {

using terminal::InputEvent;
using terminal::KeyEvent;

constexpr int kFramesPerSecond = 70;
// Integer division: 14,285,714 ns, a little under 14.3 ms a frame.
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / kFramesPerSecond);
constexpr int kKittyFlags = 1 | 2 | 8 | 16;  // disambiguate, event types, all keys as escapes, their text
constexpr auto kQueryTimeout = std::chrono::milliseconds(300);
constexpr auto kDrainTimeout = std::chrono::seconds(2);

constexpr const char* kEnterAltScreen = "\x1b[?1049h";
constexpr const char* kLeaveAltScreen = "\x1b[?1049l";

// What the crash handler needs, kept where it can reach it without allocating.
struct CrashState {
  // Filled in before `raw` becomes true, so a handler that sees `raw` set reads complete settings.
  termios saved{};
  std::atomic<bool> raw{false};
  std::atomic<bool> alt_screen{false};
  std::atomic<bool> kitty{false};
};
CrashState crash_state;

std::atomic<bool> resized{false};
std::atomic<bool> stop_requested{false};
std::atomic<bool> continued{false};

extern "C" void OnResize(int) {
  resized.store(true);
  signals::Wake();
}
extern "C" void OnStop(int) {
  stop_requested.store(true);
  signals::Wake();
}
extern "C" void OnContinue(int) {
  continued.store(true);
  signals::Wake();
}

// Carries on after a short write and after EINTR; any other error drops the rest without a word.
// It runs in the crash handler too, so it may neither allocate nor lock.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Everything a terminal needs to be itself again, as async-signal-safe steps.
void RestoreTerminalFromSignal() {
  if (!crash_state.raw.load()) return;
  // The keyboard flags were pushed on the main screen, and the protocol keeps a separate stack for
  // each screen, so the alternate screen is left before they are popped.
  if (crash_state.alt_screen.load()) WriteAll(STDOUT_FILENO, kLeaveAltScreen);
  if (crash_state.kitty.load()) WriteAll(STDOUT_FILENO, "\x1b[<u");
  WriteAll(STDOUT_FILENO, "\x1b[0m\x1b[?25h\r\n");
  // TCSAFLUSH throws away input not yet read, so half an escape sequence does not reach the shell
  // as typed text.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &crash_state.saved);
  crash_state.raw.store(false);
}

extern "C" void OnCrash(int signal_number) {
  RestoreTerminalFromSignal();
  scratch_dir::RemoveFromSignalHandler();
  // The signal is blocked while its handler runs, so the raised one waits until this returns and
  // then meets the default action: the process ends by the signal itself, and its parent sees
  // that.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a system call cut short by the signal comes back with EINTR, and ReadInput gets
  // round to the flags.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

// From the steady clock, so setting the wall clock cannot stretch or cut the decoder's and hold
// tracker's time-outs, which are reckoned in these milliseconds.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The standard text-mode colours: line-mode text keeps them whatever the DAC holds at the time.
Rgb8 StandardColour(uint8_t colour) {
  static const Vga standard;
  return Dac6To8(standard.ColourOf(colour));
}

// A line-mode line written over the terminal's current one: back to its start, the text, the rest erased.
std::string LineBytes(std::string_view line, std::string_view after) {
  std::string bytes;
  // The 4 is the carriage return and the three bytes of the erase sequence.
  bytes.reserve(line.size() + after.size() + 4);
  bytes += '\r';
  bytes += line;
  bytes += "\x1b[K";
  bytes += after;
  return bytes;
}

// 38 selects the foreground, 48 the background: red 170 as a 24-bit foreground gives
// "\x1b[38;2;170;0;0m". The longest form has 19 characters and its terminator, well within the
// buffer.
std::string Sgr(terminal::ColourDepth depth, bool foreground, Rgb8 c) {
  char buffer[32];
  if (depth == terminal::ColourDepth::kTrueColour) {
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;2;%d;%d;%dm", foreground ? 38 : 48, c.r, c.g, c.b);
  } else {
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;5;%dm", foreground ? 38 : 48,
                  terminal::Nearest256({c.r, c.g, c.b}));
  }
  return buffer;
}

// The output thread: takes text (never dropped) and frames (only the newest one kept) in order and
// writes them to the terminal with blocking writes, so the program's own timing never waits for it.
class Writer {
 public:
  explicit Writer(terminal::ColourDepth depth) : frames_(depth), thread_([this] { Run(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the thread cannot miss it between testing its condition and going
      // to sleep.
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Text(std::string text) {
    if (text.empty()) return;
    Post({Item::Kind::kText, std::move(text), {}});
  }
  // Goes through the queue like the rest, because frames_ belongs to the output thread and the
  // reset has to fall between the right two frames.
  void Invalidate() { Post({Item::Kind::kInvalidate, {}, {}}); }
  void Frame(const terminal::Frame& frame) {
    std::lock_guard lock(mutex_);
    // Only a frame at the very end is replaced, which keeps the order against text. With frame A
    // and a text queued, frame B is appended; a frame C after that takes B's place.
    if (!queue_.empty() && queue_.back().kind == Item::Kind::kFrame) {
      queue_.back().frame = frame;  // the terminal has not taken the last one: send the newest instead
    } else {
      queue_.push_back({Item::Kind::kFrame, {}, frame});
    }
    wake_.notify_all();
  }
  // Waits until everything posted has been written (or the terminal stopped taking output for too long).
  void Drain() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the item last taken from it may still be on its way to the
    // terminal, and busy_ stands for that one.
    drained_.wait_for(lock, kDrainTimeout, [this] { return queue_.empty() && !busy_; });
  }

 private:
  struct Item {
    enum class Kind : uint8_t { kText, kInvalidate, kFrame };
    Kind kind;
    std::string text;
    terminal::Frame frame;
  };

  void Post(Item item) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(item));
    }
    wake_.notify_all();
  }

  void Run() {
    // Signals belong to the program's thread, where its waits see them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::string bytes;
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        // Cleared under the lock once the previous item's write has returned, so Drain cannot see
        // the work as done too early.
        busy_ = false;
        drained_.notify_all();
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        // Reached with an empty queue only when quitting, so what was posted before the destructor
        // ran is still written.
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      // The lock is released by now, so a slow terminal holds up this thread and not the one that
      // posts.
      switch (item.kind) {
        case Item::Kind::kText: WriteAll(STDOUT_FILENO, item.text); break;
        case Item::Kind::kInvalidate: frames_.Invalidate(); break;
        case Item::Kind::kFrame:
          bytes.clear();
          frames_.Write(item.frame, bytes);
          WriteAll(STDOUT_FILENO, bytes);
          break;
      }
    }
  }

  terminal::FrameWriter frames_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Item> queue_;
  bool busy_ = false;
  bool quit_ = false;
  // Declared last on purpose: the thread starts as soon as it is constructed and uses the members
  // above at once.
  std::thread thread_;
};

// Works in one of two modes. In line mode the cursor's row is kept up to date on the terminal's
// current line and finished lines scroll away as ordinary output; in full-screen mode the
// alternate screen shows whole frames. A cleared or copied screen switches to the second,
// kLineMode back to the first.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(terminal::ColourDepth depth, termios saved) : depth_(depth), saved_(saved) {
    crash_state.saved = saved;
    EnterRawMode();
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) InstallHandler(s, OnCrash);
    InstallHandler(SIGWINCH, OnResize);
    InstallHandler(SIGTSTP, OnStop);
    InstallHandler(SIGCONT, OnContinue);
    // A write to a terminal that has gone then fails with an error, which WriteAll takes, instead
    // of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    ReadSize();
    writer_ = std::make_unique<Writer>(depth_);
    next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
  }

  ~TerminalDisplay() override {
    // Finish has already restored the terminal in the usual case and left `raw` false; this covers
    // a display destroyed without it.
    if (crash_state.raw.load()) Restore();
  }

  void WaitRetrace() override {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_frame_) break;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_frame_ - now).count();
      // The cast cuts off the fraction, so 0.4 ms left would poll with no wait and spin; one more
      // millisecond makes the wait reach the deadline.
      ReadInput(static_cast<int>(wait) + 1, /*until_key=*/false);
    }
    // A program that fell behind starts afresh instead of hurrying through the frames it missed.
    const auto now = std::chrono::steady_clock::now();
    // With the frame due at 100 ms, waking at 105 sets the next for 114.3, on the old beat; waking
    // at 120 has missed that one, so it becomes 134.3.
    next_frame_ = next_frame_ + kFramePeriod < now ? now + kFramePeriod : next_frame_ + kFramePeriod;
    ++frames_;
    Present();
  }

  bool InRetrace() const override {
    // next_frame_ less one period is when the last retrace began, so this is true for the first
    // tenth of a frame, about 1.4 ms.
    return std::chrono::steady_clock::now() + kFramePeriod - next_frame_ < kFramePeriod / 10;
  }

  void WaitForInput() override {
    Present();
    const uint64_t keys_before = keys_delivered_;
    // Key releases do not count as input here; a pending break or a signal also ends the wait.
    while (keys_delivered_ == keys_before && !keyboard().BreakPending() && !interrupted_) {
      ReadInput(-1, /*until_key=*/true);
    }
    interrupted_ = false;
  }

  void PollInput() override {
    ReadInput(0, /*until_key=*/false);
    Present();
  }

  void Notice(ConsoleEvent event) override {
    switch (event) {
      case ConsoleEvent::kLineBreak:
        if (!full_screen_) {
          // The row gets its final text before the cursor leaves it, since Present draws no row
          // but the cursor's.
          writer_->Text(LineBytes(RenderLine(vga().cursor.row), "\r\n"));
          shown_line_.clear();
        }
        break;
      case ConsoleEvent::kScreenCleared:
      case ConsoleEvent::kScreenCopied:
        if (!full_screen_) EnterFullScreen();
        break;
      case ConsoleEvent::kLineMode:
        if (full_screen_) LeaveFullScreen();
        break;
      case ConsoleEvent::kBell: writer_->Text("\a"); break;
      case ConsoleEvent::kModeSet: break;
    }
  }

  void Finish(std::string_view text) override {
    Present();
    // Puts `text` on a line of its own instead of after the last unfinished one.
    if (!full_screen_ && !shown_line_.empty()) writer_->Text("\r\n");
    Restore();
    // Bypasses the writer, so it has to follow Restore, which has waited for the queue and put the
    // saved output settings back.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 protected:
  // Not done in the constructor: keys typed during the query are delivered at its end, and that
  // needs the keyboard Attach hands over.
  void Attached() override { DetectKittyKeyboard(); }

 private:
  void EnterRawMode() {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Without output processing a "\n" moves down but not to the left edge, hence the "\r\n"
    // throughout this display.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // With ISIG off, Ctrl-C and Ctrl-Z arrive as input for the decoder instead of as signals from
    // the terminal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    crash_state.raw.store(true);
  }

  // Drains twice: queued output must go out before the modes are undone, and the undoing itself
  // before the settings change. full_screen_ and kitty_ keep their values, from which Suspend
  // later rebuilds the modes.
  void Restore() {
    writer_->Drain();
    std::string bytes;
    if (full_screen_) bytes += kLeaveAltScreen;
    if (kitty_) bytes += "\x1b[<u";
    bytes += "\x1b[0m\x1b[?25h";
    writer_->Text(bytes);
    writer_->Drain();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    crash_state.raw.store(false);
    crash_state.alt_screen.store(false);
    crash_state.kitty.store(false);
  }

  void ReadSize() {
    winsize ws{};
    // A failed call or a size of zero keeps the last known size, which starts as that of the
    // adapter's screen.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
  }

  bool TooSmall() const { return columns_ < kScreenColumns || rows_ < kScreenRows; }

  // Asks for the kitty keyboard flags, then for the device attributes that every terminal answers: a flags
  // reply before the attributes reply means the protocol is there.
  void DetectKittyKeyboard() {
    WriteAll(STDOUT_FILENO, "\x1b[?u\x1b[c");
    const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
    querying_ = true;
    // Ends with the attributes reply or after 300 ms, so a terminal that answers nothing delays
    // the start by no more than that and counts as having no kitty keyboard.
    while (querying_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      ReadInput(static_cast<int>(left.count()), /*until_key=*/false);
    }
    // After a time-out this sends later keys straight on and makes Handle ignore a flags reply
    // that comes late.
    querying_ = false;
    if (kitty_) {
      decoder_.SetKittyMode(true);
      crash_state.kitty.store(true);
      WriteAll(STDOUT_FILENO, "\x1b[>" + std::to_string(kKittyFlags) + "u");
    }
    DeliverEarlyKeys(NowMs());
  }

  // Keys typed while the terminal was being asked about itself.
  void DeliverEarlyKeys(int64_t now_ms) {
    std::vector<KeyEvent> early;
    // They were put aside because only the replies settle whether they go to the keyboard directly
    // or through the hold tracker.
    early.swap(pending_keys_);
    for (const KeyEvent& k : early) {
      if (kitty_) {
        Deliver(k);
      } else {
        held_.clear();
        holds_.Feed(k, now_ms, held_);
        for (const KeyEvent& h : held_) Deliver(h);
      }
    }
  }

  void EnterFullScreen() {
    // Finishes the current line on the main screen, so it is still there when the alternate screen
    // is left.
    if (!shown_line_.empty()) writer_->Text(LineBytes(shown_line_, "\r\n"));
    shown_line_.clear();
    full_screen_ = true;
    // Set before the sequence is even queued: a crash in between leaves a screen not yet entered,
    // rather than staying on one.
    crash_state.alt_screen.store(true);
    writer_->Text(std::string(kEnterAltScreen) + "\x1b[?25l");
    // The alternate screen does not hold the last frame, so the next one must be drawn in full.
    writer_->Invalidate();
    small_message_shown_ = false;
  }

  void LeaveFullScreen() {
    full_screen_ = false;
    crash_state.alt_screen.store(false);
    writer_->Text(std::string(kLeaveAltScreen) + "\r");
    shown_line_.clear();
  }

  // The adapter's row as terminal text: standard colours, the terminal's own background for black.
  std::string RenderLine(int row) {
    int last = kScreenColumns - 1;
    while (last >= 0) {
      const VisibleCell c = vga().Visible(last, row);
      // Blanks at the end of the row are dropped unless their background shows: a space with
      // attribute 0x07 goes, one with 0x17 stays. A row of nothing but such blanks gives an empty
      // string, which callers test for.
      if ((c.character != ' ' && c.character != 0) || (c.attribute & 0x70) != 0) break;
      --last;
    }
    if (last < 0) return {};
    std::string out = "\x1b[0m";
    // -1 matches no colour, so the first cell sets both; afterwards a sequence is written only
    // where the colour changes.
    int fg = -1, bg = -1;
    for (int col = 0; col <= last; ++col) {
      const VisibleCell c = vga().Visible(col, row);
      const int f = c.attribute & 0x0F;
      const int b = (c.attribute >> 4) & 0x07;
      if (f != fg) {
        out += Sgr(depth_, true, StandardColour(static_cast<uint8_t>(f)));
        fg = f;
      }
      if (b != bg) {
        out += b == 0 ? std::string("\x1b[49m") : Sgr(depth_, false, StandardColour(static_cast<uint8_t>(b)));
        bg = b;
      }
      cp437::AppendUtf8(out, c.character);
    }
    out += "\x1b[0m";
    return out;
  }

  // Copies the screen with its colours resolved, so the output thread never has to read the
  // adapter while the program changes it.
  terminal::Frame Snapshot() {
    terminal::Frame frame;
    for (int row = 0; row < kScreenRows; ++row) {
      for (int col = 0; col < kScreenColumns; ++col) {
        const VisibleCell v = vga().Visible(col, row);
        const Rgb8 fg = Dac6To8(v.foreground), bg = Dac6To8(v.background);
        frame.cells[size_t(row) * kScreenColumns + size_t(col)] = {v.character, {fg.r, fg.g, fg.b}, {bg.r, bg.g, bg.b},
                                                                   v.blinks};
      }
    }
    frame.cursor_column = vga().cursor.column;
    frame.cursor_row = vga().cursor.row;
    frame.cursor_visible = vga().cursor.Visible();
    return frame;
  }

  void Present() {
    if (!full_screen_) {
      std::string line = RenderLine(vga().cursor.row);
      const int column = vga().cursor.column;
      // Called for each frame and each poll, so an unchanged line costs the terminal nothing.
      if (line != shown_line_ || column != shown_column_) {
        std::string bytes = LineBytes(line, "\r");
        // Left out for column 0, because terminals take a count of 0 as 1 and would move the
        // cursor one to the right.
        if (column > 0) bytes += "\x1b[" + std::to_string(column) + "C";
        bytes += vga().cursor.Visible() ? "\x1b[?25h" : "\x1b[?25l";
        writer_->Text(std::move(bytes));
        shown_line_ = std::move(line);
        shown_column_ = column;
      }
      return;
    }
    if (TooSmall()) {
      // Written once for each size; Redraw clears the flag when the window changes, so the numbers
      // shown follow it.
      if (!small_message_shown_) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "\x1b[0m\x1b[H\x1b[2J\x1b[?25lveldrix needs a window of at least 80x25; this one is %dx%d.\r\n"
                      "Please make it larger.",
                      columns_, rows_);
        writer_->Text(message);
        writer_->Invalidate();
        small_message_shown_ = true;
      }
      return;
    }
    small_message_shown_ = false;
    writer_->Frame(Snapshot());
  }

  // Draws nothing itself but forgets what the terminal is believed to show. The column -1 equals
  // no real one, so the next Present sends even an empty line.
  void Redraw() {
    writer_->Invalidate();
    small_message_shown_ = false;
    shown_line_.clear();
    shown_column_ = -1;
  }

  // Ctrl-Z: the terminal goes back to the shell as it was, and comes back drawn afresh.
  void Suspend() {
    Restore();
    const bool was_full = full_screen_;
    // The default action has to be back for the raised signal to stop the process; execution goes
    // on at the next line once the shell continues it.
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    InstallHandler(SIGTSTP, OnStop);
    // The modes are rebuilt right here, so ReadInput need not do it a second time.
    continued.store(false);
    // Settings changed at the shell meanwhile become the ones to restore at the end.
    tcgetattr(STDIN_FILENO, &saved_);
    crash_state.saved = saved_;
    EnterRawMode();
    std::string bytes;
    if (kitty_) {
      bytes += "\x1b[>" + std::to_string(kKittyFlags) + "u";
      crash_state.kitty.store(true);
    }
    if (was_full) {
      bytes += std::string(kEnterAltScreen) + "\x1b[?25l";
      crash_state.alt_screen.store(true);
    }
    writer_->Text(bytes);
    ReadSize();
    Redraw();
    Present();
  }

  void Deliver(const KeyEvent& key) {
    // Nobody can see the screen then, so presses are swallowed; releases still pass, or a key held
    // during the resize would stay down.
    const bool dropped = full_screen_ && TooSmall() && key.kind != KeyEvent::Kind::kRelease;
    if (dropped) return;
    if (key.kind == KeyEvent::Kind::kRelease) {
      keyboard().Break(key.scan);
    } else {
      keyboard().Make(key.scan, key.character);
      ++keys_delivered_;
    }
  }

  void Handle(const std::vector<InputEvent>& events, int64_t now_ms) {
    for (const InputEvent& e : events) {
      switch (e.type) {
        case InputEvent::Type::kKey:
          if (querying_) {
            pending_keys_.push_back(e.key);
          } else if (kitty_) {
            Deliver(e.key);
          } else {
            held_.clear();
            holds_.Feed(e.key, now_ms, held_);
            for (const KeyEvent& k : held_) Deliver(k);
          }
          break;
        case InputEvent::Type::kCtrlBreak: keyboard().SignalBreak(); break;
        // Carried out at the end of ReadInput, after the other events of this batch.
        case InputEvent::Type::kSuspend: suspend_pending_ = true; break;
        case InputEvent::Type::kKittyKeyboardReply:
          if (querying_) kitty_ = true;
          break;
        case InputEvent::Type::kDeviceAttributesReply:
          querying_ = false;
          break;
      }
    }
  }

  // Waits up to timeout_ms (-1: until something happens) for input, handling what arrives; time-outs of a
  // pending Esc and of inferred key holds are served on the way.
  void ReadInput(int timeout_ms, bool until_key) {
    int64_t now = NowMs();
    std::optional<int64_t> deadline = decoder_.NextDeadlineMs();
    // Waits no longer than the nearer of the two deadlines: a time-out of 15 ms with one due in 5
    // polls for 5, and -1 becomes 5 as well. ReadInput can thus return early with nothing, which
    // is why its callers loop.
    if (const auto h = holds_.NextDeadlineMs(); h && (!deadline || *h < *deadline)) deadline = h;
    int wait = timeout_ms;
    if (deadline) {
      const int until = static_cast<int>(std::max<int64_t>(0, *deadline - now));
      wait = wait < 0 ? until : std::min(wait, until);
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
    // Read again because the poll may have taken long; the time-outs below are judged by the time
    // now.
    now = NowMs();
    std::vector<InputEvent> events;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      signals::DrainWake();
      interrupted_ = until_key && signals::Pending();
    }
    const pollfd& fd = fds[0];
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now, events);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal went away: the hang-up signal, or this, ends the program.
        std::raise(SIGHUP);
        // Lets WaitForInput return instead of polling a dead terminal again and again.
        interrupted_ = true;
      }
    } else if (ready < 0 && errno == EINTR) {
      interrupted_ = until_key && signals::Pending();
    }
    // After the feed, so that bytes just read can complete a sequence before its time-out is
    // judged.
    decoder_.Tick(now, events);
    Handle(events, now);
    if (!kitty_) {
      held_.clear();
      holds_.Tick(now, held_);
      for (const KeyEvent& k : held_) Deliver(k);
    }
    if (resized.exchange(false)) {
      ReadSize();
      Redraw();
      Present();
    }
    // Continued after a stop that did not pass through Suspend: the shell may have changed the
    // settings, so raw mode is set again.
    if (continued.exchange(false)) {
      EnterRawMode();
      Redraw();
      Present();
    }
    if (stop_requested.exchange(false)) suspend_pending_ = true;
    if (suspend_pending_) {
      suspend_pending_ = false;
      Suspend();
    }
  }

  terminal::ColourDepth depth_;
  termios saved_;
  std::unique_ptr<Writer> writer_;
  terminal::InputDecoder decoder_;
  terminal::HoldTracker holds_;
  std::vector<KeyEvent> held_;
  std::vector<KeyEvent> pending_keys_;
  std::chrono::steady_clock::time_point next_frame_;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  bool full_screen_ = false;
  bool kitty_ = false;
  bool querying_ = false;
  bool small_message_shown_ = false;
  bool suspend_pending_ = false;
  bool interrupted_ = false;
  uint64_t keys_delivered_ = 0;
  std::string shown_line_;
  int shown_column_ = -1;
};

}  // namespace

TerminalDisplayResult OpenTerminalDisplay() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return {nullptr, "veldrix: this terminal cannot show the screen (TERM is unset or \"dumb\")\n"};
  }
  termios saved{};
  // tcgetattr fills in the settings to be restored, so it has to run before the display's
  // constructor changes them.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return {nullptr, "veldrix: standard input and output must be a terminal\n"};
  }
  const char* colorterm = std::getenv("COLORTERM");
  // A string_view must not be built from a null pointer, so an unset COLORTERM becomes an empty
  // one.
  const auto depth = terminal::ColourDepthFor(term, colorterm == nullptr ? "" : colorterm);
  return {std::make_unique<TerminalDisplay>(depth, saved), {}};
}

}  // namespace platform
