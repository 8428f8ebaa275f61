#include "config_screen/config_screen.hpp"

namespace config_screen {

void EditConfiguration() {}

}  // namespace config_screen
