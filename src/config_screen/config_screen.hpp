#pragma once
// The configuration screen: the titles of sections 1 to 9 and the destination directory, edited in the
// record of the run and saved to the start directory's VELDRIX.CFG on "save and quit".
//
// Positions: 1 to 9 the section titles, 10 the destination directory, 11 "save and quit", 12 "abort and
// quit".

#include "config/config_file.hpp"
#include "console/menu_cursor.hpp"
#include "platform/scratch_dir.hpp"

namespace config_screen {

// The screen over the configuration of the run; the browser's screen under it is kept in the run's scratch
// directory.
class ConfigScreen {
 public:
  ConfigScreen(config_file::ConfigFile& config, platform::scratch_dir::ScratchDir& scratch)
      : config_(config), scratch_(scratch) {}

  // The modal screen, opened by the browser's F1. Returns with the browser's screen restored as it was.
  void EditConfiguration();

  // Draws the value of a position in white, after restoring its row from the stored screen: positions 1
  // to 9 a title, any other the destination.
  void ShowConfigValue(int position) const;
  // Edits the value of a position in place: positions 1 to 9 a title, any other the destination.
  void EditConfigItem(int position);
  // The previous position's marker dark, then the current one's white.
  void DrawConfigMarkers() const;
  // Writes the record to the start directory's VELDRIX.CFG; a failure is shown on the screen and false
  // returned.
  bool SaveConfiguration() const;

 private:
  config_file::ConfigFile& config_;
  platform::scratch_dir::ScratchDir& scratch_;
  menu_cursor::Cursor cursor_;
};

}  // namespace config_screen
