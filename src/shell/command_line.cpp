/*
 * Turns the program's arguments into one Options value and builds the texts for help, version and
 * font names. Parse takes the arguments left to right: bare words collect in order, switches set a
 * flag, and options with a value store it as text through a pointer that ValuedOption picks.
 * Numbers and choices are not checked here, so a scale of "abc" parses without an error. Nothing
 * is printed either: a parse error travels back inside Options as a finished message, and the text
 * functions return strings. The help is written by hand apart from the parser, so a new option has
 * to be added to both.
 */
#include "shell/command_line.hpp"

#include <string_view>

#include "console/file_services.hpp"
#include "picture/sauce.hpp"
#include "text/text.hpp"

namespace command_line {
namespace {

// Wraps a reason in the program's name and a pointer to --help. The result is two complete lines
// with their line breaks, ready to print as it stands.
std::string UsageError(const std::string& what) {
  return "veldrix: " + what + "\nTry 'veldrix --help' for more information.\n";
}

// Cuts at the first "=", so "--scale=2" gives "--scale". Without one, find returns npos and substr
// keeps the whole argument, which lets callers tell the two forms apart by comparing lengths. The
// view points into the argument's own characters.
std::string_view OptionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// The field an option with a value fills, or none.
std::optional<std::string>* ValuedOption(Options& options, std::string_view name) {
  // Names must match in full; abbreviations are not accepted. The pointer leads into the caller's
  // Options and is good as long as that object lives, while null tells Parse that the name takes
  // no value here. --sauce-set is absent because it may be repeated and adds to a list, where a
  // second use of one of these replaces the first value.
  if (name == "--render") return &options.render_file;
  if (name == "--output") return &options.output_file;
  if (name == "--columns") return &options.columns;
  if (name == "--font-width") return &options.font_width;
  if (name == "--font") return &options.font;
  if (name == "--scale") return &options.scale;
  if (name == "--display") return &options.display;
  if (name == "--jobs") return &options.jobs;
  if (name == "--graphics") return &options.graphics;
  if (name == "--baud") return &options.baud;
  return nullptr;
}

}  // namespace

// An error does not stop the loop, so a later --help or --version is still recorded and the caller
// can weigh it against the error. With "--render a.ans b.ans --output out/", render_file gets
// "a.ans", output_file gets "out/", and "b.ans" lands in rest, because an option takes just one
// value.
Options Parse(int argc, const char* const* argv) {
  Options options;
  // Set by "--" and tested first in the loop, so each argument after it goes to rest, even
  // "--help" or a second "--". This is how a file whose name starts with "-" can be given.
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument and /NOVIEWER both count as bare words, having no leading "-". A lone "-"
    // does have one, matches no option below, and ends as an unrecognized option.
    if (options_ended || !arg.starts_with("-")) {
      options.rest.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--aspect") {
      options.aspect = true;
    } else if (arg == "--no-preview") {
      options.no_preview = true;
    } else if (arg == "--sauce") {
      options.sauce = true;
    } else if (arg == "--no-sauce") {
      // Stored outright so that it undoes an earlier --sauce; of the two switches the last one
      // given wins.
      options.sauce = false;
    } else if (arg == "--sauce-out") {
      options.sauce_out = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--sauce-remove") {
      options.sauce_remove = true;
    } else if (arg == "--touch") {
      options.touch = true;
    } else if (OptionName(arg) == "--sauce-set") {
      // A longer argument than its name means an "=" was found. "--sauce-set" has 11 characters,
      // so "--sauce-set=title=Dawn" is cut at 12 and yields "title=Dawn", its second "="
      // untouched. FIELD and VALUE are not separated here.
      if (arg.size() > OptionName(arg).size()) {
        options.sauce_set.emplace_back(arg.substr(OptionName(arg).size() + 1));
      } else if (i + 1 < argc) {
        // Moving i on consumes the value, so the loop does not read it again as an option or a
        // file.
        options.sauce_set.emplace_back(argv[++i]);
      } else if (options.error.empty()) {
        options.error = UsageError("option '--sauce-set' requires an argument");
      }
    } else if (std::optional<std::string>* field = ValuedOption(options, OptionName(arg))) {
      // The value follows "=" in the same argument, else it is the next argument whatever it looks like.
      const std::string_view name = OptionName(arg);
      // The same length test as for --sauce-set. "--font=" has an "=" and nothing after it, so it
      // stores an empty string: the option counts as given, unlike one that was left out, and no
      // error is raised.
      if (name.size() < arg.size()) {
        *field = std::string(arg.substr(name.size() + 1));
      } else if (i + 1 < argc) {
        *field = std::string(argv[++i]);
      } else if (options.error.empty()) {
        // The name equals one of the literals in ValuedOption by now, so it can go into the
        // message without PrintableText. An earlier error is kept, so the user is told of the
        // first mistake.
        options.error = UsageError("option '" + std::string(name) + "' requires an argument");
      }
    } else if (options.error.empty()) {
      // Switches are compared whole, so "--help=yes" comes here, as does "-h". The argument is raw
      // user input, and PrintableText prepares it for showing in the message.
      options.error = UsageError("unrecognized option '" + text::PrintableText(arg) + "'");
    }
  }
  // Returned even after an error, holding whatever was gathered, so callers have to look at error
  // before they rely on the rest.
  return options;
}

// Adjacent literals join into one string at compile time, so each line needs its own "\n". The
// ranges and defaults quoted are plain text with no tie to the code that enforces them, and must
// be changed along with it.
std::string HelpText() {
  return "Usage: veldrix [OPTION]... [DIRECTORY | FILE | /NOVIEWER]\n"
         "Browse, view, tag and package the art files of an art pack.\n"
         "\n"
         "Starts in DIRECTORY, or in the current directory. /NOVIEWER (or /noviewer) switches the\n"
         "viewer and its memory off. A picture FILE is only viewed, and Esc or Enter ends the run;\n"
         "an archive FILE is browsed inside, and its '..' ends the run. Neither writes a file.\n"
         "\n"
         "      --baud N   the speed at which P in the viewer plays an ANSI picture as a modem\n"
         "                 brought it: 300 to 115200 bits a second (default 28800); with a\n"
         "                 picture FILE, it plays at once\n"
         "      --render FILE --output OUT [--columns N]\n"
         "                 render FILE as the viewer would, without a screen, and write its\n"
         "                 cells to OUT, a BIN file (a name ending in .bin); N is the width\n"
         "                 of the picture, 1 to 999 columns, for every format (default: the\n"
         "                 SAUCE record's, else a BIN's 80, the width of the others); a BIN\n"
         "                 has no 24-bit colours: such a picture's cells keep the nearest of\n"
         "                 the 16 text colours\n"
         "      --render FILE --output OUT.png [--columns N] [--font-width 8|9] [--scale N] [--aspect]\n"
         "                 draw the whole picture as an indexed PNG instead (a truecolour one\n"
         "                 for a picture of more than 256 colours): 8 or 9 pixels a\n"
         "                 character (default as the viewer shows it), every pixel N times\n"
         "                 (1 to 8), rows stretched to a 4:3 screen's shape with --aspect;\n"
         "                 it ends at the last row written, not at a line break after it\n"
         "      --font NAME\n"
         "                 with a .png output: draw the pictures without a font of their own in\n"
         "                 the font of that SAUCE name, whatever their records name (\"IBM VGA\",\n"
         "                 \"IBM VGA50\" and \"IBM EGA\" are code page 437 at 16, 8 and 14 lines)\n"
         "      --font list\n"
         "                 print the names of the fonts and exit\n"
         "      --render PATH... --output OUTDIR [--jobs N] [the PNG options above]\n"
         "                 draw a collection: every art file in the PATHs (folders searched\n"
         "                 through; .ANS .ASC .BIN .ADF .XB .PCB .ICE .TND .IDF .NFO .DIZ .TXT\n"
         "                 in any case, or any file ending in a SAUCE record) becomes the PNG\n"
         "                 OUTDIR/PATH/NAME.EXT.png, PATH being its place inside the folder\n"
         "                 given; N files at a time (default one a core). Taken for several\n"
         "                 PATHs, a folder, or an OUTDIR that is a folder or ends in '/'.\n"
         "                 Links to folders are not followed, links to files only inside\n"
         "                 the tree; exit status 1 when any file failed\n"
         "      --graphics=auto|kitty|sixel|off\n"
         "                 show the screen as pixels in a terminal that speaks the kitty\n"
         "                 graphics protocol or draws sixel images (auto, the default:\n"
         "                 where it says so, kitty's first; kitty, sixel: always), or as\n"
         "                 text cells (off); --aspect stretches its rows to a 4:3 screen's\n"
         "                 shape\n"
         "      --no-preview\n"
         "                 show no preview of the file under the bar beside the browser's\n"
         "                 list (shown where the terminal has 40 columns beside the screen,\n"
         "                 or draws pixels with room beside it)\n"
         "      --sauce, --no-sauce\n"
         "                 honour each picture's SAUCE record, or not: its width, iCE colours\n"
         "                 (blinking when off), letter spacing, aspect and font; --columns,\n"
         "                 --font-width, --aspect and --font still win. --render honours them\n"
         "                 unless --no-sauce says not to, the viewer only with --sauce\n"
         "      --sauce-out\n"
         "                 with --render to a .bin file: append a BinaryText SAUCE record\n"
         "                 (the width, iCE colours, the source's title, author and group)\n"
         "      --info FILE...  [--json]\n"
         "                 print each file's colours (16, or 24-bit) and SAUCE record as\n"
         "                 key: value lines, or one JSON object a line with --json\n"
         "      --check [DIR...]  [--json]\n"
         "                 check each DIR (default: the current one) as a pack before its\n"
         "                 release: every picture under it and the files its VELDRIX.TAG\n"
         "                 tags, a line a finding (no SAUCE record, a wrong FileSize, an ANSI\n"
         "                 wider than its width, a BIN of part rows, a picture that does\n"
         "                 not load or is cut short, copies, names that clash or hold\n"
         "                 control bytes, empty files, FILE_ID.DIZ missing or too large,\n"
         "                 tags outside the DIR; a name not 8.3 is a note); exit status 1\n"
         "                 when any finding is an error\n"
         "      --sauce-set FIELD=VALUE [--sauce-set FIELD=VALUE]... FILE...  [--touch]\n"
         "                 set these fields of each file's SAUCE record (a file without one\n"
         "                 gets one), named as --info --json names them: title, author,\n"
         "                 group, date (CCYYMMDD), width, ice_colours, letter_spacing, aspect,\n"
         "                 font, comments (a line each), data_type, file_type; prints what\n"
         "                 changed; the modification time is kept unless --touch; exit status\n"
         "                 1 when any file failed\n"
         "      --sauce-remove FILE...  [--touch]\n"
         "                 take each file's SAUCE record, comments and end mark away\n"
         "      --display=terminal|window|auto\n"
         "                 show the screen in this terminal, or in a window of its own\n"
         "                 (default auto: the terminal when standard input and output are\n"
         "                 one, else a window when there is a desktop to open it on)\n"
         "      --scale N  with the window: open it at N times the screen (1 to 8; default\n"
         "                 the largest that fits the desktop); --aspect stretches its rows\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Environment:\n"
         "  VELDRIX_XMS_KB  extended memory for the viewer, in KB (default 65536)\n"
         "  VELDRIX_SAUCE   1: as --sauce, 0: as --no-sauce (the option wins)\n"
         "  VELDRIX_DISPLAY the display, as --display (the option wins)\n"
         "  VELDRIX_FONT    a PSF font for PNG output in place of the IBM VGA font\n"
         "                  (default: made from /usr/share/consolefonts; --font wins)\n";
}

// VELDRIX_VERSION has to expand to a string literal, as it is joined to its neighbours at compile
// time. The spaces around it matter: a name touching a closing quote would be read as a literal
// suffix.
std::string VersionText() { return "veldrix " VELDRIX_VERSION "\n"; }

// One line a font, in the order NamedFonts gives them; the names are those --font takes.
std::string FontList() {
  std::string out;
  for (const sauce::NamedFont& named : sauce::NamedFonts()) {
    std::string line(named.name);
    // Pads the name to a 16-character column so the sizes line up: "IBM VGA" gets 9 spaces before
    // "8x16, code page 437". resize also cuts, so a name needs to stay under 16 characters to be
    // shown whole with a space after it.
    line.resize(16, ' ');
    out +=
        line + "8x" + std::to_string(named.font.height) + ", code page " + std::to_string(named.font.code_page) + "\n";
  }
  return out;
}

}  // namespace command_line
