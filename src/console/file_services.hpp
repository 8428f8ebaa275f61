#pragma once
// The file services the program's modules use. A failure ends the program with the runtime error end,
// "Runtime error N at WHERE." with WHERE the operation that failed, followed by a line in plain words:
// the step, the path and the host's reason. The few callers that test a result themselves use the
// platform's dos services directly.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.hpp"
#include "text/error.hpp"

namespace file_services {

inline constexpr uint16_t kShortRead = 100;
inline constexpr uint16_t kShortWrite = 101;
// The step a copy fails at, with kShortRead, when its source grew or shrank while it was read: what was
// read is a whole copy of no version of the file.
inline constexpr std::string_view kSizeChanged = "the size changed while copying";

// An open file owns its handle: whatever way out is taken, a runtime error's included, it is closed.
struct File {
  platform::dos::Handle handle = -1;
  std::string path;

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
  bool IsOpen() const { return handle >= 0; }
};

void OpenFile(File& file, const std::string& path, platform::dos::Access access, std::string_view where);
void CreateFile(File& file, const std::string& path, std::string_view where);  // create or truncate
// Reads `buffer.size()` bytes. Without `done`, fewer is the runtime error 100; with it, the count is returned.
void BlockRead(File& file, std::span<uint8_t> buffer, std::string_view where, size_t* done = nullptr);
// Writes every byte. Without `done`, fewer (a full disk) is the runtime error 101.
void BlockWrite(File& file, std::span<const uint8_t> buffer, std::string_view where, size_t* done = nullptr);
void Seek(File& file, int64_t position, std::string_view where);
int64_t FileSize(File& file, std::string_view where);
void Truncate(File& file, int64_t length, std::string_view where);
void CloseFile(File& file, std::string_view where);
void EraseFile(const std::string& path, std::string_view where);
void ChangeDirectory(const std::string& path, std::string_view where);
std::string CurrentDirectory(std::string_view where);

// A text line: the bytes, then carriage return and line feed.
void WriteLine(File& file, std::string_view line, std::string_view where);

// The attributes of a path; 0 when the host cannot say (a missing path).
uint8_t FileAttributes(const std::string& path);

// Ends the program with the runtime error end of `error`, its DOS number the exit code.
[[noreturn]] void RuntimeError(const error::Error& error, std::string_view where);

}  // namespace file_services
