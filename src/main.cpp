#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/terminal_display.hpp"
#include "platform/machine.hpp"
#include "platform/signals.hpp"
#include "shell/collection.hpp"
#include "shell/command_line.hpp"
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
  std::vector<std::string> paths = {*options.render_file};
  paths.insert(paths.end(), options.rest.begin(), options.rest.end());
  if (collection::IsCollection(paths, *options.output_file)) {
    return collection::RunCollection({std::move(paths), *options.output_file, options.columns, options.font_width,
                                      options.scale, options.aspect, options.jobs});
  }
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
  if (options.render_file || options.output_file || options.columns || options.font_width || options.scale ||
      options.aspect || options.jobs) {
    return Render(options);
  }
  if (const std::string error = startup::FirstArgumentError(options.rest); !error.empty()) {
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  platform::signals::Install();
  platform::TerminalDisplayResult terminal = platform::OpenTerminalDisplay();
  if (!terminal.display) {
    std::fputs(terminal.error.c_str(), stderr);
    return 1;
  }
  platform::InstallMachine(
      std::make_unique<platform::Machine>(std::move(terminal.display), platform::XmsDriver::FreeKbFromEnvironment()));
  const int exit_code = program::RunProgram(options.rest);
  platform::RemoveMachine();
  return exit_code;
}
