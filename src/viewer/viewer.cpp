#include "viewer/viewer.hpp"

namespace viewer {

void ViewFile(const std::string&) {}

}  // namespace viewer
