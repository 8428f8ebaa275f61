#include "shell/program.hpp"

#include "config/tag_store.hpp"
#include "console/text_console.hpp"
#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "platform/scratch_dir.hpp"
#include "platform/signals.hpp"
#include "shell/on_demand.hpp"
#include "shell/session.hpp"
#include "shell/startup.hpp"

namespace program {
namespace {

// Removes the scratch directory however the run ends, an exception of a test's display included, before the
// display shows the final text.
struct ScratchGuard {
  platform::scratch_dir::ScratchDir& scratch;
  ~ScratchGuard() { scratch.Remove(); }
};

// A tag change whose save failed is tried once more however the run ends.
struct TagGuard {
  tag_store::TagStore& tags;
  ~TagGuard() { tags.SaveIfChanged(); }
};

}  // namespace

void InitModules() { text_console::Init(); }

int RunProgram(const std::vector<std::string>& arguments, bool honour_sauce, bool preview) {
  on_demand::ArchiveReader archives;
  on_demand::ZipWriter zip;
  session::Session session(archives, zip, honour_sauce, preview);
  return RunProgram(session, arguments);
}

int RunProgram(session::Session& session, const std::vector<std::string>& arguments) {
  platform::signals::Install();
  InitModules();
  int exit_code = 0;
  std::string text;
  {
    ScratchGuard guard{session.scratch};
    TagGuard tags{session.tags};
    try {
      startup::Startup(session, arguments);
      session.browser.BrowserLoop();
      platform::TheMachine().display().LeaveKeysToShell();
      startup::SetupStorage(session, false);
      startup::ShowExitScreen(session);
    } catch (const platform::ProgramEnd& end) {
      exit_code = end.exit_code;
      text = end.Text();
    }
  }
  platform::TheMachine().display().Finish(text);
  return exit_code;
}

}  // namespace program
