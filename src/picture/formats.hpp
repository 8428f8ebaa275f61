#pragma once
// The one table from a file to its loader. A file that begins with a format's signature is of that format,
// whatever its name; any other is matched by its name's last four characters in any letter case: ".PCB",
// ".TND", ".IDF", ".BIN", ".ADF", and anything else is ANSI.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "picture/picture.hpp"

namespace formats {

enum class Kind : uint8_t { kAnsi, kBin, kAdf, kXbin, kPcboard, kTundra, kIdf };
// "ANSI", "BIN", "ADF", "XBin", "PCBoard", "Tundra", "iCE Draw".
std::string_view KindName(Kind kind);

// How many of a file's first bytes the table looks at: every signature, and the XBin header's width.
inline constexpr size_t kFirstBytes = 16;

struct LoadOptions {
  uint16_t bin_columns = 80;  // a BIN's width; the other formats know their own
  int32_t max_rows = 1;       // the tallest picture wanted: longer files are cut there, ANSI clamps to it
  // A width asked for over the others' own (ANSI's, PCBoard's and ADF's 80, an XBin's header's).
  std::optional<uint16_t> columns = std::nullopt;
  // Attribute bit 7 will blink rather than brighten the background, so the ANSI interpreter picks 24-bit
  // backgrounds from the eight dark colours.
  bool blinking = false;
};

struct Format {
  Kind kind;
  std::string_view signature = {};  // what every file of the format begins with; empty when it has none
  bool (*matches)(std::string_view file_name);
  // The picture in a file's bytes, or nothing when they cannot hold one of this format.
  std::optional<picture::Picture> (*load)(std::span<const uint8_t> bytes, const LoadOptions& options);
  // How many of a file's first bytes the loader can use at most, given the first of them.
  uint64_t (*useful_bytes)(const LoadOptions& options, std::span<const uint8_t> first_bytes);
  // A byte the loader stops at, when it has one: a reader may stop once it has read it.
  std::optional<uint8_t> end_mark = std::nullopt;
  uint16_t (*columns)(const LoadOptions& options, std::span<const uint8_t> first_bytes);
  bool takes_width = false;  // the width is not in the file: the viewer asks for it
  bool shown = true;         // false: no file of the format is a picture here, and the viewer only names it
};

// An art file by its name: one of the extensions the art scene uses (ANS, ASC, BIN, ADF, XB, PCB, ICE, TND, IDF,
// NFO, DIZ, TXT), in any letter case.
bool HasArtExtension(std::string_view name);
// Whether `name` ends in `upper_ending` (upper case), the name in any letter case.
bool EndsWithInAnyCase(std::string_view name, std::string_view upper_ending);

// Every format: those with a signature first, the one that takes any name last.
std::span<const Format> Formats();
// `first_bytes` are the file's first kFirstBytes bytes, or all of it; without them only the name counts.
const Format& FormatOf(std::string_view file_name, std::span<const uint8_t> first_bytes = {});

// What a file's SAUCE record asks of its picture, for a reader that honours it: a width, blinking, the letter
// spacing, the aspect and the font. Only the formats without a width or colours of their own in the file
// (ANSI and BIN) take it.
struct Honoured {
  std::optional<uint16_t> columns;     // for ANSI the interpreter's, for BIN the one the menu would ask for
  bool blinking = false;               // iCE colours off
  std::optional<int> character_width;  // 8 or 9
  bool stretched = false;              // drawn as a 4:3 screen shows it
  std::optional<sauce::RomFont> font = sauce::kDefaultFont;  // nothing for a name not known
  std::string font_name;                                     // as TInfoS names it, code page 437
};
Honoured HonouredBy(const Format& format, const std::optional<sauce::SauceRecord>& record);

// The format's loader on a file's bytes, with the SAUCE record of their end when they have one.
std::optional<picture::Picture> Load(const Format& format, std::span<const uint8_t> bytes, const LoadOptions& options);

}  // namespace formats
