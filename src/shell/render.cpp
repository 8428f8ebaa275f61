#include "shell/render.hpp"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

#include "console/file_services.hpp"
#include "console/sauce_file.hpp"
#include "picture/ansi.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "picture/pcboard.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dos.hpp"
#include "platform/psf.hpp"
#include "platform/signals.hpp"
#include "raster/png_writer.hpp"
#include "raster/raster.hpp"
#include "raster/scale.hpp"
#include "text/cp437.hpp"
#include "text/error.hpp"
#include "text/text.hpp"
#include "viewer/viewer.hpp"

namespace render {
namespace {

namespace dos = platform::dos;

constexpr size_t kWritePieceBytes = 1 << 20;
constexpr size_t kReadPieceBytes = 256 << 10;
// A cursor move of a few bytes can ask for any row, so the whole picture has a limit of its own.
constexpr int32_t kMaxRows = 1'000'000;
constexpr unsigned kMaxScale = 8;
// Art 40 columns wide exists, and narrower pictures are drawn too.
constexpr unsigned kMinColumns = 1;

// Why a render failed, said in one line. A stop by a signal leaves the signal pending for whoever ends the run.
// A file that could not be opened, read or written is its error value; any other failure is a sentence.
struct Failure {
  Failure(std::string sentence, int exit = kExitFailed, bool by_signal = false)
      : error{.operation = std::move(sentence)}, exit_code(exit), interrupted(by_signal) {}
  explicit Failure(error::Error failed) : error(std::move(failed)) {}

  error::Error error;
  int exit_code = kExitFailed;
  bool interrupted = false;
};

std::string Shown(const std::string& path) { return "'" + text::PrintableText(path) + "'"; }

// Code page 437 bytes as the terminal shows them.
std::string ShownCp437(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) cp437::AppendUtf8(out, static_cast<uint8_t>(b));
  return out;
}

std::optional<uint16_t> ParseColumns(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || at != end || value < kMinColumns || value > bin::kMaxColumns) {
    throw Failure{"--columns takes a width from 1 to 999, not '" + text::PrintableText(*text) + "'", kExitUsage};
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
  if (kind == OutputKind::kPng && request.sauce_out) throw Failure{"--sauce-out goes with a .bin output", kExitUsage};
  if (kind == OutputKind::kBin && request.font) throw Failure{"--font goes with a .png output", kExitUsage};
  PngSettings options;
  options.aspect = request.aspect;
  if (request.font) {
    const std::span<const sauce::NamedFont> named = sauce::NamedFonts();
    const auto found = std::ranges::find(named, *request.font, &sauce::NamedFont::name);
    if (found == named.end()) {
      throw Failure{"--font takes a font's SAUCE name ('veldrix --font list' shows them), not '" +
                        text::PrintableText(*request.font) + "'",
                    kExitUsage};
    }
    options.font = *found;
  }
  if (request.font_width) {
    const std::optional<unsigned> width = WholeNumber(*request.font_width);
    if (!width || (*width != 8 && *width != 9)) {
      throw Failure{"--font-width takes 8 or 9, not '" + text::PrintableText(*request.font_width) + "'", kExitUsage};
    }
    options.font_width = static_cast<int>(*width);
  }
  if (request.scale) {
    const std::optional<unsigned> factor = WholeNumber(*request.scale);
    if (!factor || *factor < 1 || *factor > kMaxScale) {
      throw Failure{"--scale takes a whole factor from 1 to 8, not '" + text::PrintableText(*request.scale) + "'",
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

// The file named on the command line, as its path leads to it.
Source OpenSource(const std::string& name, file_services::File& file) {
  uint64_t size = 0;
  if (const error::Result<> s = dos::Open(name, dos::Access::kRead, file.handle, size); !s.ok()) {
    throw Failure(error::Error{"cannot open", name, error::HostErrno(s)});
  }
  return {file.handle, size, name};
}

size_t ReadInto(const std::string& name, dos::Handle file, uint8_t* buffer, size_t length) {
  size_t done = 0;
  if (const error::Result<> s = dos::Read(file, buffer, length, done); !s.ok()) {
    throw Failure(error::Error{"cannot read", name, error::HostErrno(s)});
  }
  return done;
}

// A picture made as the file is read, a piece at a time through one buffer small enough to stay in the cache,
// and read no further than its end mark: `feed` takes each piece, the first one already in `piece`, and says
// whether the picture goes on.
void ReadInPieces(const std::string& name, dos::Handle file, uint8_t* piece, size_t first,
                  const std::function<bool(std::span<const uint8_t>)>& feed) {
  for (size_t done = first;; done = ReadInto(name, file, piece, kReadPieceBytes)) {
    CheckSignals();
    if (done == 0 || !feed({piece, done})) break;
  }
}

// Up to `wanted` of the file's first bytes into `into`: the first piece, already read, then the rest; how many
// it holds.
size_t ReadRest(const std::string& name, dos::Handle file, const uint8_t* piece, size_t first, uint8_t* into,
                size_t wanted) {
  size_t done = std::min(first, wanted);
  std::copy_n(piece, done, into);
  if (done < wanted) done += ReadInto(name, file, into + done, wanted - done);
  return done;
}

// The bytes of the file the loader can use: the whole file, or its start when that is all it reads. The
// buffer is not cleared first, since the read fills it.
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// The first piece, then the rest of what the loader can use.
FileBytes ReadUseful(const std::string& name, dos::Handle file, uint64_t size, const uint8_t* piece, size_t first,
                     uint64_t useful_bytes) {
  const auto wanted = static_cast<size_t>(std::min(size, useful_bytes));
  FileBytes bytes{std::unique_ptr<uint8_t[]>(new uint8_t[wanted])};
  bytes.size = ReadRest(name, file, piece, first, bytes.data.get(), wanted);
  return bytes;
}

// A BIN's cells are its bytes, so they are read straight into the picture.
picture::Picture ReadBinInPlace(const std::string& name, dos::Handle file, uint64_t size, const uint8_t* piece,
                                size_t first, uint64_t useful_bytes, const formats::LoadOptions& options) {
  const auto wanted = static_cast<size_t>(std::min(size, useful_bytes));
  std::vector<picture::Cell> cells((wanted + 1) / 2);
  const size_t done = ReadRest(name, file, piece, first, reinterpret_cast<uint8_t*>(cells.data()), wanted);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(cells.data()), done);
  const std::optional<sauce::Sauce> record = sauce::ReadSauce(bytes.last(std::min(done, sauce::kLongestTail)));
  picture::Picture p = bin::AdoptBin(std::move(cells), done, options.bin_columns, options.max_rows);
  p.sauce = record;
  return p;
}

// The SAUCE record at the file's end, with the bytes before it as far back as any comment block reaches.
std::optional<sauce::SauceRecord> ReadRecord(const Source& source) {
  std::vector<uint8_t> tail(static_cast<size_t>(std::min<uint64_t>(source.size, sauce::kLongestTail)));
  size_t done = 0;
  const auto from = static_cast<int64_t>(source.size - tail.size());
  if (const error::Result<> s = dos::ReadAt(source.handle, from, tail.data(), tail.size(), done); !s.ok()) {
    throw Failure(error::Error{"cannot read", source.name, error::HostErrno(s)});
  }
  return sauce::ReadSauceRecord(std::span(tail).first(done));
}

// The width given wins over the record's, and the record's over the format's own. The format is the file's, by
// its first bytes and name; `honoured` is what the record asks of it, when `honour` says to take it.
picture::Picture Load(const Source& source, std::optional<uint16_t> columns, bool honour,
                      const std::optional<sauce::SauceRecord>& record, formats::Honoured& honoured) {
  const std::string& name = source.name;
  const dos::Handle file = source.handle;
  const uint64_t size = source.size;
  const std::unique_ptr<uint8_t[]> piece(new uint8_t[kReadPieceBytes]);
  const size_t first = ReadInto(name, file, piece.get(), kReadPieceBytes);
  const std::span<const uint8_t> first_bytes(piece.get(), std::min(first, formats::kFirstBytes));
  const formats::Format& format = formats::FormatOf(name, first_bytes);
  if (!format.shown) throw Failure{Shown(name) + " " + std::string(viewer::NotThisFormat(format.kind))};
  if (honour) honoured = formats::HonouredBy(format, record);
  if (!columns) columns = honoured.columns;
  formats::LoadOptions options{bin::kMinColumns, kMaxRows};
  options.blinking = honoured.blinking;
  if (format.kind == formats::Kind::kBin) {
    options.bin_columns = columns.value_or(bin::kMinColumns);
  } else {
    options.columns = columns;
  }
  const uint16_t picture_columns = format.columns(options, first_bytes);
  std::optional<picture::Picture> p;
  if (format.kind == formats::Kind::kAnsi) {
    ansi::AnsiState state;
    ansi::StartAnsi(state, picture_columns, kMaxRows, !options.blinking);
    ReadInPieces(name, file, piece.get(), first, [&](std::span<const uint8_t> b) { return ansi::FeedAnsi(state, b); });
    p = ansi::FinishAnsi(state);
  } else if (format.kind == formats::Kind::kPcboard) {
    pcboard::PcboardState state;
    pcboard::StartPcboard(state, picture_columns, kMaxRows, !options.blinking);
    ReadInPieces(name, file, piece.get(), first,
                 [&](std::span<const uint8_t> b) { return pcboard::FeedPcboard(state, b); });
    p = pcboard::FinishPcboard(state);
  } else if (format.kind == formats::Kind::kBin) {
    p = ReadBinInPlace(name, file, size, piece.get(), first, format.useful_bytes(options, first_bytes), options);
    CheckSignals();
  } else {
    const FileBytes bytes = ReadUseful(name, file, size, piece.get(), first, format.useful_bytes(options, first_bytes));
    CheckSignals();
    p = formats::Load(format, {bytes.data.get(), bytes.size}, options);
  }
  if (!p) throw Failure{Shown(name) + " " + std::string(viewer::NotThisFormat(format.kind))};
  if (p->rows >= kMaxRows) throw Failure{Shown(name) + " is taller than 1,000,000 rows"};
  p->blinking = p->blinking || honoured.blinking;
  return std::move(*p);
}

// The output while it is written: an atomic file beside the final name, so the final name only ever holds a
// whole picture. What a killed run leaves is swept by the next run that writes into the folder.
struct PendingOutput {
  explicit PendingOutput(const Destination& destination) : final_path(destination.shown) {
    if (const error::Result<> s = file.CreateIn(destination.folder, destination.name); !s.ok())
      Fail(error::HostErrno(s));
  }

  void Write(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kWritePieceBytes) {
      CheckSignals();
      if (const error::Result<> s = file.Write(bytes.subspan(at, std::min(kWritePieceBytes, bytes.size() - at)));
          !s.ok()) {
        Fail(error::HostErrno(s));
      }
    }
  }

  // The output is derived data that a run can make again, so it is not forced to the disk before the rename;
  // the rename alone keeps a partial picture from the final name. A rename over an earlier picture is where
  // ext4 starts writing the new one out, so that a crash leaves the old picture or the new one, never an
  // empty file: worth its few milliseconds.
  void Commit() {
    if (const error::Result<> s = file.Finish(); !s.ok()) Fail(error::HostErrno(s));
  }

  [[noreturn]] void Fail(int host_errno) const { throw Failure(error::Error{"cannot write", final_path, host_errno}); }

  platform::AtomicFile file;
  std::string final_path;
};

// The folder the output named on the command line goes into, as its path leads to it; what killed runs left
// there is swept first.
Destination OpenDestination(const std::string& output, file_services::File& folder) {
  const size_t slash = output.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  if (const error::Result<> s = dos::OpenDirectory(directory, folder.handle); !s.ok()) {
    throw Failure(error::Error{"cannot write", output, error::HostErrno(s)});
  }
  platform::EraseLeftoverParts(folder.handle);
  return {folder.handle, output.substr(slash + 1), output};
}

}  // namespace

const platform::psf::Font* ConsoleFonts::Rom(sauce::RomFont font) {
  const std::lock_guard lock(mutex_);
  const auto [at, added] = rom_.try_emplace({font.height, font.code_page});
  if (added) {
    if (const platform::psf::RomRecipe* rom = platform::psf::FindRomRecipe(font.height, font.code_page)) {
      at->second = platform::psf::ReadRomFont(*rom);
    }
  }
  return at->second ? &*at->second : nullptr;
}

const platform::psf::Font* ConsoleFonts::Default() {
  const char* path = std::getenv("VELDRIX_FONT");
  if (path == nullptr) return Rom(sauce::kDefaultFont);
  const std::lock_guard lock(mutex_);
  if (!environment_) environment_.emplace(platform::psf::ReadFontFile(path));
  return *environment_ ? &**environment_ : nullptr;
}

namespace {

// The font a picture without one of its own is drawn in: --font's, else the one its record names.
struct ChosenFont {
  sauce::RomFont font = sauce::kDefaultFont;
  std::string name;     // the name it was chosen by, code page 437; empty for the default
  bool option = false;  // chosen by --font, which VELDRIX_FONT does not stand in for
};

// Why the default font draws a picture whose record names another, or nothing when it names one known.
std::string FontNote(const std::string& name, const formats::Honoured& honoured) {
  if (honoured.font) return {};
  return Shown(name) + " asks for the font '" + ShownCp437(honoured.font_name) +
         "', which veldrix does not know: drawn in the default font";
}

// The glyphs the picture is drawn in: nothing when it has its own.
const platform::psf::Font* FontFor(const std::string& name, const picture::Picture& p, const ChosenFont& chosen,
                                   ConsoleFonts& fonts) {
  if (p.font) return nullptr;
  const bool by_default = !chosen.option && chosen.font == sauce::kDefaultFont;
  if (const platform::psf::Font* font = by_default ? fonts.Default() : fonts.Rom(chosen.font)) return font;
  const std::string which =
      chosen.name.empty() ? "the code page 437 font" : "the font '" + ShownCp437(chosen.name) + "'";
  throw Failure{"cannot draw " + Shown(name) + ": " + which + " is missing (install Debian's console-data)"};
}

// The picture as the viewer shows it: its own font and palette, else the console font given, bright
// backgrounds unless it blinks.
void WritePng(const picture::Picture& p, const PngSettings& options, const platform::psf::Font* console,
              PendingOutput& output) {
  raster::PictureStyle style;
  if (p.font) {
    style.glyphs = p.font->glyphs;
    style.glyph_height = p.font->height;
  } else {
    style.glyphs = console->glyphs;
    style.glyph_height = console->height;
  }
  style.colours = raster::TextColours(p.palette);
  style.character_width = options.font_width.value_or(p.eight_dot_clock ? 8 : 9);
  // A still frame of a blinking screen: the cell on its dark background.
  style.bright_background = !p.blinking;

  const auto char_width = static_cast<uint32_t>(style.character_width);
  const uint32_t source_width = p.columns * char_width;
  const auto source_rows = static_cast<uint32_t>(p.rows) * static_cast<uint32_t>(style.glyph_height);
  scale::RowStretch stretch = scale::ByFactor(options.scale);
  if (options.aspect) stretch = scale::Combine(scale::Aspect(style.character_width), stretch);
  const uint32_t out_rows = scale::OutputRows(source_rows, stretch);

  png::Writer writer(options.compressing_threads);
  auto check = [&](const error::Result<>& s) {
    if (!s.ok()) throw Failure(error::Error{"cannot write", output.final_path, error::HostErrno(s)});
  };
  // A picture with colours of its own stays indexed while they are at most 256, and is truecolour past that.
  const bool own = picture::HasOwnColours(p);
  const std::optional<raster::IndexedColours> indexed = own ? raster::IndexColours(p, style) : std::nullopt;
  const bool truecolour = own && !indexed;
  png::Header header{source_width * options.scale, out_rows, style.colours, 4};
  if (indexed) header = {source_width * options.scale, out_rows, indexed->table, 8};
  if (truecolour) header = {source_width * options.scale, out_rows, {}, 8, true};
  check(writer.Open(output.file.handle(), output.file.hidden(), header));
  const size_t pixel_bytes = truecolour ? 3 : 1;
  // Each band of output rows is drawn on the thread that compresses it, from the source lines it shows. A
  // signal stops the bands short, and is told before the writer's complaint of missing rows.
  const png::RowMaker make = [&](uint32_t first, uint32_t count, const png::RowSink& row) {
    if (platform::signals::Pending()) return;
    std::vector<uint8_t> wide(size_t{source_width} * options.scale * pixel_bytes);
    const uint32_t end = first + count;
    uint32_t source_row = scale::SourceRow(first, source_rows, stretch);
    const raster::Lines lines{source_row, scale::SourceRow(end - 1, source_rows, stretch) - source_row + 1};
    uint32_t out_row = first;
    bool stopped = false;
    const auto write_line = [&](std::span<const uint8_t> line) {
      if (source_row % 4096 == 0) stopped = stopped || platform::signals::Pending();
      if (stopped) return;
      std::span<const uint8_t> widened = line;
      if (options.scale != 1 && truecolour) {
        uint8_t* to = wide.data();
        for (size_t x = 0; x < line.size(); x += 3) {
          for (unsigned i = 0; i < options.scale; ++i, to += 3) std::copy_n(line.data() + x, 3, to);
        }
        widened = wide;
      } else if (options.scale != 1) {
        scale::WidenRow(line, options.scale, wide);
        widened = wide;
      }
      while (out_row < end && scale::SourceRow(out_row, source_rows, stretch) == source_row) {
        row(widened);
        ++out_row;
      }
      ++source_row;
    };
    if (indexed) {
      raster::DrawPictureIndexed(p, style, *indexed, write_line, lines);
    } else if (truecolour) {
      raster::DrawPictureRgb(p, style, write_line, lines);
    } else {
      raster::DrawPicture(p, style, write_line, lines);
    }
  };
  const error::Result<> written = writer.WriteAll(make);
  CheckSignals();
  check(written);
  check(writer.Finish());
}

// The picture a PNG is drawn from, and what its SAUCE record settles that the options leave open: the font
// among them; `note` says why the record's font is not the one drawn.
picture::Picture LoadForPng(const Source& source, PngSettings& settings, ChosenFont& font, std::string& note) {
  const std::string& file = source.name;
  const std::optional<sauce::SauceRecord> record = settings.sauce ? ReadRecord(source) : std::nullopt;
  formats::Honoured honoured;
  picture::Picture picture = Load(source, settings.columns, settings.sauce, record, honoured);
  if (picture.rows == 0) throw Failure{"cannot draw " + Shown(file) + ": it has no rows, and a PNG needs at least one"};
  // A PNG ends at the last row written, not at a line break after it; line breaks alone make one blank row.
  if (picture.written_rows) picture.rows = std::max(*picture.written_rows, 1);
  if (settings.font) {
    font = {settings.font->font, std::string(settings.font->name), true};
  } else if (honoured.font) {
    font = {*honoured.font, honoured.font_name};
  } else if (!picture.font) {
    note = FontNote(file, honoured);
  }
  if (!settings.font_width) settings.font_width = honoured.character_width;
  settings.aspect = settings.aspect || honoured.stretched;
  return picture;
}

void WritePngFile(const picture::Picture& picture, const PngSettings& settings, const platform::psf::Font* console,
                  const Destination& output) {
  PendingOutput pending(output);
  WritePng(picture, settings, console, pending);
  pending.Commit();
}

// One picture drawn and compressed on many threads at once: the allocator is told to grow its heaps by
// large steps, to keep what is freed, and to serve the threads' buffers and compressors (under a megabyte
// each) from its heaps, so that they come without a call that changes the address space. Each such call (a
// heap's growth, a buffer's own mapping or its unmapping) holds every other thread's page faults until it
// ends, and those calls cost the short picture a fifth of its time. Larger buffers keep mappings of their
// own, given back when freed; the run ends after the one picture, which gives back the rest.
void TuneAllocatorForOnePicture() {
  constexpr int kGrowthBytes = 8 << 20;
  constexpr int kOwnMappingBytes = 1 << 20;
  constexpr int kKeptBytes = 256 << 20;
  mallopt(M_TOP_PAD, kGrowthBytes);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
}

}  // namespace

int SignalExitCode(int signal_number) { return signal_number == SIGINT ? 255 : 128 + signal_number; }

std::optional<std::string> CheckPngSettings(const Request& request, PngSettings& settings) {
  try {
    const std::optional<uint16_t> columns = ParseColumns(request.columns);
    settings = ParsePngOptions(request, OutputKind::kPng);
    settings.columns = columns;
    settings.sauce = request.sauce;
    return std::nullopt;
  } catch (const Failure& failure) {
    return error::Sentence(failure.error);
  }
}

Outcome RenderPng(const Source& source, const Destination& output, const PngSettings& settings, ConsoleFonts& fonts) {
  Outcome outcome;
  try {
    PngSettings completed = settings;
    ChosenFont font;
    const picture::Picture picture = LoadForPng(source, completed, font, outcome.note);
    WritePngFile(picture, completed, FontFor(source.name, picture, font, fonts), output);
  } catch (const Failure& failure) {
    outcome.interrupted = failure.interrupted;
    outcome.failure = failure.error;
  }
  return outcome;
}

int RunRender(const Request& request) {
  try {
    const std::optional<uint16_t> columns = ParseColumns(request.columns);
    const OutputKind kind = CheckOutputName(request.output);
    PngSettings png_settings = ParsePngOptions(request, kind);
    png_settings.columns = columns;
    png_settings.sauce = request.sauce;
    platform::signals::Install();
    file_services::File input;
    const Source source = OpenSource(request.file, input);
    file_services::File folder;
    if (kind == OutputKind::kPng) {
      TuneAllocatorForOnePicture();
      std::string note;
      ChosenFont font;
      const picture::Picture picture = LoadForPng(source, png_settings, font, note);
      if (!note.empty()) std::fprintf(stderr, "veldrix: %s\n", note.c_str());
      ConsoleFonts fonts;
      WritePngFile(picture, png_settings, FontFor(request.file, picture, font, fonts),
                   OpenDestination(request.output, folder));
      return 0;
    }
    const std::optional<sauce::SauceRecord> record =
        request.sauce || request.sauce_out ? ReadRecord(source) : std::nullopt;
    formats::Honoured honoured;
    const picture::Picture picture = Load(source, columns, request.sauce, record, honoured);
    if (request.sauce_out && (picture.columns % 2 != 0 || picture.columns > sauce::kMaxBinaryTextColumns)) {
      throw Failure{"cannot give " + Shown(request.output) + " a SAUCE record: BinaryText keeps an even width up to " +
                    "510 columns, not " + std::to_string(picture.columns)};
    }
    PendingOutput output(OpenDestination(request.output, folder));
    const std::span<const uint8_t> cells = picture::CellBytes(picture, picture.rows);
    output.Write(cells);
    if (request.sauce_out) {
      const sauce::SauceRecord made =
          sauce::BinaryTextRecord(picture.columns, static_cast<uint32_t>(cells.size()), record, sauce_file::Today());
      output.Write(std::span(&sauce::kEndOfFile, 1));
      output.Write({reinterpret_cast<const uint8_t*>(&made), sizeof made});
    }
    output.Commit();
    return 0;
  } catch (const Failure& failure) {
    std::fputs(error::StandardError(failure.error).c_str(), stderr);
    return failure.interrupted ? SignalExitCode(platform::signals::TakePending()) : failure.exit_code;
  }
}

}  // namespace render
