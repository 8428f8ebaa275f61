#include "picture/formats.hpp"

#include <array>
#include <limits>

#include "picture/adf.hpp"
#include "picture/ansi.hpp"
#include "picture/bin.hpp"

namespace formats {
namespace {

constexpr uint16_t kAnsiColumns = 80;

bool EndsWithInAnyCase(std::string_view name, std::string_view upper_ending) {
  if (name.size() < upper_ending.size()) return false;
  const std::string_view end = name.substr(name.size() - upper_ending.size());
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = end[i] >= 'a' && end[i] <= 'z' ? static_cast<char>(end[i] - 0x20) : end[i];
    if (c != upper_ending[i]) return false;
  }
  return true;
}

constexpr std::array<Format, 3> kFormats = {{
    {
        Kind::kBin,
        [](std::string_view name) { return EndsWithInAnyCase(name, ".BIN"); },
        [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return bin::LoadBin(bytes, o.bin_columns, o.max_rows);
        },
        [](const LoadOptions& o) { return uint64_t{bin::RowBytes(o.bin_columns)} * uint64_t(o.max_rows); },
        std::nullopt,
        [](const LoadOptions& o) { return o.bin_columns; },
        true,
        "ViewBin",
        "",
    },
    {
        Kind::kAdf,
        [](std::string_view name) { return EndsWithInAnyCase(name, ".ADF"); },
        [](std::span<const uint8_t> bytes, const LoadOptions& o) {
          return adf::LoadAdf(bytes, o.max_rows, o.columns.value_or(adf::kColumns));
        },
        [](const LoadOptions& o) {
          const uint64_t row_bytes = bin::RowBytes(o.columns.value_or(adf::kColumns));
          return adf::kPictureOffset + row_bytes * uint64_t(o.max_rows);
        },
        std::nullopt,
        [](const LoadOptions& o) { return o.columns.value_or(adf::kColumns); },
        false,
        "ViewAdf",
        "is not an ADF file: it is shorter than the 4289-byte header",
    },
    {
        Kind::kAnsi,
        [](std::string_view) { return true; },
        [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return ansi::LoadAnsi(bytes, o.columns.value_or(kAnsiColumns), o.max_rows);
        },
        // A cursor move of a few bytes reaches any row, so no length of file is too long.
        [](const LoadOptions&) { return std::numeric_limits<uint64_t>::max(); },
        ansi::kEndOfFile,
        [](const LoadOptions& o) { return o.columns.value_or(kAnsiColumns); },
        false,
        "InterpretAnsi",
        "",
    },
}};

}  // namespace

std::span<const Format> Formats() { return kFormats; }

const Format& FormatOf(std::string_view file_name) {
  for (const Format& f : kFormats) {
    if (f.matches(file_name)) return f;
  }
  return kFormats.back();
}

Honoured HonouredBy(const Format& format, const std::optional<sauce::SauceRecord>& record) {
  Honoured h;
  if (!record || (format.kind != Kind::kAnsi && format.kind != Kind::kBin)) return h;
  h.columns = format.kind == Kind::kBin ? sauce::BinaryTextColumns(*record) : sauce::TextColumns(*record);
  if (const std::optional<sauce::Flags> flags = sauce::HonouredFlags(*record)) {
    h.blinking = !flags->ice_colours;
    if (flags->letter_spacing == sauce::LetterSpacing::kEight) h.character_width = 8;
    if (flags->letter_spacing == sauce::LetterSpacing::kNine) h.character_width = 9;
    h.stretched = flags->aspect == sauce::Aspect::kStretched;
  }
  h.font_name = sauce::FontName(*record);
  h.font = sauce::ChooseFont(h.font_name);
  return h;
}

std::optional<picture::Picture> Load(const Format& format, std::span<const uint8_t> bytes,
                                     const LoadOptions& options) {
  std::optional<picture::Picture> p = format.load(bytes, options);
  if (p) p->sauce = sauce::ReadSauce(bytes.last(std::min(bytes.size(), sauce::kLongestTail)));
  return p;
}

}  // namespace formats
