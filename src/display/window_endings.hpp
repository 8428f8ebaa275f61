#pragma once
// The ends of a window's run that no unwinding reaches, made as clean as they can be: the scratch files go
// whatever happens, as they do for the terminal display.
namespace display::window {

// The X server going away under the window (the session ends, an ssh link carrying X drops) is the window's
// hang-up: the run ends as SIGHUP ends it, where Xlib would otherwise just exit. For a window on X; Xlib's
// handler is process-wide.
void EndOnServerLoss();

// The window `x_window` destroyed by another program, with no close request (as a window manager asks), is
// gone as with its X server: the run ends as SIGHUP ends it, where Xlib would print the error and exit. Other
// errors go on to the handler there was. Once the window exists, after whatever handler SDL sets up.
void EndOnWindowLoss(unsigned long x_window);
// Whether that has happened.
bool WindowLost();

// A crash removes the scratch files, then ends the process as the signal would.
void CleanUpOnCrash();

}  // namespace display::window
