/*
 * Picks the loader for a file and answers what a reader asks before loading: how many bytes are
 * worth reading, how wide the picture will be, and whether some byte ends it. Everything rests on
 * one constant table whose entries carry captureless lambdas as plain function pointers. FormatOf
 * chooses an entry from the first bytes and the name; HonouredBy then tells what a SAUCE record
 * may change for that entry, and Load runs its loader and attaches the record to the result.
 */
#include "picture/formats.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "picture/adf.hpp"
#include "picture/ansi.hpp"
#include "picture/bin.hpp"
#include "picture/idf.hpp"
#include "picture/pcboard.hpp"
#include "picture/sauce_record.hpp"
#include "picture/tundra.hpp"
#include "picture/xbin.hpp"

namespace formats {
namespace {

constexpr uint16_t kTextColumns = 80;
// A cursor move of a few bytes reaches any row, so no length of file is too long.
constexpr uint64_t kAnyLength = std::numeric_limits<uint64_t>::max();

bool BeginsWith(std::span<const uint8_t> bytes, std::string_view signature) {
  // The length is checked first so that memcmp stays inside a short file. An empty signature would
  // match anything, which is why FormatOf skips those entries.
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// Past the rows wanted, room for a SAUCE record and the longest comment block: a file that ends there is
// read whole, so its record can say where its picture ends.
uint64_t RowsAndSauce(uint64_t row_bytes, int32_t max_rows) {
  // Widened to 64 bits before multiplying; a negative row count leaves room for the tail alone.
  return row_bytes * uint64_t(std::max(max_rows, 0)) + sauce::kLongestTail;
}

// Order is part of the table's meaning: names are tried from the top, so an entry placed after
// ANSI could be reached by signature only. The array size must equal the number of entries, or the
// last one would be left with null function pointers.
constexpr std::array<Format, 7> kFormats = {{
    {
        .kind = Kind::kXbin,
        .signature = xbin::kSignature,
        .matches = [](std::string_view) { return false; },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return xbin::LoadXbin(bytes, o.max_rows, o.columns);
        },
        .useful_bytes = [](const LoadOptions& o, std::span<const uint8_t> first) -> uint64_t {
          return xbin::MostBytes(first, o.max_rows, o.columns);
        },
        .columns = [](const LoadOptions& o, std::span<const uint8_t> first) -> uint16_t {
          // The width asked for wins, then the header's, then 80 when Width finds none in the
          // bytes given.
          return o.columns.value_or(xbin::Width(first).value_or(kTextColumns));
        },
    },
    {
        .kind = Kind::kTundra,
        .signature = tundra::kSignature,
        .matches = [](std::string_view name) { return EndsWithInAnyCase(name, ".TND"); },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return tundra::LoadTundra(bytes, o.max_rows);
        },
        .useful_bytes = [](const LoadOptions&, std::span<const uint8_t>) { return kAnyLength; },
        .columns = [](const LoadOptions&, std::span<const uint8_t>) { return tundra::kColumns; },
    },
    {
        .kind = Kind::kIdf,
        .signature = idf::kSignature,
        .matches = [](std::string_view name) { return EndsWithInAnyCase(name, ".IDF"); },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return idf::LoadIdf(bytes, o.max_rows);
        },
        // The font and palette come after the cells, at the file's end.
        .useful_bytes = [](const LoadOptions&, std::span<const uint8_t>) { return kAnyLength; },
        .columns = [](const LoadOptions&, std::span<const uint8_t> first) -> uint16_t {
          if (first.size() < idf::kRightColumnOffset + 2) return kTextColumns;
          // The low byte comes first, and the shift binds tighter than the OR: 4Fh 00h is 79, a
          // width of 80.
          const unsigned right = first[idf::kRightColumnOffset] | first[idf::kRightColumnOffset + 1] << 8;
          // Without the cap, a right column of 65535 would become 65536 and wrap to 0 in 16 bits.
          // LoadIdf refuses such widths altogether.
          return static_cast<uint16_t>(std::min<unsigned>(right + 1, bin::kMaxColumns));
        },
    },
    {
        .kind = Kind::kPcboard,
        .matches = [](std::string_view name) { return EndsWithInAnyCase(name, ".PCB"); },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          // The loader's flag is for bright backgrounds, the opposite of blinking, so it is
          // inverted here.
          return pcboard::LoadPcboard(bytes, o.columns.value_or(kTextColumns), o.max_rows, !o.blinking);
        },
        .useful_bytes = [](const LoadOptions&, std::span<const uint8_t>) { return kAnyLength; },
        .end_mark = ansi::kEndOfFile,
        .columns = [](const LoadOptions& o, std::span<const uint8_t>) { return o.columns.value_or(kTextColumns); },
    },
    {
        .kind = Kind::kBin,
        .matches = [](std::string_view name) { return EndsWithInAnyCase(name, ".BIN"); },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return bin::LoadBin(bytes, o.bin_columns, o.max_rows);
        },
        .useful_bytes = [](const LoadOptions& o, std::span<const uint8_t>) -> uint64_t {
          return RowsAndSauce(bin::RowBytes(o.bin_columns), o.max_rows);
        },
        .columns = [](const LoadOptions& o, std::span<const uint8_t>) { return o.bin_columns; },
        .takes_width = true,
    },
    {
        .kind = Kind::kAdf,
        .matches = [](std::string_view name) { return EndsWithInAnyCase(name, ".ADF"); },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return adf::LoadAdf(bytes, o.max_rows, o.columns.value_or(adf::kColumns));
        },
        .useful_bytes = [](const LoadOptions& o, std::span<const uint8_t>) -> uint64_t {
          // The rows are counted from the picture's offset, so that offset is added to what they
          // need.
          return adf::kPictureOffset + RowsAndSauce(bin::RowBytes(o.columns.value_or(adf::kColumns)), o.max_rows);
        },
        .columns = [](const LoadOptions& o, std::span<const uint8_t>) { return o.columns.value_or(adf::kColumns); },
    },
    {
        .kind = Kind::kAnsi,
        .matches = [](std::string_view) { return true; },
        .load = [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return ansi::LoadAnsi(bytes, o.columns.value_or(kTextColumns), o.max_rows, !o.blinking);
        },
        .useful_bytes = [](const LoadOptions&, std::span<const uint8_t>) { return kAnyLength; },
        .end_mark = ansi::kEndOfFile,
        .columns = [](const LoadOptions& o, std::span<const uint8_t>) { return o.columns.value_or(kTextColumns); },
    },
}};

// A signature longer than the bytes a caller hands to FormatOf could never match, so the build
// stops instead.
static_assert(std::all_of(kFormats.begin(), kFormats.end(),
                          [](const Format& f) { return f.signature.size() <= kFirstBytes; }));
// The width fields must lie within those first bytes too: for IDF, offset 8 plus 2 bytes is 10 of
// the 16.
static_assert(xbin::kWidthOffset + 2 <= kFirstBytes && idf::kRightColumnOffset + 2 <= kFirstBytes);

// Upper case is required, since the comparison folds only the name. Several of these, such as
// ".NFO" and ".ICE", have no entry of their own in the table and load as ANSI unless a signature
// says otherwise.
constexpr std::array<std::string_view, 12> kArtExtensions = {".ANS", ".ASC", ".BIN", ".ADF", ".XB",  ".PCB",
                                                             ".ICE", ".TND", ".IDF", ".NFO", ".DIZ", ".TXT"};

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kAnsi: return "ANSI";
    case Kind::kBin: return "BIN";
    case Kind::kAdf: return "ADF";
    case Kind::kXbin: return "XBin";
    case Kind::kPcboard: return "PCBoard";
    case Kind::kTundra: return "Tundra";
    case Kind::kIdf: return "iCE Draw";
  }
  return {};
}

bool HasArtExtension(std::string_view name) {
  return std::any_of(kArtExtensions.begin(), kArtExtensions.end(), [&](std::string_view extension) {
    return name.size() > extension.size() - 1 && EndsWithInAnyCase(name, extension);
  });
}

std::span<const Format> Formats() { return kFormats; }

bool EndsWithInAnyCase(std::string_view name, std::string_view upper_ending) {
  if (name.size() < upper_ending.size()) return false;
  const std::string_view end = name.substr(name.size() - upper_ending.size());
  for (size_t i = 0; i < end.size(); ++i) {
    // Only a to z are folded, whatever the locale: 61h less 20h is 41h. Other bytes compare as
    // they are.
    const char c = end[i] >= 'a' && end[i] <= 'z' ? static_cast<char>(end[i] - 0x20) : end[i];
    if (c != upper_ending[i]) return false;
  }
  return true;
}

const Format& FormatOf(std::string_view file_name, std::span<const uint8_t> first_bytes) {
  // Signatures get a full pass before any name is tried. In a single pass, an IDF file named
  // "X.TND" would be taken by the Tundra entry, which stands earlier in the table.
  for (const Format& f : kFormats) {
    if (!f.signature.empty() && BeginsWith(first_bytes, f.signature)) return f;
  }
  for (const Format& f : kFormats) {
    if (f.matches(file_name)) return f;
  }
  return kFormats.back();
}

Honoured HonouredBy(const Format& format, const std::optional<sauce::SauceRecord>& record) {
  Honoured h;
  // Without a record, or for the other formats, the defaults stand, the default font among them.
  if (!record || (format.kind != Kind::kAnsi && format.kind != Kind::kBin)) return h;
  h.columns = format.kind == Kind::kBin ? sauce::BinaryTextColumns(*record) : sauce::TextColumns(*record);
  // When the record's flags are not to be honoured, blinking, spacing and aspect keep their
  // defaults, while the width and font are still taken. A letter spacing other than eight or nine
  // leaves the character width unset.
  if (const std::optional<sauce::Flags> flags = sauce::HonouredFlags(*record)) {
    h.blinking = !flags->ice_colours;
    if (flags->letter_spacing == sauce::LetterSpacing::kEight) h.character_width = 8;
    if (flags->letter_spacing == sauce::LetterSpacing::kNine) h.character_width = 9;
    h.stretched = flags->aspect == sauce::Aspect::kStretched;
  }
  h.font_name = sauce::FontName(*record);
  // An unknown name replaces the default font with nothing, so a caller can tell it from a missing
  // record.
  h.font = sauce::ChooseFont(h.font_name);
  return h;
}

std::optional<picture::Picture> Load(const Format& format, std::span<const uint8_t> bytes, const LoadOptions& options) {
  std::optional<picture::Picture> p = format.load(bytes, options);
  // Only the tail is searched, and the minimum keeps `last` within a shorter file. The end of
  // `bytes` is taken for the file's end, so a record is found only if the reader got that far.
  if (p) p->sauce = sauce::ReadSauce(bytes.last(std::min(bytes.size(), sauce::kLongestTail)));
  return p;
}

}  // namespace formats
