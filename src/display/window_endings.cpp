#include "display/window_endings.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>

#include "platform/scratch_dir.hpp"

namespace display::window {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Xlib ends the process when this returns, and the connection is gone: nothing can unwind, so this does what
// the way out would with calls that are safe anywhere.
extern "C" int OnXServerLoss(::Display*) {
  platform::scratch_dir::RemoveFromSignalHandler();
  _exit(128 + SIGHUP);
}

// Xlib's handlers are process-wide and take no pointer of ours, so what the error handler needs is kept beside
// it: the window it watches and the handler it found (SDL's, which passes on what it does not want to Xlib's).
struct WindowWatch {
  XID window = 0;
  XErrorHandler before = nullptr;
  bool lost = false;
};
WindowWatch& Watch() {
  static WindowWatch watch;
  return watch;
}

// Every request still made on a destroyed window fails, each with its own error (BadWindow, BadDrawable, an
// extension's own, such as GLX's for the buffers swapped), all naming the window: the hang-up is only raised
// again, and the run goes on to its way out, which unwinds as for a signal. Xlib's handler would exit at the
// first.
extern "C" int OnXError(::Display* display, XErrorEvent* error) {
  WindowWatch& watch = Watch();
  if (error->resourceid == watch.window) {
    watch.lost = true;
    std::raise(SIGHUP);
    return 0;
  }
  return watch.before != nullptr ? watch.before(display, error) : 0;
}

extern "C" void OnCrashInWindow(int signal_number) {
  platform::scratch_dir::RemoveFromSignalHandler();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void EndOnServerLoss() { XSetIOErrorHandler(OnXServerLoss); }

void EndOnWindowLoss(unsigned long x_window) {
  WindowWatch& watch = Watch();
  watch.window = x_window;
  watch.before = XSetErrorHandler(OnXError);
}

bool WindowLost() { return Watch().lost; }

void CleanUpOnCrash() {
  struct sigaction action {};
  action.sa_handler = OnCrashInWindow;
  sigemptyset(&action.sa_mask);
  for (const int s : kCrashSignals) sigaction(s, &action, nullptr);
}

}  // namespace display::window
