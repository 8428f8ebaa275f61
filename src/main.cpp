#include <cstdio>
#include <memory>

#include "platform/machine.hpp"
#include "platform/signals.hpp"
#include "shell/command_line.hpp"
#include "shell/display_choice.hpp"
#include "shell/program.hpp"
#include "shell/render.hpp"
#include "shell/startup.hpp"

namespace {

int Render(const command_line::Options& options) {
  auto usage = [](const char* what) {
    std::fprintf(stderr, "veldrix: %s\n", what);
    return render::kExitUsage;
  };
  if (!options.render_file) return usage("--output and --columns go with --render FILE");
  if (!options.output_file) return usage("--render needs --output OUT");
  if (!options.rest.empty()) return usage("--render takes no other arguments");
  return render::RunRender({*options.render_file, *options.output_file, options.columns, options.font_width,
                            options.scale, options.aspect});
}

}  // namespace

int main(int argc, char** argv) {
  const command_line::Options options = command_line::Parse(argc, argv);
  if (!options.error.empty()) {
    std::fputs(options.error.c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(command_line::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(command_line::VersionText().c_str(), stdout);
    return 0;
  }
  // --scale and --aspect go with --render, or else with the window.
  if (options.render_file || options.output_file || options.columns || options.font_width) return Render(options);
  if (const std::string error = startup::FirstArgumentError(options.rest); !error.empty()) {
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  platform::signals::Install();
  display_choice::Opened opened = display_choice::Open(options);
  if (!opened.display) {
    std::fputs(opened.error.c_str(), stderr);
    return opened.exit_code;
  }
  platform::InstallMachine(
      std::make_unique<platform::Machine>(std::move(opened.display), platform::XmsDriver::FreeKbFromEnvironment()));
  const int exit_code = program::RunProgram(options.rest);
  platform::RemoveMachine();
  return exit_code;
}
