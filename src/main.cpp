#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <memory>

#include "platform/display/terminal_display.hpp"
#include "shell/info.hpp"
#include "platform/machine.hpp"
#include "platform/signals.hpp"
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
  if (!options.rest.empty()) return usage("--render takes no other arguments");
  return render::RunRender({*options.render_file, *options.output_file, options.columns, options.font_width,
                            options.scale, options.aspect, options.sauce, options.sauce_out});
}

// VELDRIX_SAUCE=1 asks for --sauce wherever the command line did not.
bool HonourSauce(const command_line::Options& options) {
  const char* value = std::getenv("VELDRIX_SAUCE");
  return options.sauce || (value != nullptr && std::string_view(value) == "1");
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
  const bool render = options.render_file || options.output_file || options.columns || options.font_width ||
                      options.scale || options.aspect || options.sauce_out;
  if (options.json && !options.info) {
    std::fputs("veldrix: --json goes with --info\n", stderr);
    return 2;
  }
  if (options.info) {
    if (render || options.sauce || options.rest.empty()) {
      std::fputs("veldrix: --info takes one FILE or more, and no other options but --json\n", stderr);
      return 2;
    }
    return info::RunInfo(options.rest, options.json);
  }
  command_line::Options with_sauce = options;
  with_sauce.sauce = HonourSauce(options);
  if (render) return Render(with_sauce);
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
  const int exit_code = program::RunProgram(options.rest, with_sauce.sauce);
  platform::RemoveMachine();
  return exit_code;
}
