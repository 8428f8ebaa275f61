#pragma once
// The packager screen: sections marked, then packaged into the destination with a progress display.

namespace packager {

void RunPackager();

}  // namespace packager
