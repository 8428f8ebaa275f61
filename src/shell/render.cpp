#include "shell/render.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

#include "console/file_services.hpp"
#include "picture/ansi.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "platform/dos.hpp"
#include "platform/psf.hpp"
#include "platform/signals.hpp"
#include "raster/png_writer.hpp"
#include "raster/raster.hpp"
#include "raster/scale.hpp"
#include "viewer/viewer.hpp"

namespace render {
namespace {

namespace dos = platform::dos;

constexpr size_t kWritePieceBytes = 1 << 20;
constexpr size_t kReadPieceBytes = 256 << 10;
// A cursor move of a few bytes can ask for any row, so the whole picture has a limit of its own.
constexpr int32_t kMaxRows = 1'000'000;
constexpr unsigned kMaxScale = 8;

// Why a render failed, said in one line. A stop by a signal leaves the signal pending for whoever ends the run.
struct Failure {
  std::string message;
  int exit_code = kExitFailed;
  bool interrupted = false;
};

std::string Shown(const std::string& path) { return "'" + file_services::PrintableText(path) + "'"; }

std::string Reason(int host_errno) { return std::strerror(host_errno != 0 ? host_errno : EIO); }

uint16_t ParseColumns(const std::optional<std::string>& text) {
  if (!text) return bin::kMinColumns;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || at != end || value < bin::kMinColumns ||
      value > bin::kMaxColumns) {
    throw Failure{"--columns takes a width from 80 to 999, not '" + file_services::PrintableText(*text) + "'",
                  kExitUsage};
  }
  return static_cast<uint16_t>(value);
}

enum class OutputKind { kBin, kPng };

OutputKind CheckOutputName(const std::string& output) {
  const std::string extension = viewer::UpperCase(output.size() < 4 ? output : output.substr(output.size() - 4));
  if (extension == ".BIN") return OutputKind::kBin;
  if (extension == ".PNG") return OutputKind::kPng;
  throw Failure{"cannot write " + Shown(output) + ": the output must be a .bin or .png file", kExitUsage};
}

std::optional<unsigned> WholeNumber(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

PngSettings ParsePngOptions(const Request& request, OutputKind kind) {
  if (kind == OutputKind::kBin && (request.font_width || request.scale || request.aspect)) {
    throw Failure{"--font-width, --scale and --aspect go with a .png output", kExitUsage};
  }
  PngSettings options;
  options.aspect = request.aspect;
  if (request.font_width) {
    const std::optional<unsigned> width = WholeNumber(*request.font_width);
    if (!width || (*width != 8 && *width != 9)) {
      throw Failure{"--font-width takes 8 or 9, not '" + file_services::PrintableText(*request.font_width) + "'",
                    kExitUsage};
    }
    options.font_width = static_cast<int>(*width);
  }
  if (request.scale) {
    const std::optional<unsigned> factor = WholeNumber(*request.scale);
    if (!factor || *factor < 1 || *factor > kMaxScale) {
      throw Failure{"--scale takes a whole factor from 1 to 8, not '" +
                        file_services::PrintableText(*request.scale) + "'",
                    kExitUsage};
    }
    options.scale = *factor;
  }
  return options;
}

// A signal is only looked at here, not taken, so that every worker of a collection sees the same one.
void CheckSignals() {
  if (platform::signals::Pending()) throw Failure{"interrupted", kExitFailed, true};
}

uint64_t OpenInput(const std::string& name, file_services::File& file) {
  uint64_t size = 0;
  if (const dos::Status s = dos::Open(name, dos::Access::kRead, file.handle, size); !s.ok()) {
    throw Failure{"cannot open " + Shown(name) + ": " + Reason(s.host_errno)};
  }
  return size;
}

size_t ReadInto(const std::string& name, file_services::File& file, uint8_t* buffer, size_t length) {
  size_t done = 0;
  if (const dos::Status s = dos::Read(file.handle, buffer, length, done); !s.ok()) {
    throw Failure{"cannot read " + Shown(name) + ": " + Reason(s.host_errno)};
  }
  return done;
}

// An ANSI file goes to the interpreter a piece at a time through one buffer small enough to stay in the cache,
// and is read no further than the end mark.
picture::Picture LoadAnsiInPieces(const std::string& name, uint16_t columns) {
  file_services::File file;
  OpenInput(name, file);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadPieceBytes]);
  ansi::AnsiState state;
  ansi::StartAnsi(state, columns, kMaxRows);
  for (;;) {
    const size_t done = ReadInto(name, file, buffer.get(), kReadPieceBytes);
    CheckSignals();
    if (done == 0 || !ansi::FeedAnsi(state, {buffer.get(), done})) break;
  }
  return ansi::FinishAnsi(state);
}

// The bytes of the file the loader can use: the whole file, or its start when that is all it reads. The
// buffer is not cleared first, since the read fills it.
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

FileBytes ReadFile(const std::string& name, uint64_t useful_bytes) {
  file_services::File file;
  const auto wanted = static_cast<size_t>(std::min(OpenInput(name, file), useful_bytes));
  FileBytes bytes{std::unique_ptr<uint8_t[]>(new uint8_t[wanted])};
  bytes.size = ReadInto(name, file, bytes.data.get(), wanted);
  return bytes;
}

picture::Picture Load(const std::string& name, uint16_t bin_columns) {
  const formats::Format& format = formats::FormatOf(name);
  const formats::LoadOptions options{bin_columns, kMaxRows};
  std::optional<picture::Picture> p;
  if (format.kind == formats::Kind::kAnsi) {
    p = LoadAnsiInPieces(name, format.columns(options));
  } else {
    const FileBytes bytes = ReadFile(name, format.useful_bytes(options));
    CheckSignals();
    p = formats::Load(format, {bytes.data.get(), bytes.size}, options);
  }
  if (!p) throw Failure{Shown(name) + " " + format.not_this_format};
  if (p->rows >= kMaxRows) throw Failure{Shown(name) + " is taller than 1,000,000 rows"};
  return std::move(*p);
}

// The output while it is written: a fresh file beside the final name that goes away unless it is renamed
// into place, so the final name only ever holds a whole picture.
struct PendingOutput {
  explicit PendingOutput(const std::string& output) : final_path(output) {
    const size_t slash = output.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    path = output.substr(0, base) + "." + output.substr(base) + "." + std::to_string(getpid()) + ".tmp";
    if (const dos::Status s = dos::CreateNew(path, handle); !s.ok()) {
      path.clear();
      throw Failure{"cannot write " + Shown(final_path) + ": " + Reason(s.host_errno)};
    }
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    if (handle >= 0) dos::Close(handle);
    if (!path.empty()) dos::Erase(path);
  }

  void Write(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kWritePieceBytes) {
      CheckSignals();
      const std::span<const uint8_t> piece = bytes.subspan(at, std::min(kWritePieceBytes, bytes.size() - at));
      size_t done = 0;
      const dos::Status s = dos::Write(handle, piece.data(), piece.size(), done);
      if (!s.ok() || done < piece.size()) Fail(s.host_errno != 0 ? s.host_errno : ENOSPC);
    }
  }

  // The output is derived data that a run can make again, so it is not forced to the disk before the rename;
  // the rename alone keeps a partial picture from the final name.
  void Commit() {
    const dos::Handle h = handle;
    handle = -1;
    if (const dos::Status s = dos::Close(h); !s.ok()) Fail(s.host_errno);
    // A rename over an earlier picture is where ext4 starts writing the new one out, so that a crash leaves
    // the old picture or the new one, never an empty file: worth its few milliseconds.
    if (const dos::Status s = dos::Rename(path, final_path); !s.ok()) Fail(s.host_errno);
    path.clear();
  }

  [[noreturn]] void Fail(int host_errno) const {
    throw Failure{"cannot write " + Shown(final_path) + ": " + Reason(host_errno)};
  }

  std::string final_path;
  std::string path;
  dos::Handle handle = -1;
};

}  // namespace

std::optional<platform::psf::Font> ConsoleFont() {
  const char* path = std::getenv("VELDRIX_FONT");
  if (path == nullptr) return platform::psf::DefaultFont();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto bytes = platform::psf::Gunzip(packed);
  return bytes ? platform::psf::Parse(*bytes) : std::nullopt;
}

namespace {

// The picture as the viewer shows it: its own font and palette, else the adapter's, bright backgrounds always.
void WritePng(const std::string& name, const picture::Picture& p, const PngSettings& options,
              const platform::psf::Font* console, PendingOutput& output) {
  raster::PictureStyle style;
  if (p.font) {
    style.glyphs = p.font->glyphs;
    style.glyph_height = p.font->height;
  } else {
    if (console == nullptr) {
      throw Failure{"cannot draw " + Shown(name) +
                    ": the code page 437 font is missing (install Debian's console-data)"};
    }
    style.glyphs = console->glyphs;
    style.glyph_height = console->height;
  }
  style.colours = raster::TextColours(p.palette);
  style.character_width = options.font_width.value_or(p.eight_dot_clock ? 8 : 9);
  style.bright_background = true;

  const auto char_width = static_cast<uint32_t>(style.character_width);
  const uint32_t source_width = p.columns * char_width;
  const auto source_rows = static_cast<uint32_t>(p.rows) * static_cast<uint32_t>(style.glyph_height);
  scale::RowStretch stretch = scale::ByFactor(options.scale);
  if (options.aspect) stretch = scale::Combine(scale::Aspect(style.character_width), stretch);
  const uint32_t out_rows = scale::OutputRows(source_rows, stretch);

  std::array<png::Rgb, 16> palette;
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = {style.colours[i].r, style.colours[i].g, style.colours[i].b};
  png::Writer writer;
  auto check = [&](const png::Status& s) {
    if (!s.ok()) throw Failure{"cannot write " + Shown(output.final_path) + ": " + Reason(s.error_number)};
  };
  check(writer.Open(output.handle, output.path, {source_width * options.scale, out_rows, palette, 4}));
  std::vector<uint8_t> wide(size_t{source_width} * options.scale);
  uint32_t source_row = 0;
  uint32_t out_row = 0;
  raster::DrawPicture(p, style, [&](std::span<const uint8_t> line) {
    if (source_row % 4096 == 0) CheckSignals();
    scale::WidenRow(line, options.scale, wide);
    while (out_row < out_rows && scale::SourceRow(out_row, source_rows, stretch) == source_row) {
      check(writer.WriteRow(wide));
      ++out_row;
    }
    ++source_row;
  });
  check(writer.Finish());
}

void WritePngFile(const std::string& file, const picture::Picture& picture, const PngSettings& settings,
                  const platform::psf::Font* console, const std::string& output) {
  if (picture.rows == 0) throw Failure{"cannot draw " + Shown(file) + ": it has no rows, and a PNG needs at least one"};
  PendingOutput pending(output);
  WritePng(file, picture, settings, console, pending);
  pending.Commit();
}

}  // namespace

int SignalExitCode(int signal_number) { return signal_number == SIGINT ? 255 : 128 + signal_number; }

std::optional<std::string> CheckPngSettings(const Request& request, PngSettings& settings) {
  try {
    const uint16_t bin_columns = ParseColumns(request.columns);
    settings = ParsePngOptions(request, OutputKind::kPng);
    settings.bin_columns = bin_columns;
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.message;
  }
}

Outcome RenderPng(const std::string& file, const std::string& output, const PngSettings& settings,
                  const platform::psf::Font* console) {
  try {
    WritePngFile(file, Load(file, settings.bin_columns), settings, console, output);
    return {};
  } catch (const Failure& failure) {
    return {failure.interrupted, failure.message};
  }
}

int RunRender(const Request& request) {
  try {
    const uint16_t bin_columns = ParseColumns(request.columns);
    const OutputKind kind = CheckOutputName(request.output);
    PngSettings png_settings = ParsePngOptions(request, kind);
    png_settings.bin_columns = bin_columns;
    platform::signals::Install();
    const picture::Picture picture = Load(request.file, bin_columns);
    if (kind == OutputKind::kPng) {
      // The console font is read only for a picture without a font of its own.
      const std::optional<platform::psf::Font> console = picture.font ? std::nullopt : ConsoleFont();
      WritePngFile(request.file, picture, png_settings, console ? &*console : nullptr, request.output);
    } else {
      PendingOutput output(request.output);
      output.Write(picture::CellBytes(picture, picture.rows));
      output.Commit();
    }
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "veldrix: %s\n", failure.message.c_str());
    return failure.interrupted ? SignalExitCode(platform::signals::TakePending()) : failure.exit_code;
  }
}

}  // namespace render
