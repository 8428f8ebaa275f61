#include "packager/packager_screen.hpp"

namespace packager {

void RunPackager() {}

}  // namespace packager
