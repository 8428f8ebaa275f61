/*
 * Checks each given folder as an art pack and prints one line per finding to stdout, as plain text
 * or as a JSON object, with folders that cannot be read reported on stderr. RunCheck collects a
 * folder's files, has them checked and hands each finding to Line, which puts it together from the
 * rule's words and, for JSON, its id and arguments. The exit code is 1 after an error or an
 * unreadable folder, and 0 when there are at most notes. A new rule needs a case in each of the
 * three switches.
 */
#include "shell/check.hpp"

#include <cstdio>
#include <string_view>

#include "pack_check/pack_check.hpp"
#include "shell/json_text.hpp"
#include "shell/on_demand.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace check {
namespace {

using pack_check::Finding;
using pack_check::Rule;

std::string Number(uint64_t n) { return std::to_string(n); }

// The rule as words, with its arguments.
std::string Words(const Finding& f) {
  // What `value` and `limit` hold depends on the rule. For kPartialRow they are bytes and columns:
  // 4001 and 160 give "BIN of 4001 bytes is no whole number of 160-column rows". For the DIZ rules
  // `value` is the line's number.
  switch (f.rule) {
    case Rule::kUnreadable: return "cannot be read: " + f.other;
    case Rule::kEmpty: return "empty file";
    case Rule::kNoSauce: return "no SAUCE record";
    case Rule::kFileSize: return "SAUCE FileSize is " + Number(f.value) + ", the data is " + Number(f.limit) + " bytes";
    case Rule::kTooWide: return "ANSI wider than " + Number(f.limit) + " columns (its SAUCE width, else 80)";
    case Rule::kPartialRow:
      return "BIN of " + Number(f.value) + " bytes is no whole number of " + Number(f.limit) + "-column rows";
    case Rule::kDoesNotLoad: return "does not load as a picture";
    case Rule::kCutShort: return "taller than the viewer's " + Number(f.limit) + " rows: it would be cut short";
    case Rule::kSameBytes: return "the same bytes as " + text::PrintableText(f.other);
    case Rule::kCaseClash: return "name clashes with " + text::PrintableText(f.other) + " where case is folded";
    case Rule::kNot83: return "name is not 8.3 (a note, not an error)";
    case Rule::kControlByte: return "name holds a control byte";
    case Rule::kNoDiz: return "the pack has no FILE_ID.DIZ";
    case Rule::kDizPastLines: return "line " + Number(f.value) + " is past " + Number(pack_check::kDizLines) + " lines";
    case Rule::kDizNotPlainText: return "line " + Number(f.value) + " is not plain text";
    case Rule::kDizOverColumns:
      return "line " + Number(f.value) + " is over " + Number(pack_check::kDizColumns) + " columns";
    case Rule::kOutside: return "tagged file outside the start directory";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn of
  // a rule without a case.
  return {};
}

// The fixed key for programs reading the JSON, apart from the wording in Words, which may change
// without breaking them.
std::string_view RuleId(Rule rule) {
  switch (rule) {
    case Rule::kUnreadable: return "unreadable";
    case Rule::kEmpty: return "empty";
    case Rule::kNoSauce: return "no-sauce";
    case Rule::kFileSize: return "file-size";
    case Rule::kTooWide: return "too-wide";
    case Rule::kPartialRow: return "partial-row";
    case Rule::kDoesNotLoad: return "does-not-load";
    case Rule::kCutShort: return "cut-short";
    case Rule::kSameBytes: return "same-bytes";
    case Rule::kCaseClash: return "case-clash";
    case Rule::kNot83: return "not-8.3";
    case Rule::kControlByte: return "control-byte";
    case Rule::kNoDiz: return "no-diz";
    case Rule::kDizPastLines: return "diz-lines";
    case Rule::kDizNotPlainText: return "diz-not-text";
    case Rule::kDizOverColumns: return "diz-columns";
    case Rule::kOutside: return "outside";
  }
  return {};
}

// Text as JSON shows it: itself when it is UTF-8, else its glyphs.
std::string JsonText(std::string_view s) { return json_text::Quoted(utf8::IsValid(s) ? s : text::PrintableText(s)); }

// Each member brings its own leading comma, because they follow the message inside an object
// already begun. A file size of 1000 against 1024 bytes gives ,"file_size":1000,"data_bytes":1024
// and a rule without arguments adds nothing.
std::string Arguments(const Finding& f) {
  const auto number = [](std::string_view key, uint64_t n) { return ",\"" + std::string(key) + "\":" + Number(n); };
  switch (f.rule) {
    case Rule::kUnreadable: return ",\"reason\":" + JsonText(f.other);
    case Rule::kFileSize: return number("file_size", f.value) + number("data_bytes", f.limit);
    case Rule::kTooWide: return number("width", f.limit);
    case Rule::kPartialRow: return number("data_bytes", f.value) + number("width", f.limit);
    case Rule::kCutShort: return number("rows", f.limit);
    case Rule::kSameBytes:
    case Rule::kCaseClash: return ",\"other\":" + JsonText(f.other);
    case Rule::kDizPastLines:
    case Rule::kDizNotPlainText:
    case Rule::kDizOverColumns: return number("line", f.value);
    case Rule::kEmpty:
    case Rule::kNoSauce:
    case Rule::kDoesNotLoad:
    case Rule::kNot83:
    case Rule::kControlByte:
    case Rule::kNoDiz:
    case Rule::kOutside: return {};
  }
  return {};
}

std::string Line(const Finding& f, bool json) {
  const std::string_view severity = pack_check::IsNote(f.rule) ? "note" : "error";
  if (json) {
    // FileMember has to bring the opening brace along with the name: only the closing one is added
    // here.
    return json_text::FileMember(f.file) + ",\"tagged\":" + (f.tagged ? "true" : "false") + ",\"rule\":\"" +
           std::string(RuleId(f.rule)) + "\",\"severity\":\"" + std::string(severity) +
           "\",\"message\":" + JsonText(Words(f)) + Arguments(f) + "}\n";
  }
  return text::PrintableText(f.file) + (f.tagged ? " (tagged)" : "") + ": " + std::string(severity) + ": " + Words(f) +
         "\n";
}

// A folder given as "packs/" or as "packs" gives "packs/a.ans" either way.
std::string Joined(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

}  // namespace

int RunCheck(const std::vector<std::string>& directories, bool json) {
  int exit_code = 0;
  // With no folder given the current one is checked and names are printed without a "./" before
  // them.
  const bool named = !directories.empty();
  on_demand::ArchiveReader archives;
  // The conditional makes a temporary vector, a copy when folders were given, which the range-for
  // keeps alive until the loop ends.
  for (const std::string& directory : named ? directories : std::vector<std::string>{"."}) {
    std::vector<pack_check::Subject> files;
    if (!pack_check::SubjectsUnder(directory, archives, files)) {
      // stdout may be buffered and stderr is not, so the findings of earlier folders are pushed
      // out first to keep the order when both go to one place.
      std::fflush(stdout);
      std::fprintf(stderr, "veldrix: cannot read the folder '%s'\n", text::PrintableText(directory).c_str());
      exit_code = 1;
      continue;
    }
    std::vector<Finding> findings = pack_check::Check(files, archives);
    for (Finding& f : findings) {
      if (named) {
        f.file = Joined(directory, f.file);
        // Only for these two rules is `other` a file in the folder; for kUnreadable it is the
        // reason, which must not get a path put before it.
        if (f.rule == Rule::kSameBytes || f.rule == Rule::kCaseClash) f.other = Joined(directory, f.other);
      }
      std::fputs(Line(f, json).c_str(), stdout);
    }
    if (pack_check::AnyError(findings)) exit_code = 1;
  }
  return exit_code;
}

}  // namespace check
