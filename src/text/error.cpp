/*
 * Words one Error in three ways: StatusLine fits a single line into a given width, RuntimeEnd
 * writes a two-line end message, and Sentence gives a plain line that StandardError prefixes with
 * the program's name. In all of them a host errno takes precedence over the error's own reason.
 */
#include "text/error.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "text/text.hpp"

namespace error {

std::string StatusLine(const Error& error, std::string_view consequence, size_t cells) {
  std::string reason;
  if (error.host_errno != 0) {
    reason = std::strerror(error.host_errno);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    reason = ": " + reason;
  } else if (!error.reason.empty()) {
    reason = ": " + text::ShownName(error.reason);
  }
  const std::string rest = std::string(consequence) + reason + "..";
  std::string line = error.operation;
  if (!error.path.empty()) {
    // The path is what gives way: with 40 cells, "could not save", a space and a rest of 17 bytes
    // take 32, leaving 8 for the name.
    const size_t taken = line.size() + 1 + rest.size();
    line += " " + text::ShownName(error.path).substr(0, cells > taken ? cells - taken : 0);
  }
  line += rest;
  // Cuts when the fixed parts alone are too long; min keeps resize from padding a shorter line.
  line.resize(std::min(line.size(), cells));
  return line;
}

std::string RuntimeEnd(const Error& error, std::string_view where) {
  std::string text = "Runtime error " + std::to_string(error.dos_code) + " at " + std::string(where) + ".\n";
  text += "-- " + error.operation;
  if (!error.path.empty()) text += " " + text::PrintableText(error.path);
  if (error.host_errno != 0) {
    text += ": " + std::string(std::strerror(error.host_errno));
  } else if (!error.reason.empty()) {
    text += ": " + text::PrintableText(error.reason);
  }
  return text + "\n";
}

std::string Sentence(const Error& error) {
  std::string line = error.operation;
  const bool words = error.host_errno == 0 && !error.reason.empty();
  // After a path there is always a reason: with neither an errno nor words, EIO supplies one.
  if (!error.path.empty()) {
    line += " '" + text::PrintableText(error.path) + "': " +
            (words ? text::PrintableText(error.reason) : std::strerror(error.host_errno != 0 ? error.host_errno : EIO));
  } else if (error.host_errno != 0) {
    line += std::string(": ") + std::strerror(error.host_errno);
  } else if (words) {
    line += ": " + text::PrintableText(error.reason);
  }
  return line;
}

std::string StandardError(const Error& error) { return "veldrix: " + Sentence(error) + "\n"; }

}  // namespace error
