/*
 * Judges the text of a FILE_ID.DIZ against its limits, and makes a new one in stages. DraftLines
 * turns a draft into lines that can be edited, and WriteDiz takes the edited lines, has DizBytes
 * join them into the stored text, and creates the file. The functions share no state, and a
 * failure to write comes back as an error value.
 */
#include "pack_check/diz.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/atomic_file.hpp"
#include "platform/dos.hpp"

namespace pack_check {

DizFault FirstDizFault(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  if (bytes.empty()) return {};
  size_t number = 1;
  // `at` may equal the size, so a blank last line still counts: "A\n\n" loses one line feed above
  // and leaves two lines, "A" and an empty one.
  for (size_t at = 0; at <= bytes.size(); ++number) {
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string_view line = bytes.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Tested before the line's content, so an eleventh line is told as one too many whatever it
    // holds.
    if (number > kDizLines) return {DizBreak::kPastLines, number};
    if (std::any_of(line.begin(), line.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte < 0x20 || byte == 0x7F;
        })) {
      return {DizBreak::kNotPlainText, number};
    }
    if (line.size() > kDizColumns) return {DizBreak::kOverColumns, number};
    at = end + 1;
  }
  return {};
}

bool IsDizName(std::string_view name) {
  return std::equal(name.begin(), name.end(), kDizName.begin(), kDizName.end(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - ('a' - 'A')) : a) == b; });
}

std::vector<std::string> DraftLines(const DizDraft& draft) {
  std::vector<std::string> lines;
  lines.push_back(draft.group.empty() ? draft.pack : draft.group + " - " + draft.pack);
  lines.push_back(draft.date);
  std::string kinds;
  for (const auto& [kind, count] : draft.kinds) {
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " " + kind;
  }
  lines.push_back(kinds);
  for (std::string& line : lines) {
    if (line.size() > kDizColumns) line.resize(kDizColumns);
  }
  return lines;
}

std::string DizBytes(const std::vector<std::string>& lines) {
  // Blank lines between others stay. When every line is blank, `used` falls to 0 and the text is
  // empty.
  size_t used = lines.size();
  while (used > 0 && lines[used - 1].find_first_not_of(' ') == std::string::npos) --used;
  std::string bytes;
  for (size_t i = 0; i < used; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

error::Result<> WriteDiz(const std::string& path, const std::vector<std::string>& lines) {
  uint8_t attributes = 0;
  if (platform::dos::GetAttributes(path, attributes).ok()) return error::Error{"could not create", path, EEXIST};
  const std::string bytes = DizBytes(lines);
  platform::AtomicFile file;
  error::Result<> s = file.Create(path, platform::HiddenName::kPart);
  if (s.ok()) s = file.Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (s.ok()) s = file.Finish();
  return s;
}

}  // namespace pack_check
