/*
 * Turns FIELD=VALUE settings into one checked list of changes, then applies that list to the SAUCE
 * record of each file, or removes the record. ParseChanges refuses what no record could take
 * before any file is opened; Apply refuses what the type of the record at hand cannot hold.
 * EditFile works on copies of the loaded record and comments, builds the new bytes in memory and
 * replaces the file only when they differ. Values stay in code page 437 from parsing on and become
 * UTF-8 again when printed.
 */
#include "shell/sauce_edit.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "console/sauce_file.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_writer.hpp"
#include "shell/on_demand.hpp"
#include "text/cp437.hpp"
#include "text/error.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace sauce_edit {
namespace {

constexpr std::string_view kFields =
    "title, author, group, date, width, ice_colours, letter_spacing, aspect, font, comments, data_type, file_type";

// The text in code page 437, or nothing when a character has no place in it.
std::optional<std::string> Cp437(std::string_view utf8_text) {
  std::string out;
  for (size_t i = 0; i < utf8_text.size();) {
    // ASCII bytes go through as they are, newlines included, which Lines later splits a comment
    // value on.
    const auto b = static_cast<uint8_t>(utf8_text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t code_point = 0;
    const size_t length = utf8::Decode(utf8_text, i, code_point);
    // A length of 0 counts as no character: the whole text is refused, where going on would leave
    // i standing still for ever.
    const std::optional<uint8_t> byte = length == 0 ? std::nullopt : cp437::FromUnicode(code_point);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    i += length;
  }
  return out;
}

std::string Utf8(std::string_view cp437_text) {
  std::string out;
  for (const char b : cp437_text) cp437::AppendUtf8(out, static_cast<uint8_t>(b));
  return out;
}

// Splits at each newline and keeps empty lines: "a\n\nb" gives three lines and "a\n" gives two,
// the second empty. Empty text gives no lines at all, so setting comments to nothing clears the
// block rather than leaving one blank line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    lines.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}

// Digits alone are taken, so a sign or a space gives nothing. Leading zeros pass within the five
// characters: "00080" is 80, "000080" is refused. Five digits reach 99999 at most, so the
// conversion cannot overflow an int before the range test.
std::optional<int> Number(std::string_view text, int most) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int n = text::StrToInt(text);
  return n <= most ? std::optional<int>(n) : std::nullopt;
}

// The words --info prints for each value, and the short forms beside them.
std::optional<sauce::LetterSpacing> SpacingNamed(std::string_view v) {
  using sauce::LetterSpacing;
  for (const LetterSpacing s : {LetterSpacing::kNone, LetterSpacing::kEight, LetterSpacing::kNine}) {
    if (v == sauce::LetterSpacingText(s)) return s;
  }
  if (v == "none") return LetterSpacing::kNone;
  if (v == "8") return LetterSpacing::kEight;
  if (v == "9") return LetterSpacing::kNine;
  return std::nullopt;
}

std::optional<sauce::Aspect> AspectNamed(std::string_view v) {
  using sauce::Aspect;
  for (const Aspect a : {Aspect::kNone, Aspect::kStretched, Aspect::kSquare}) {
    if (v == sauce::AspectText(a)) return a;
  }
  if (v == "none") return Aspect::kNone;
  if (v == "stretched") return Aspect::kStretched;
  if (v == "square") return Aspect::kSquare;
  return std::nullopt;
}

bool KnownFont(std::string_view name) {
  const std::span<const sauce::NamedFont> fonts = sauce::NamedFonts();
  return name.empty() ||
         std::any_of(fonts.begin(), fonts.end(), [name](const sauce::NamedFont& f) { return f.name == name; });
}

// Why a value can never do for its field; empty when it can.
std::string ValueError(std::string_view field, std::string_view v) {
  // v is already in code page 437, one byte to a character, so its size is both the character
  // count told to the user and the space the field needs.
  auto longer = [&](size_t most) {
    return v.size() > most ? std::string(field) + " takes at most " + std::to_string(most) + " characters" : "";
  };
  if (field == "title") return longer(sauce::kTitleBytes);
  if (field == "author") return longer(sauce::kAuthorBytes);
  if (field == "group") return longer(sauce::kGroupBytes);
  if (field == "date") return sauce::IsDate(v) ? "" : "date takes a calendar date as CCYYMMDD";
  // value_or(0) folds text that is no number into the zero case, so one test refuses "abc", "0"
  // and anything over the limit.
  if (field == "width") return Number(v, sauce::kMaxTextColumns).value_or(0) > 0 ? "" : "width takes 1 to 999";
  if (field == "ice_colours") return v == "true" || v == "false" ? "" : "ice_colours takes true or false";
  if (field == "letter_spacing") {
    return SpacingNamed(v) ? "" : "letter_spacing takes \"none given\", \"8 pixels\" or \"9 pixels\" (none, 8, 9)";
  }
  if (field == "aspect") {
    return AspectNamed(v) ? ""
                          : "aspect takes \"none given\", \"stretched as a CRT shows it\" or \"square pixels\" "
                            "(none, stretched, square)";
  }
  if (field == "font") return KnownFont(v) ? "" : "font takes a name of --font list, or nothing";
  if (field == "comments") {
    const std::vector<std::string> lines = Lines(v);
    if (lines.size() > sauce::kMostCommentLines) return "comments takes at most 255 lines";
    for (const std::string& line : lines) {
      if (line.size() > sauce::kCommentLineBytes) return "a comment line takes at most 64 characters";
    }
    return "";
  }
  if (field == "data_type" || field == "file_type") {
    return Number(v, 255) ? "" : std::string(field) + " takes a number, 0 to 255";
  }
  if (field == "version" || field == "file_size" || field == "comment_count") {
    return std::string(field) + " is written from the file itself";
  }
  return "no field '" + text::PrintableText(field) + "' (" + std::string(kFields) + ")";
}

void Print(const std::string& file, const std::string& line) {
  std::fputs((text::PrintableText(file) + ": " + line + "\n").c_str(), stdout);
}

void Fail(const std::string& file, const std::string& why) {
  // Standard output is buffered: flushed first, the lines of earlier files stand above this
  // failure when both streams share one terminal.
  std::fflush(stdout);
  std::fputs(("veldrix: " + text::PrintableText(file) + ": " + why + "\n").c_str(), stderr);
}

// A plain failure leaves the switch and prints through StandardError, whose line already has the
// program's name and its newline, so it bypasses Fail.
void Refused(const std::string& file, const sauce_file::Outcome& o) {
  switch (o.refusal) {
    case sauce_file::Refusal::kNone: return;
    case sauce_file::Refusal::kChanged: return Fail(file, "changed since it was read: nothing written");
    case sauce_file::Refusal::kInsideArchive: return Fail(file, sauce_file::Said(o, file));
    case sauce_file::Refusal::kFailed: break;
  }
  std::fflush(stdout);
  std::fputs(error::StandardError(o.error).c_str(), stderr);
}

// Each field whose words changed, "KEY: OLD -> NEW"; a comment block that changed, line by line.
void PrintChanges(const std::string& file, const std::optional<sauce::SauceRecord>& old_record,
                  const std::vector<std::string>& old_comments, const sauce::SauceRecord& record,
                  const std::vector<std::string>& comments) {
  const std::vector<sauce::Line> now = sauce::Describe(record, comments);
  if (!old_record) {
    Print(file, "SAUCE record added");
    for (const sauce::Line& line : now) Print(file, line.key + ": " + Utf8(line.value));
    return;
  }
  const std::vector<sauce::Line> before = sauce::Describe(*old_record, old_comments);
  auto value_of = [](const std::vector<sauce::Line>& lines, const std::string& key) {
    const auto it = std::find_if(lines.begin(), lines.end(), [&key](const sauce::Line& l) { return l.key == key; });
    return it == lines.end() ? std::string() : it->value;
  };
  for (const sauce::Line& line : now) {
    // Each comment line has the same key, so value_of would find just the first for all of them;
    // the blocks are compared whole below.
    if (line.key == "comment") continue;
    const std::string old_value = value_of(before, line.key);
    if (old_value != line.value) Print(file, line.key + ": " + Utf8(old_value) + " -> " + Utf8(line.value));
  }
  auto comment_lines = [](const std::vector<sauce::Line>& lines) {
    std::vector<std::string> out;
    for (const sauce::Line& l : lines) {
      if (l.key == "comment") out.push_back(l.value);
    }
    return out;
  };
  if (comment_lines(before) != comment_lines(now)) {
    for (const std::string& line : comment_lines(now)) Print(file, "comment: " + Utf8(line));
  }
}

// Returns true when the file ends as asked, written or not, and false after a failure already
// printed. With `remove` the changes are not looked at.
bool EditFile(const std::string& file, const std::vector<Change>& changes, bool remove, bool touch,
              archive_reader::Reader& archives) {
  sauce_file::Loaded loaded;
  if (const sauce_file::Outcome o = sauce_file::Load(file, archives, loaded); !o.ok()) {
    Refused(file, o);
    return false;
  }
  sauce_file::Outcome written;
  if (remove) {
    if (!loaded.record) {
      Print(file, "no SAUCE record, unchanged");
      return true;
    }
    written = sauce_file::RemoveRecord(loaded, touch);
  } else {
    sauce::SauceRecord record = sauce_file::RecordOrNew(loaded, sauce_file::Today());
    std::vector<std::string> comments = loaded.comments;
    // Made in order on copies: a change sees the record as earlier ones left it, so a data_type
    // set first decides whether a width after it is allowed. One refusal drops the copies and the
    // file keeps its bytes, even if earlier changes went through.
    for (const Change& change : changes) {
      if (const std::optional<std::string> why = Apply(change, record, comments)) {
        Fail(file, *why);
        return false;
      }
    }
    const std::vector<uint8_t> bytes = sauce::WithRecord(loaded.bytes, loaded.format->kind, record, comments);
    // Equal bytes mean nothing to write, as when the title is set to what it already is; the file
    // is not replaced and `touch` has no effect.
    if (bytes == loaded.bytes) {
      Print(file, "unchanged");
      return true;
    }
    written = sauce_file::Replace(loaded, bytes, touch);
    if (written.ok()) {
      // As the record reads back: the size, identifier and comment count as the writer set them.
      const sauce::SauceRecord put = *sauce::ReadSauceRecord(bytes);
      PrintChanges(file, loaded.record, loaded.comments, put, sauce::CommentLines(bytes, put));
    }
  }
  if (!written.ok()) {
    Refused(file, written);
    return false;
  }
  if (remove) Print(file, "SAUCE record removed");
  return true;
}

}  // namespace

// All or nothing: the first bad setting sets `error` and empties the result. Callers must test
// `error`, since no settings at all gives an empty list too.
std::vector<Change> ParseChanges(const std::vector<std::string>& settings, std::string& error) {
  std::vector<Change> changes;
  for (const std::string& setting : settings) {
    // The first '=' splits, so a value may hold more of them: title=a=b sets the title to a=b.
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      error = "--sauce-set takes FIELD=VALUE, not '" + text::PrintableText(setting) + "'";
      return {};
    }
    const std::string field = setting.substr(0, equals);
    // Converted before the length checks, which count bytes: é is two bytes in UTF-8 but one in
    // code page 437.
    const std::optional<std::string> value = Cp437(std::string_view(setting).substr(equals + 1));
    if (!value) {
      error = field + ": a character that code page 437 has not";
      return {};
    }
    if (const std::string why = ValueError(field, *value); !why.empty()) {
      error = why;
      return {};
    }
    if (std::any_of(changes.begin(), changes.end(), [&field](const Change& c) { return c.field == field; })) {
      error = field + " is set twice";
      return {};
    }
    changes.push_back({field, *value});
  }
  return changes;
}

// The value must have passed ValueError: the results of Number, SpacingNamed and AspectNamed are
// unwrapped unchecked. On a refusal `record` and `comments` keep what earlier calls changed, so
// the caller must discard them.
std::optional<std::string> Apply(const Change& change, sauce::SauceRecord& record, std::vector<std::string>& comments) {
  const std::string& f = change.field;
  const std::string& v = change.value;
  if (f == "title") sauce::SetField(record.title, v);
  if (f == "author") sauce::SetField(record.author, v);
  if (f == "group") sauce::SetField(record.group, v);
  if (f == "date") sauce::SetField(record.date, v);
  if (f == "comments") comments = Lines(v);
  if (f == "data_type") record.data_type = static_cast<uint8_t>(*Number(v, 255));
  if (f == "file_type") record.file_type = static_cast<uint8_t>(*Number(v, 255));
  // ValueError let 1 to 999 through, but the type may allow less. Where it keeps a width at all,
  // the number is at fault, as 81 is for BinaryText; otherwise the field is.
  if (f == "width" && !sauce::SetColumns(record, static_cast<uint16_t>(*Number(v, sauce::kMaxTextColumns)))) {
    return sauce::SettableOf(record).columns ? "a BinaryText width is even, 2 to 510"
                                             : "width: this record's type keeps no width";
  }
  if (f == "ice_colours" || f == "letter_spacing" || f == "aspect" || f == "font") {
    if (!sauce::SettableOf(record).flags) return f + ": this record's type has no flags or font";
    // The flags are decoded, one member is changed and the set is written back, so setting the
    // aspect keeps the ice colours and the spacing.
    sauce::Flags flags = sauce::DecodeFlags(record.flags);
    if (f == "ice_colours") flags.ice_colours = v == "true";
    if (f == "letter_spacing") flags.letter_spacing = *SpacingNamed(v);
    if (f == "aspect") flags.aspect = *AspectNamed(v);
    sauce::SetFlags(record, flags);
    if (f == "font") sauce::SetFontName(record, v);
  }
  return std::nullopt;
}

int RunSauceEdit(const std::vector<std::string>& settings, bool remove, bool touch,
                 const std::vector<std::string>& files) {
  std::string error;
  const std::vector<Change> changes = ParseChanges(settings, error);
  if (!error.empty()) {
    std::fputs(("veldrix: --sauce-set: " + error + "\n").c_str(), stderr);
    return 2;
  }
  on_demand::ArchiveReader archives;
  bool all = true;
  // EditFile stands left of && so that it runs for each file; the other way round, the first
  // failure would skip the rest.
  for (const std::string& file : files) all = EditFile(file, changes, remove, touch, archives) && all;
  return all ? 0 : 1;
}

}  // namespace sauce_edit
