/*
 * Turns a picture file into a file of raw character cells. RunRender checks the width and the
 * output name before it installs a machine, so a usage error costs nothing. The picture is then
 * rendered into the view buffer, copied out as one block of bytes, written under a temporary name
 * and renamed. Errors travel as Failure exceptions to one handler, which prints the line and
 * returns the exit code; a ProgramEnd thrown by the shared services is turned into a Failure on
 * the way.
 */
#include "viewer/render.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "console/file_services.hpp"
#include "console/text_console.hpp"
#include "platform/display/headless_display.hpp"
#include "platform/dos.hpp"
#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "platform/signals.hpp"
#include "viewer/ansi.hpp"
#include "viewer/bin_adf.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace render {
namespace {

namespace dos = platform::dos;

// Write looks for a break between pieces, so this bounds how much is written before an
// interruption is noticed.
constexpr size_t kWritePieceBytes = 1 << 20;

struct Picture {
  int32_t rows = 0;
  uint16_t columns = viewer::kAnsiColumns;
};

// Why a render failed, said in one line.
struct Failure {
  std::string message;
  int exit_code = kExitFailed;
};

std::string Shown(const std::string& path) { return "'" + file_services::PrintableText(path) + "'"; }

// An errno of 0 is reported as an I/O error, since its own text would read as success.
std::string Reason(int host_errno) { return std::strerror(host_errno != 0 ? host_errno : EIO); }

// The whole text must be a number: "80x" stops short of the end, and a value too large for
// unsigned sets the error. The check runs whatever kind the picture turns out to be.
uint16_t ParseColumns(const std::optional<std::string>& text) {
  if (!text) return bin_adf::bin::kMinColumns;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || at != end || value < bin_adf::bin::kMinColumns ||
      value > bin_adf::bin::kMaxColumns) {
    throw Failure{"--columns takes a width from 80 to 999, not '" + file_services::PrintableText(*text) + "'",
                  kExitUsage};
  }
  return static_cast<uint16_t>(value);
}

void CheckOutputName(const std::string& output) {
  // A name shorter than four characters is compared whole, because the subtraction would wrap
  // below zero.
  const std::string extension = viewer::UpperCase(output.size() < 4 ? output : output.substr(output.size() - 4));
  if (extension == ".BIN") return;
  if (extension == ".PNG") {
    throw Failure{"cannot write " + Shown(output) + ": PNG output is not available yet; name a .bin file",
                  kExitUsage};
  }
  throw Failure{"cannot write " + Shown(output) + ": the output must be a .bin file", kExitUsage};
}

// The machine the renderers run on: no screen, and a view buffer of its own.
struct HeadlessRun {
  HeadlessRun() {
    platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<platform::HeadlessDisplay>(),
                                                                 platform::XmsDriver::kDefaultFreeKb));
    platform::signals::Install();
    text_console::Init();
    xms::XmsInit();
    xms::SetViewBufferHandle(xms::XmsAlloc(xms::kViewBufferKb));
    if (xms::ViewBufferHandle() == 0) {
      // A constructor that throws gets no destructor call, so the machine is taken down by hand.
      platform::RemoveMachine();
      throw Failure{"cannot have the view buffer's memory"};
    }
    // CellsOf copies whole rows, so cells a renderer leaves unwritten must already hold zeros.
    viewer::ClearViewBuffer();
  }
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;
  ~HeadlessRun() { platform::RemoveMachine(); }
};

Picture RenderInto(const std::string& name, uint16_t bin_columns) {
  file_services::File file;
  if (const dos::Status s = dos::Open(name, dos::Access::kRead, file.handle); !s.ok()) {
    throw Failure{"cannot open " + Shown(name) + ": " + Reason(s.host_errno)};
  }
  file.path = name;
  Picture picture;
  switch (viewer::KindOf(name)) {
    case viewer::ArtKind::kAnsi:
      picture.rows = ansi::InterpretAnsi(file, viewer::kAnsiColumns, viewer::kAnsiMaxRows);
      break;
    case viewer::ArtKind::kBin:
      // CellsOf sizes its copy from this width, so it must agree with the row length given to
      // StoreRows.
      picture.columns = bin_columns;
      picture.rows = bin_adf::StoreRows(file, 0, bin_adf::bin::RowBytes(bin_columns));
      break;
    case viewer::ArtKind::kAdf: {
      bin_adf::AdfHeader header{};
      if (!bin_adf::ReadAdfHeader(file, header)) {
        file_services::CloseFile(file, "RunRender");
        throw Failure{Shown(name) + " is not an ADF file: it is shorter than the 4289-byte header"};
      }
      picture.rows = bin_adf::StoreRows(file, bin_adf::adf::kPictureOffset, bin_adf::adf::kRowBytes);
      break;
    }
  }
  file_services::CloseFile(file, "RunRender");
  return picture;
}

std::vector<uint8_t> CellsOf(const Picture& picture) {
  // Two bytes a cell: 25 rows of 80 columns make 4000 bytes. With no rows the vector stays empty,
  // the load is skipped and the output is an empty file.
  std::vector<uint8_t> cells(size_t(picture.rows) * bin_adf::bin::RowBytes(picture.columns));
  if (!cells.empty()) {
    xms::XmsLoad(xms::ViewBufferHandle(), static_cast<uint32_t>(viewer::CellOffset(1, 1, picture.columns)),
                 static_cast<uint32_t>(cells.size()), cells.data());
  }
  return cells;
}

// The output while it is written: a fresh file beside the final name that goes away unless it is renamed
// into place, so the final name only ever holds a whole picture.
struct PendingOutput {
  explicit PendingOutput(const std::string& output) : final_path(output) {
    const size_t slash = output.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The temporary file shares the output's directory, so the rename does not cross file systems:
    // "out/a.bin" in process 4711 becomes "out/.a.bin.4711.tmp".
    path = output.substr(0, base) + "." + output.substr(base) + "." + std::to_string(getpid()) + ".tmp";
    if (const dos::Status s = dos::CreateNew(path, handle); !s.ok()) {
      path.clear();
      throw Failure{"cannot write " + Shown(final_path) + ": " + Reason(s.host_errno)};
    }
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // A handle of -1 means already closed and an empty path means nothing to erase; after a failure
  // part way, both steps may still be due.
  ~PendingOutput() {
    if (handle >= 0) dos::Close(handle);
    if (!path.empty()) dos::Erase(path);
  }

  void Write(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kWritePieceBytes) {
      text_console::CheckBreak();
      const std::span<const uint8_t> piece = bytes.subspan(at, std::min(kWritePieceBytes, bytes.size() - at));
      size_t done = 0;
      const dos::Status s = dos::Write(handle, piece.data(), piece.size(), done);
      // A short write that brings no errno is reported as a full disk.
      if (!s.ok() || done < piece.size()) Fail(s.host_errno != 0 ? s.host_errno : ENOSPC);
    }
  }

  void Commit() {
    // The data is forced to disk before the rename, so the final name does not come to stand for
    // cells still unwritten.
    if (::fsync(handle) != 0) Fail(errno);
    const dos::Handle h = handle;
    // The handle is given up before the close, so a failed close is not followed by a second one
    // in the destructor.
    handle = -1;
    if (const dos::Status s = dos::Close(h); !s.ok()) Fail(s.host_errno);
    if (const dos::Status s = dos::Rename(path, final_path); !s.ok()) Fail(s.host_errno);
    // The file now lives under its final name; clearing the path keeps the destructor from erasing
    // by the old one.
    path.clear();
  }

  [[noreturn]] void Fail(int host_errno) const {
    throw Failure{"cannot write " + Shown(final_path) + ": " + Reason(host_errno)};
  }

  std::string final_path;
  std::string path;
  dos::Handle handle = -1;
};

// The runtime error end of a read in one line: its plain-words line, or the interruption.
Failure FailureOf(const platform::ProgramEnd& end) {
  // The plain words follow a line break and "-- ", four characters in all: "...\n-- Read failed\n"
  // gives "Read failed" with exit code 1. Without that mark the end counts as an interruption and
  // keeps its own exit code.
  const size_t line = end.text.find("\n-- ");
  if (line == std::string::npos) return {"interrupted", end.exit_code};
  std::string words = end.text.substr(line + 4);
  while (!words.empty() && words.back() == '\n') words.pop_back();
  return {words};
}

}  // namespace

int RunRender(const Request& request) {
  try {
    const uint16_t bin_columns = ParseColumns(request.columns);
    CheckOutputName(request.output);
    // Declared outside the inner try, the machine outlives the pending output and is still there
    // while a ProgramEnd is translated.
    const HeadlessRun run;
    try {
      const std::vector<uint8_t> cells = CellsOf(RenderInto(request.file, bin_columns));
      PendingOutput output(request.output);
      output.Write(cells);
      output.Commit();
    } catch (const platform::ProgramEnd& end) {
      throw FailureOf(end);
    }
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "veldrix: %s\n", failure.message.c_str());
    return failure.exit_code;
  }
}

}  // namespace render
