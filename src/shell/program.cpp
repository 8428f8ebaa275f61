#include "shell/program.hpp"

#include "browser/browser.hpp"
#include "config/tag_store.hpp"
#include "console/text_console.hpp"
#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "platform/scratch_dir.hpp"
#include "platform/signals.hpp"
#include "shell/startup.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace program {
namespace {

// A tag change whose save failed is tried once more however the run ends.
struct TagGuard {
  ~TagGuard() { tag_store::SaveIfChanged(); }
};

}  // namespace

void InitModules() { text_console::Init(); }

int RunProgram(const std::vector<std::string>& arguments, bool honour_sauce) {
  platform::signals::Install();
  InitModules();
  viewer::HonourSauce(honour_sauce);
  int exit_code = 0;
  std::string text;
  xms::ViewBuffer view;
  {
    // Removed however the run ends, an exception of a test's display included.
    platform::scratch_dir::ScratchDir scratch;
    TagGuard tags;
    try {
      startup::Startup(arguments, view, scratch);
      browser::BrowserLoop(view, scratch);
      platform::TheMachine().display().LeaveKeysToShell();
      startup::SetupStorage(false, view, scratch);
      startup::ShowExitScreen();
    } catch (const platform::ProgramEnd& end) {
      exit_code = end.exit_code;
      text = end.text;
    }
  }
  platform::TheMachine().display().Finish(text);
  return exit_code;
}

}  // namespace program
