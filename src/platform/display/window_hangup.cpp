#include "platform/display/window_hangup.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>

#include "platform/scratch_dir.hpp"

namespace platform::window {
namespace {

// Xlib ends the process when this returns, and the connection is gone: nothing can unwind, so this does what
// the way out would with calls that are safe anywhere.
extern "C" int OnServerLoss(::Display*) {
  scratch_dir::RemoveFromSignalHandler();
  _exit(128 + SIGHUP);
}

}  // namespace

void EndOnServerLoss() { XSetIOErrorHandler(OnServerLoss); }

}  // namespace platform::window
