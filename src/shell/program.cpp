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
#include "viewer/viewer.hpp"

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

std::string Browse(session::Session& session) {
  session.browser.BrowserLoop();
  return {};
}

// The one picture, its Esc in the playback the end of the run too. What the viewer says of it is said on the
// exit screen, as no browser is there to show it.
std::string ViewStartFile(session::Session& session) {
  viewer::Options options = session.viewing;
  options.playback_esc_leaves = true;
  options.play_at_once = session.play_start_file;
  return viewer::ViewFile(session.start_file, session.view, session.scratch, options);
}

}  // namespace

void InitModules() { text_console::Init(); }

int RunProgram(const std::vector<std::string>& arguments, viewer::Options viewing, bool preview) {
  on_demand::ArchiveReader archives;
  on_demand::ZipWriter zip;
  session::Session session(archives, zip, viewing, preview);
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
      const std::string note = startup::OnlyViews(session) ? ViewStartFile(session) : Browse(session);
      platform::TheMachine().display().LeaveKeysToShell();
      startup::SetupStorage(session, false);
      startup::ShowExitScreen(session, note);
    } catch (const platform::ProgramEnd& end) {
      exit_code = end.exit_code;
      text = end.Text();
    }
  }
  platform::TheMachine().display().Finish(text);
  return exit_code;
}

}  // namespace program
