#pragma once
// FILE_ID.DIZ, the description archive sites and BBSes show of a pack: plain text (printable bytes, code page
// 437's high ones among them, in lines ended by a line feed, a carriage return before it allowed; a Ctrl-Z
// ends the text) of at most kDizColumns columns and kDizLines lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.hpp"

namespace pack_check {

inline constexpr std::string_view kDizName = "FILE_ID.DIZ";
inline constexpr size_t kDizColumns = 45;
inline constexpr size_t kDizLines = 10;

enum class DizBreak : uint8_t { kNone, kPastLines, kNotPlainText, kOverColumns };
// The first line of a DIZ that breaks a limit, and which.
struct DizFault {
  DizBreak broken = DizBreak::kNone;
  size_t line = 0;
  explicit operator bool() const { return broken != DizBreak::kNone; }
};
DizFault FirstDizFault(std::string_view bytes);

// FILE_ID.DIZ in any letter case.
bool IsDizName(std::string_view name);

// What a new DIZ starts from, for the user to edit: the group, the pack's name, the date (CCYY-MM-DD) and
// how many files of each kind it holds ("3 ANSI, 1 BIN"), each line cut to kDizColumns.
struct DizDraft {
  std::string group;
  std::string pack;
  std::string date;
  std::vector<std::pair<std::string, size_t>> kinds;  // a kind's name and its number of files, in order
};
std::vector<std::string> DraftLines(const DizDraft& draft);

// The DIZ's bytes from its lines: blank lines at the end dropped, each line ended by CR LF.
std::string DizBytes(const std::vector<std::string>& lines);

// A new FILE_ID.DIZ of `lines` at `path`, put there whole or not at all; refused (EEXIST), and nothing
// written, when a file of that name is there.
error::Result<> WriteDiz(const std::string& path, const std::vector<std::string>& lines);

}  // namespace pack_check
