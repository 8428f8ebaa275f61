#include "platform/display/window_endings.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>

#include "platform/scratch_dir.hpp"

namespace platform::window {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Xlib ends the process when this returns, and the connection is gone: nothing can unwind, so this does what
// the way out would with calls that are safe anywhere.
extern "C" int OnXServerLoss(::Display*) {
  scratch_dir::RemoveFromSignalHandler();
  _exit(128 + SIGHUP);
}

extern "C" void OnCrashInWindow(int signal_number) {
  scratch_dir::RemoveFromSignalHandler();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void EndOnServerLoss() { XSetIOErrorHandler(OnXServerLoss); }

void CleanUpOnCrash() {
  struct sigaction action {};
  action.sa_handler = OnCrashInWindow;
  sigemptyset(&action.sa_mask);
  for (const int s : kCrashSignals) sigaction(s, &action, nullptr);
}

}  // namespace platform::window
