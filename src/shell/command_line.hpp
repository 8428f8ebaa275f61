#pragma once
// The program's own options: every argument beginning with "-" (until a lone "--"), taken out before the
// rest of the command line is looked at; one we do not know is an error. They work without a terminal.
#include <optional>
#include <string>
#include <vector>

namespace command_line {

struct Options {
  bool help = false;
  bool version = false;
  std::optional<std::string> render_file;  // --render FILE: render and write, without a screen
  std::optional<std::string> output_file;  // --output OUT
  std::optional<std::string> columns;      // --columns N
  std::optional<std::string> font_width;   // --font-width 8|9
  std::optional<std::string> font;         // --font NAME, or "list"
  std::optional<std::string> scale;        // --scale N
  bool aspect = false;                     // --aspect
  bool no_preview = false;                 // --no-preview: no picture beside the browser's list
  std::optional<std::string> display;      // --display terminal|window|auto
  std::optional<std::string> jobs;         // --jobs N
  std::optional<std::string> graphics;     // --graphics auto|kitty|sixel|off
  std::optional<std::string> baud;         // --baud N: the viewer's playback speed
  std::optional<bool> sauce;               // --sauce or --no-sauce, the last one given: SAUCE records honoured
  bool sauce_out = false;                  // --sauce-out
  bool info = false;                       // --info FILE...: the SAUCE records printed
  bool check = false;                      // --check [DIR...]: the packs checked
  bool json = false;                       // --json, with --info or --check
  std::vector<std::string> sauce_set;      // --sauce-set FIELD=VALUE, each one given, in order
  bool sauce_remove = false;               // --sauce-remove FILE...
  bool touch = false;                      // --touch, with the two above: the files written get the time of now
  std::string error;                       // an option we do not know, said in the usual form, its bytes printable
  std::vector<std::string> rest;           // everything else, in order
};

Options Parse(int argc, const char* const* argv);
std::string HelpText();
std::string VersionText();
// What --font list prints: each font's SAUCE name, its size and code page, a line each.
std::string FontList();

}  // namespace command_line
