#pragma once
// The configuration screen: section titles and the destination directory, edited and saved.

namespace config_screen {

void EditConfiguration();

}  // namespace config_screen
