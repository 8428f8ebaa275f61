#pragma once
// Signals that would end the program only set a flag here; the program acts on it at its next key read,
// console write, retrace wait or file block, so every way out is the ordinary one.
namespace platform::signals {

// SIGINT is Ctrl-Break. SIGTERM, SIGHUP and every other signal whose default is to end the process, bar the
// crashes that the terminal display handles itself, end the program with exit code 128 + its number. SIGXFSZ
// is ignored, so a file-size limit shows as a short write, and so is SIGPIPE, so a closed pipe or socket shows
// as a write error.
void Install();

// The pending signal, or 0; taking it clears it.
int TakePending();

// True while a signal waits to be taken; cheap, for loops that poll.
bool Pending();

// A descriptor that becomes readable whenever a signal arrives, so a wait that polls it can never miss one
// that came just before it began. Wake() is async-signal-safe; DrainWake() empties it.
int WakeFd();
void Wake();
void DrainWake();

}  // namespace platform::signals
