/*
 * Reads the command line and sends the run down one path: a parse error, the help, version or font
 * list, then --check, --info, SAUCE editing, a render, or else the viewer. The order matters,
 * since each test relies on the earlier ones having returned. Each mode's option checks come
 * before its work. Only the viewer path installs the signal handling, opens a display and installs
 * the machine, in that order, and it removes the machine before returning.
 */
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"
#include "platform/signals.hpp"
#include "raster/scale.hpp"
#include "shell/check.hpp"
#include "shell/collection.hpp"
#include "shell/command_line.hpp"
#include "shell/display_choice.hpp"
#include "shell/info.hpp"
#include "shell/program.hpp"
#include "shell/render.hpp"
#include "shell/sauce_edit.hpp"
#include "shell/startup.hpp"
#include "text/text.hpp"
#include "viewer/viewer.hpp"

namespace {

// Draws to a file instead of a display. Any option that belongs to a render leads here, so either
// file name may be absent, and both are checked before they are read.
int Render(const command_line::Options& options, bool honour_sauce) {
  auto usage = [](const char* what) {
    std::fprintf(stderr, "veldrix: %s\n", what);
    return render::kExitUsage;
  };
  if (!options.render_file) return usage("--output and --columns go with --render FILE");
  if (!options.output_file) return usage("--render needs --output OUT");
  // The --render file comes first and the loose arguments follow, so a collection gets them in the
  // order given.
  std::vector<std::string> paths = {*options.render_file};
  paths.insert(paths.end(), options.rest.begin(), options.rest.end());
  if (collection::IsCollection(paths, *options.output_file)) {
    return collection::RunCollection({std::move(paths), *options.output_file, options.columns, options.font_width,
                                      options.scale, options.aspect, honour_sauce, options.sauce_out, options.jobs,
                                      options.font});
  }
  // Further file names make sense only for a collection, which has returned by now.
  if (!options.rest.empty()) return usage("--render takes no other arguments");
  return render::RunRender({*options.render_file, *options.output_file, options.columns, options.font_width,
                            options.scale, options.aspect, honour_sauce, options.sauce_out, options.font});
}

// --sauce or --no-sauce, else VELDRIX_SAUCE=1 or 0, else the default: a render honours the records, since
// a picture drawn once is to come out as its artist made it; the viewer keeps to its own defaults.
bool HonourSauce(const command_line::Options& options, bool render) {
  if (options.sauce) return *options.sauce;
  const char* value = std::getenv("VELDRIX_SAUCE");
  // Any other value, such as "yes", is passed over without a message and the default applies.
  if (value != nullptr && std::string_view(value) == "1") return true;
  if (value != nullptr && std::string_view(value) == "0") return false;
  return render;
}

// --baud's bits a second, when they are a whole number in the modems' range.
std::optional<uint32_t> ParseBaud(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "9600x" parses as 9600 and only
  // the test against `end` turns it down. A number too large for 32 bits comes back as an error,
  // not wrapped round.
  if (text.empty() || error != std::errc() || at != end || value < viewer::kLowestBaud ||
      value > viewer::kHighestBaud) {
    return std::nullopt;
  }
  return value;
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
  // Has to come before `render` is worked out, where --font of any value counts as asking for a
  // render. An absent font compares unequal to "list".
  if (options.font == "list") {
    std::fputs(command_line::FontList().c_str(), stdout);
    return 0;
  }
  // --scale goes with --render, or else with the window; --aspect alone shapes the window's or the terminal's
  // pixels.
  const bool render = options.render_file || options.output_file || options.columns || options.font_width ||
                      options.sauce_out || options.jobs || options.font;
  if (options.json && !options.info && !options.check) {
    std::fputs("veldrix: --json goes with --info or --check\n", stderr);
    return 2;
  }
  // Handled before --info, so the two together are refused here and the --info branch need not
  // test for --check. An empty list of directories is let through to RunCheck(), whereas --info
  // insists on a file.
  if (options.check) {
    if (options.info || render || options.scale || options.aspect || options.graphics || options.display ||
        options.sauce) {
      std::fputs("veldrix: --check takes DIRECTORY arguments, and no other options but --json\n", stderr);
      return 2;
    }
    return check::RunCheck(options.rest, options.json);
  }
  if (options.info) {
    if (render || options.touch || options.sauce_remove || !options.sauce_set.empty() || options.scale ||
        options.aspect || options.graphics || options.display || options.sauce || options.baud ||
        options.rest.empty()) {
      std::fputs("veldrix: --info takes one FILE or more, and no other options but --json\n", stderr);
      return 2;
    }
    return info::RunInfo(options.rest, options.json);
  }
  // Setting and removing are one mode with one set of checks; asking for both at once is refused
  // below.
  const bool editing = !options.sauce_set.empty() || options.sauce_remove;
  if (options.touch && !editing) {
    std::fputs("veldrix: --touch goes with --sauce-set or --sauce-remove\n", stderr);
    return 2;
  }
  if (editing) {
    if (render || options.scale || options.aspect || options.graphics || options.display || options.sauce ||
        options.rest.empty() || (options.sauce_remove && !options.sauce_set.empty())) {
      std::fputs("veldrix: --sauce-set (or --sauce-remove) takes one FILE or more, and no other options but --touch\n",
                 stderr);
      return 2;
    }
    return sauce_edit::RunSauceEdit(options.sauce_set, options.sauce_remove, options.touch, options.rest);
  }
  // One render option is enough to come here: --columns without --render gets the usage line from
  // Render() and does not open the viewer. The `true` makes SAUCE records count unless the option
  // or the environment says otherwise.
  if (render) return Render(options, HonourSauce(options, true));
  display::TerminalOptions terminal_options;
  // "auto" matches no assignment and leaves the default in place; an unknown word ends the run
  // before a display is opened.
  if (options.graphics) {
    if (*options.graphics == "kitty") {
      terminal_options.graphics = display::Graphics::kKitty;
    } else if (*options.graphics == "sixel") {
      terminal_options.graphics = display::Graphics::kSixel;
    } else if (*options.graphics == "off") {
      terminal_options.graphics = display::Graphics::kOff;
    } else if (*options.graphics != "auto") {
      std::fputs("veldrix: --graphics takes auto, kitty, sixel or off\nTry 'veldrix --help' for more information.\n",
                 stderr);
      return 2;
    }
  }
  if (options.aspect) {
    // Characters 8 and 9 dots wide need different stretches to fill the same 4:3 screen, so both
    // are worked out now: slot 0 is for 8 dots, slot 1 for 9.
    for (const int dots : {8, 9}) {
      const scale::RowStretch stretch = scale::Aspect(dots);
      terminal_options.stretch[dots == 9 ? 1 : 0] = {static_cast<int>(stretch.num), static_cast<int>(stretch.den)};
    }
  }
  viewer::Options viewing{.honour_sauce = HonourSauce(options, false)};
  if (options.baud) {
    const std::optional<uint32_t> baud = ParseBaud(*options.baud);
    if (!baud) {
      std::fputs(("veldrix: --baud takes 300 to 115200 bits a second, not '" + text::PrintableText(*options.baud) +
                  "'\nTry 'veldrix --help' for more information.\n")
                     .c_str(),
                 stderr);
      return 2;
    }
    viewing.baud = *baud;
    // Giving a speed also starts the playing at once, with no further option.
    viewing.play_at_once = true;
  }
  // Checked before anything is opened, so a bad argument leaves nothing to undo.
  if (const std::string error = startup::FirstArgumentError(options.rest); !error.empty()) {
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  // Goes ahead of the display because a window can be lost as soon as it exists, and OnXError()
  // then raises SIGHUP and counts on the run unwinding from it.
  platform::signals::Install();
  display_choice::Opened opened = display_choice::Open(options, std::move(terminal_options));
  // The opener supplies both the message and the exit code. No machine is installed yet, so there
  // is none to remove.
  if (!opened.display) {
    std::fputs(opened.error.c_str(), stderr);
    return opened.exit_code;
  }
  // The machine takes over the display here, and `opened.display` is empty from now on.
  platform::InstallMachine(
      std::make_unique<platform::Machine>(std::move(opened.display), platform::XmsDriver::FreeKbFromEnvironment()));
  // The exit code is kept in a variable so that the machine, and the display it owns, can be
  // removed before main returns.
  const int exit_code = program::RunProgram(options.rest, viewing, !options.no_preview);
  platform::RemoveMachine();
  return exit_code;
}
