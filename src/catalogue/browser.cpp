#include "catalogue/browser.hpp"

#include "console/text_console.hpp"

namespace browser {

void BrowserLoop() {
  while (text_console::ReadKey() != 27) {
  }
}

}  // namespace browser
