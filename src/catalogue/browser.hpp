#pragma once
// The browser: the program's main screen and only main loop.

namespace browser {

// Returns when the user presses Esc.
void BrowserLoop();

}  // namespace browser
