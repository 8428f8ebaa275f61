#pragma once
// The X server going away under the window (the session ends, an ssh link carrying X drops) is the window's
// hang-up: the run ends as SIGHUP ends it, its scratch files removed, where Xlib would otherwise just exit.
namespace platform::window {

// For a window on X; Xlib's handler is process-wide.
void EndOnServerLoss();

}  // namespace platform::window
