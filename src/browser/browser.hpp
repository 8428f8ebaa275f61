#pragma once
// The browser: the program's main screen and only main loop. The catalogue of the current directory in a
// 13-row window with a bar, the information box of the entry under the bar, and the keys that move,
// enter directories, tag files, view, configure, package and quit.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "platform/scratch_dir.hpp"
#include "xms/xms.hpp"

namespace browser {

inline constexpr catalogue::EntryNumber kWindowRows = 13;
inline constexpr size_t kNameColumns = 68;

// A list row's foreground by the entry's section; the screen's legend shows the same colours.
constexpr std::array<uint8_t, 10> SectionColours() { return {8, 1, 2, 3, 4, 5, 6, 7, 9, 10}; }

// The entry under the bar is `current` = `top` + `bar_row` - 1; `bar_row` is 1 to 13.
struct Window {
  catalogue::EntryNumber top = 1;
  catalogue::EntryNumber bar_row = 1;
  catalogue::EntryNumber current = 1;
};

// Returns when the user presses Esc. Pictures are shown through `view`; the screens opened from it keep the
// browser's screen in `scratch`.
void BrowserLoop(const xms::ViewBuffer& view, platform::scratch_dir::ScratchDir& scratch);

// A note for the message line once the browser has shown its screen; it stays until the next key.
void SetNote(std::string text);

// The window's rows and the information box, from the catalogue. Leaves the entry under the bar in the
// current entry.
void DrawBrowser(const Window& window);

// The stored browser screen; drawing and fading in are the caller's.
void ShowBrowserScreen();

}  // namespace browser
