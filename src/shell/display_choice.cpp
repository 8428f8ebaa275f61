/*
 * Turns the options and the environment into one opened display, or into an error line with an
 * exit code. Open checks the scale first, then hands the requested name and the facts about
 * terminal and desktop to Choose, which only decides and opens nothing. A window that auto chose
 * but whose module would not load falls through to the terminal, while one asked for by name ends
 * in the module's error.
 */
#include "shell/display_choice.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "console/file_services.hpp"
#include "shell/window_loader.hpp"
#include "text/text.hpp"

namespace display_choice {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr unsigned kMaxScale = 8;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The text must be digits from end to end: from_chars skips no blanks and takes no sign for an
// unsigned value, and `at != end` refuses a tail. So "2" gives 2, while "2x", "+2", "0", "9" and a
// number too large for unsigned give nothing.
std::optional<int> ParseScale(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < 1 || value > kMaxScale) return std::nullopt;
  return static_cast<int>(value);
}

#ifdef VELDRIX_WINDOW
// The window, from its module. A module that cannot be loaded is said when the window was asked for; chosen by
// auto, the run goes to the terminal instead, as where no window was built.
std::optional<Opened> OpenWindow(const command_line::Options& options, std::optional<int> scale, bool asked) {
  const window_loader::Loaded loaded = window_loader::Load();
  if (loaded.open == nullptr) {
    if (!asked) return std::nullopt;
    return Opened{nullptr, loaded.error, kExitFailed};
  }
  const display::WindowOptions window_options{scale, options.aspect};
  display::WindowDisplayResult window;
  loaded.open(&window_options, &window);
  return Opened{std::move(window.display), std::move(window.error), kExitFailed};
}

bool WindowBuilt() { return !window_loader::Find().empty(); }
#else
// Without the module this returns an error rather than nothing, so Open never falls back from
// here. Auto does not come this way, as WindowBuilt below is false.
std::optional<Opened> OpenWindow(const command_line::Options&, std::optional<int>, bool) {
  return Opened{nullptr, "veldrix: this veldrix was built without the window display (SDL2 was not found)\n",
                kExitFailed};
}

bool WindowBuilt() { return false; }
#endif

}  // namespace

Choice Choose(std::string_view requested, std::string_view source, bool on_terminal, bool desktop) {
  if (requested == "terminal") return {Kind::kTerminal, {}};
  if (requested == "window") return {Kind::kWindow, {}};
  if (!requested.empty() && requested != "auto") {
    return {Kind::kTerminal, "veldrix: " + std::string(source) + " takes terminal, window or auto, not '" +
                                 text::PrintableText(requested) + "'\n"};
  }
  // Only auto or an empty request gets here. With standard output piped and a desktop present,
  // on_terminal is false and the window is chosen.
  return {!on_terminal && desktop ? Kind::kWindow : Kind::kTerminal, {}};
}

Opened Open(const command_line::Options& options, display::TerminalOptions terminal_options) {
  std::optional<int> scale;
  if (options.scale) {
    scale = ParseScale(*options.scale);
    if (!scale) {
      return {nullptr,
              "veldrix: --scale takes a whole factor from 1 to 8, not '" + text::PrintableText(*options.scale) + "'\n",
              kExitUsage};
    }
  }
  // An option that was given hides VELDRIX_DISPLAY even when its value is empty, which Choose then
  // takes as auto.
  const bool from_option = options.display.has_value();
  const std::string requested = from_option ? *options.display : Environment("VELDRIX_DISPLAY");
  const Choice choice =
      Choose(requested, from_option ? "--display" : "VELDRIX_DISPLAY", isatty(STDIN_FILENO) && isatty(STDOUT_FILENO),
             (!Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty()) && WindowBuilt());
  if (!choice.error.empty()) return {nullptr, choice.error, kExitUsage};
  if (choice.kind == Kind::kWindow) {
    if (std::optional<Opened> window = OpenWindow(options, scale, requested == "window")) return std::move(*window);
  }
  display::TerminalDisplayResult terminal = display::OpenTerminalDisplay(std::move(terminal_options));
  return {std::move(terminal.display), std::move(terminal.error), kExitFailed};
}

}  // namespace display_choice
