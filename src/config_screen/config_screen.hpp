#pragma once
// The configuration screen: the titles of sections 1 to 9 and the destination directory, edited in the
// record of the run and saved to the start directory's VELDRIX.CFG on "save and quit".
//
// Positions: 1 to 9 the section titles, 10 the destination directory, 11 "save and quit", 12 "abort and
// quit".

#include "platform/scratch_dir.hpp"

namespace config_screen {

// The modal screen, opened by the browser's F1. Returns with the browser's screen restored as it was from its
// stash in `scratch`.
void EditConfiguration(platform::scratch_dir::ScratchDir& scratch);

// Draws the value of a position in white, after restoring its row from the stored screen: positions 1
// to 9 a title, any other the destination.
void ShowConfigValue(int position);
// Edits the value of a position in place: positions 1 to 9 a title, any other the destination.
void EditConfigItem(int position);
// The previous position's marker dark, then the current one's white.
void DrawConfigMarkers();
// Writes the record to the start directory's VELDRIX.CFG; a failure is shown on the screen and false
// returned.
bool SaveConfiguration();

}  // namespace config_screen
