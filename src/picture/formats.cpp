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
        [](std::span<const uint8_t> bytes, const LoadOptions& o) { return adf::LoadAdf(bytes, o.max_rows); },
        [](const LoadOptions& o) { return adf::kPictureOffset + uint64_t{adf::kRowBytes} * uint64_t(o.max_rows); },
        std::nullopt,
        [](const LoadOptions&) { return adf::kColumns; },
        false,
        "ViewAdf",
        "is not an ADF file: it is shorter than the 4289-byte header",
    },
    {
        Kind::kAnsi,
        [](std::string_view) { return true; },
        [](std::span<const uint8_t> bytes, const LoadOptions& o) -> std::optional<picture::Picture> {
          return ansi::LoadAnsi(bytes, kAnsiColumns, o.max_rows);
        },
        // A cursor move of a few bytes reaches any row, so no length of file is too long.
        [](const LoadOptions&) { return std::numeric_limits<uint64_t>::max(); },
        ansi::kEndOfFile,
        [](const LoadOptions&) { return kAnsiColumns; },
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

std::optional<picture::Picture> Load(const Format& format, std::span<const uint8_t> bytes,
                                     const LoadOptions& options) {
  std::optional<picture::Picture> p = format.load(bytes, options);
  if (p) p->sauce = sauce::ReadSauce(bytes.last(std::min(bytes.size(), sauce::kLongestTail)));
  return p;
}

}  // namespace formats
