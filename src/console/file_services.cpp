/*
 * Wraps the platform's dos calls so that callers need not test results: a failing status goes
 * through Check to RuntimeError, which does not return. A File carries its handle and path from
 * OpenFile or CreateFile through the reads, writes and seeks to CloseFile, the path serving the
 * error messages. FileAttributes is the exception and turns a failure into 0.
 */
#include "console/file_services.hpp"

#include <cerrno>
#include <cstring>

#include "console/text_console.hpp"
#include "platform/halt.hpp"
#include "text/cp437.hpp"
#include "text/error.hpp"
#include "text/utf8.hpp"

namespace file_services {
namespace {

namespace dos = platform::dos;

void Check(const error::Result<>& s, std::string_view where, std::string_view step, std::string_view path) {
  if (!s.ok()) RuntimeError({std::string(step), std::string(path), error::HostErrno(s), error::DosCode(s)}, where);
}

}  // namespace

File::~File() {
  // On the way out of an error there is no one left to tell that the close failed.
  if (IsOpen()) dos::Close(handle);
}

void RuntimeError(const error::Error& error, std::string_view where) { platform::Halt(error, where); }

// The File must not be open already: its handle is overwritten here without being closed.
void OpenFile(File& file, const std::string& path, dos::Access access, std::string_view where) {
  Check(dos::Open(path, access, file.handle), where, "could not open", path);
  file.path = path;
}

void CreateFile(File& file, const std::string& path, std::string_view where) {
  Check(dos::Create(path, file.handle), where, "could not create", path);
  file.path = path;
}

// With 200 bytes left and a buffer of 512, a caller passing `done` gets 200 and goes on; one
// without it ends in error 100.
void BlockRead(File& file, std::span<uint8_t> buffer, std::string_view where, size_t* done) {
  text_console::CheckBreak();
  size_t count = 0;
  Check(dos::Read(file.handle, buffer.data(), buffer.size(), count), where, "could not read", file.path);
  if (done != nullptr) {
    *done = count;
  } else if (count < buffer.size()) {
    RuntimeError({"could not read all of", file.path, 0, kShortRead}, where);
  }
}

void BlockWrite(File& file, std::span<const uint8_t> buffer, std::string_view where, size_t* done) {
  text_console::CheckBreak();
  size_t count = 0;
  const error::Result<> s = dos::Write(file.handle, buffer.data(), buffer.size(), count);
  // Only a status that counts as Failed ends here. Anything else is judged by the count, and a
  // short one takes its reason from the status, or a full disk when that holds no host error.
  if (dos::Failed(s)) Check(s, where, "could not write", file.path);
  if (done != nullptr) {
    *done = count;
  } else if (count < buffer.size()) {
    RuntimeError({"disk write error, could not write all of", file.path,
                  error::HostErrno(s) != 0 ? error::HostErrno(s) : ENOSPC, kShortWrite},
                 where);
  }
}

void Seek(File& file, int64_t position, std::string_view where) {
  int64_t at = 0;
  Check(dos::Seek(file.handle, position, dos::Origin::kStart, at), where, "could not seek in", file.path);
}

// Measures by seeking to the end, then goes back, so the caller's position is kept: at 100 in a
// file of 5000 bytes it returns 5000 and leaves the position at 100.
int64_t FileSize(File& file, std::string_view where) {
  int64_t here = 0, end = 0, back = 0;
  Check(dos::Seek(file.handle, 0, dos::Origin::kCurrent, here), where, "could not seek in", file.path);
  Check(dos::Seek(file.handle, 0, dos::Origin::kEnd, end), where, "could not seek in", file.path);
  Check(dos::Seek(file.handle, here, dos::Origin::kStart, back), where, "could not seek in", file.path);
  return end;
}

void Truncate(File& file, int64_t length, std::string_view where) {
  Check(dos::Truncate(file.handle, length), where, "could not cut", file.path);
}

void CloseFile(File& file, std::string_view where) {
  if (!file.IsOpen()) return;
  const dos::Handle h = file.handle;
  // Cleared before the close is checked, so that neither the destructor nor a second CloseFile
  // closes the same handle again.
  file.handle = -1;
  Check(dos::Close(h), where, "could not close", file.path);
}

void EraseFile(const std::string& path, std::string_view where) {
  Check(dos::Erase(path), where, "could not delete", path);
}

void ChangeDirectory(const std::string& path, std::string_view where) {
  Check(dos::ChangeDirectory(path), where, "could not enter directory", path);
}

std::string CurrentDirectory(std::string_view where) {
  std::string path;
  Check(dos::GetCurrentDirectory(path), where, "could not read the current directory", "");
  return path;
}

void WriteLine(File& file, std::string_view line, std::string_view where) {
  // Text and line end are joined first to go out in one BlockWrite.
  std::string bytes(line);
  bytes += "\r\n";
  BlockWrite(file, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), where);
}

// A file with no attribute set gives 0 too, so 0 does not prove that the path is missing.
uint8_t FileAttributes(const std::string& path) {
  uint8_t attributes = 0;
  return dos::GetAttributes(path, attributes).ok() ? attributes : 0;
}

}  // namespace file_services
