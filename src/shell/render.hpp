#pragma once
// Rendering from the command line: a file goes through the loader the viewer would use, and the whole
// picture's cells are written to a file. No machine and no terminal are needed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "platform/psf.hpp"
#include "text/error.hpp"

namespace render {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Request {
  std::string file;
  std::string output;                  // ".bin" or ".png" in any letter case
  std::optional<std::string> columns;  // the picture's width, 80 to 999; the format's own when absent
  // PNG output only:
  std::optional<std::string> font_width;  // "8" or "9"; the picture's own character clock when absent
  std::optional<std::string> scale;       // a whole factor, 1 to 8
  bool aspect = false;                    // rows stretched as a 4:3 screen shows them
  bool sauce = false;                     // the file's SAUCE record decides what the options above leave open
  bool sauce_out = false;                 // BIN output only: a BinaryText SAUCE record after the cells
  std::optional<std::string> font;        // PNG output only: a font's SAUCE name, whatever the record names
};

// Renders and writes the output; returns the exit code. A failure is one line on stderr, and no output file
// is left behind (one already there stays as it was).
int RunRender(const Request& request);

// How every PNG of a run is drawn, checked once from a request's options.
struct PngSettings {
  std::optional<uint16_t> columns;  // the picture's width; the format's own when absent
  std::optional<int> font_width;    // the picture's own character clock when absent
  uint32_t scale = 1;
  bool aspect = false;
  bool sauce = false;                    // each file's SAUCE record decides what the options above leave open
  std::optional<sauce::NamedFont> font;  // pictures without a font of their own drawn in it, not the record's
  unsigned compressing_threads = 0;      // at most, for each PNG; 0 for one a core
};

// The request's options checked for PNG output (its file and output are not looked at): the one-line message
// of a wrong one, else nothing.
std::optional<std::string> CheckPngSettings(const Request& request, PngSettings& settings);

// The fonts of the pictures without one of their own, each read when it is first needed. VELDRIX_FONT names
// a file that stands for the default font, unless --font names it. Safe to use from several threads at once.
class ConsoleFonts {
 public:
  // Nothing when the font's files are missing or damaged.
  const platform::psf::Font* Rom(sauce::RomFont font);
  // VELDRIX_FONT's, else the ROM's.
  const platform::psf::Font* Default();

 private:
  std::mutex mutex_;
  std::map<std::pair<uint8_t, uint16_t>, std::optional<platform::psf::Font>> rom_;
  std::optional<std::optional<platform::psf::Font>> environment_;
};

// How drawing one file ended: no `failure` when its PNG is in place. `interrupted` when a signal stopped it; the
// signal is left pending. `note` is a line to show either way.
struct Outcome {
  bool interrupted = false;
  std::optional<error::Error> failure{};
  std::string note{};
};

// A picture's file, opened by the caller; `name` is how messages call it.
struct Source {
  platform::dos::Handle handle = -1;
  uint64_t size = 0;
  std::string name;
};

// Where a picture goes: `name` in the open `folder`, called `shown` in messages.
struct Destination {
  platform::dos::Handle folder = -1;
  std::string name;
  std::string shown;
};

// Draws `source` as the viewer shows it into the PNG `output`, written beside it under a hidden, locked name
// and renamed in. A picture without a font of its own fails when its font is missing from `fonts`. Safe to call
// from several threads at once.
Outcome RenderPng(const Source& source, const Destination& output, const PngSettings& settings, ConsoleFonts& fonts);

// The exit code of a run that a signal ended: Ctrl-C as the break, any other with 128 + its number.
int SignalExitCode(int signal_number);

}  // namespace render
