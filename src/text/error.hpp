#pragma once
// One value for every failure: the step that failed, on which path, the host's errno and, where the step is
// one of the disk operating system's services, its DOS error number; a library that reads a format may add
// its own words. A failure is told to the user in one
// of three places, and each has its one formatter here: the status line of a screen, the runtime error end,
// and standard error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace error {

struct Error {
  std::string operation{};  // the step as the message says it: "could not open", "cannot read"
  std::string path{};       // empty when the step has none
  int host_errno = 0;       // 0 when the host gave no reason
  uint16_t dos_code = 0;    // 0 when no DOS service failed
  std::string reason{};     // a library's own words of why, where the host's errno says nothing
};

// A value, or the error that kept it from being made.
template <class T = void>
class Result {
 public:
  Result(T value) : held_(std::move(value)) {}
  Result(Error error) : held_(std::move(error)) {}

  bool ok() const { return held_.index() == 0; }
  const T& value() const { return std::get<0>(held_); }
  T& value() { return std::get<0>(held_); }
  const Error& error() const { return std::get<1>(held_); }

 private:
  std::variant<T, Error> held_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// What a result of no value says of the failure behind it; 0 for a success.
inline int HostErrno(const Result<>& result) { return result.ok() ? 0 : result.error().host_errno; }
inline uint16_t DosCode(const Result<>& result) { return result.ok() ? 0 : result.error().dos_code; }

// The cells of a screen's status line.
inline constexpr size_t kStatusCells = 54;

// "OPERATION PATH CONSEQUENCE: reason.." for a screen, the reason as a sentence goes on (lower case first).
// The path, shown as the screen shows names, is cut so that the line fits `cells`; a line still too long is
// cut at `cells`.
std::string StatusLine(const Error& error, std::string_view consequence, size_t cells = kStatusCells);

// The runtime error end: "Runtime error N at WHERE.", N the DOS error number, then a line in plain words,
// "-- OPERATION PATH: reason".
std::string RuntimeEnd(const Error& error, std::string_view where);

// A line on standard error: "veldrix: OPERATION 'PATH': Reason", EIO's reason when the host gave none; an
// error without a path is its operation alone, with the host's reason when it gave one.
std::string StandardError(const Error& error);
// The same line without the program's name and the line's end, for a caller that tells it among others.
std::string Sentence(const Error& error);

}  // namespace error
