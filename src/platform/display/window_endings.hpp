#pragma once
// The ends of a window's run that no unwinding reaches, made as clean as they can be: the scratch files go
// whatever happens, as they do for the terminal display.
namespace platform::window {

// The X server going away under the window (the session ends, an ssh link carrying X drops) is the window's
// hang-up: the run ends as SIGHUP ends it, where Xlib would otherwise just exit. For a window on X; Xlib's
// handler is process-wide.
void EndOnServerLoss();

// A crash removes the scratch files, then ends the process as the signal would.
void CleanUpOnCrash();

}  // namespace platform::window
