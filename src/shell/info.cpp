/*
 * Prints what the SAUCE record and the picture of each file say, as text or JSON. RunInfo reads
 * only the end of a file for the record, and Describe then has ColourDepth read the whole file
 * again to look at the picture itself. Describe begins the output with the file's name and
 * colours, and AsText or AsJson appends the record to that head. A file that cannot be read is
 * reported and skipped, and the others are still printed.
 */
#include "shell/info.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/file_services.hpp"
#include "picture/formats.hpp"
#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "shell/json_text.hpp"
#include "text/cp437.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace info {
namespace {

using json_text::Quoted;

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
std::string Utf8(std::string_view cp437_bytes) {
  std::string out;
  for (const char b : cp437_bytes) cp437::AppendUtf8(out, static_cast<uint8_t>(b));
  return out;
}

std::string Field(std::span<const uint8_t> field) { return Utf8(sauce::FieldText(field)); }

// A comment line without the blanks or zeros that pad it to 64 bytes.
std::string CommentText(const std::string& line) {
  // Views the line's own bytes as a record field, so that the same trimming serves both; the view
  // lives only as long as `line`.
  return Field({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
}

// `head` is the lines before the record's.
std::string AsText(const std::string& head, const sauce::SauceRecord& r, const std::vector<std::string>& lines) {
  std::string out = head;
  for (const sauce::Line& line : sauce::Describe(r, lines)) out += line.key + ": " + Utf8(line.value) + "\n";
  return out;
}

// `head` is the object's first members, up to the record's.
std::string AsJson(const std::string& head, const sauce::SauceRecord& r, const std::vector<std::string>& lines) {
  // Each member is written with a comma in front, so `head` must be an open object that already
  // holds a member, as FileMember makes it. The closing brace is added at the end.
  std::string out = head;
  auto member = [&out](std::string_view key, const std::string& json_value) {
    out += ",\"" + std::string(key) + "\":" + json_value;
  };
  auto name_or_null = [](std::string_view name) { return name.empty() ? std::string("null") : Quoted(name); };
  member("version", Quoted(Utf8({reinterpret_cast<const char*>(r.version.data()), r.version.size()})));
  member("title", Quoted(Field(r.title)));
  member("author", Quoted(Field(r.author)));
  member("group", Quoted(Field(r.group)));
  member("date", Quoted(Utf8(sauce::DateText(r))));
  member("file_size", std::to_string(sauce::FileSize(r)));
  member("data_type", std::to_string(r.data_type));
  member("data_type_name", name_or_null(sauce::DataTypeName(r.data_type)));
  member("file_type", std::to_string(r.file_type));
  member("file_type_name", name_or_null(sauce::FileTypeName(r.data_type, r.file_type)));
  const std::optional<uint16_t> width = sauce::BinaryTextColumns(r);
  member("width", width ? std::to_string(*width) : std::string("null"));
  std::string tinfo = "[";
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) tinfo += ",";
    tinfo += "{\"value\":" + std::to_string(sauce::TypeInfo(r, i)) +
             ",\"meaning\":" + name_or_null(sauce::TypeInfoMeaning(r.data_type, r.file_type, i)) + "}";
  }
  member("tinfo", tinfo + "]");
  member("flags", std::to_string(r.flags));
  // Where the flags are not honoured the same four keys are still written, as null, so a reader
  // finds them in every record. The raw text of the field then follows as "tinfos", a key present
  // only in this case.
  const std::optional<sauce::Flags> flags = sauce::HonouredFlags(r);
  if (flags) {
    member("ice_colours", flags->ice_colours ? "true" : "false");
    member("letter_spacing", Quoted(sauce::LetterSpacingText(flags->letter_spacing)));
    member("aspect", Quoted(sauce::AspectText(flags->aspect)));
    member("font", Quoted(Utf8(sauce::FontName(r))));
  } else {
    member("ice_colours", "null");
    member("letter_spacing", "null");
    member("aspect", "null");
    member("font", "null");
    member("tinfos", Quoted(Field(r.type_info_text)));
  }
  std::string comments = "[";
  for (size_t i = 0; i < lines.size(); ++i) comments += (i > 0 ? "," : "") + Quoted(CommentText(lines[i]));
  // The count is the record's own field, not the length of the array beside it, so the two are
  // independent values.
  member("comment_count", std::to_string(r.comments));
  member("comments", comments + "]");
  return out + "}\n";
}

// The tallest picture looked at for its colours, as --render draws at most.
constexpr int32_t kMostRows = 1'000'000;

// "16 colours" or "24-bit colours", from the picture in the whole file; nothing when it holds none.
std::optional<std::string> ColourDepth(const std::string& file) {
  // A file that cannot be opened, is not of a shown format or does not load gives nothing, and
  // Describe then leaves the colours out without an error.
  platform::dos::Handle handle{};
  if (!platform::dos::OpenNoFollow(file, handle).ok()) return std::nullopt;
  std::vector<uint8_t> bytes;
  constexpr size_t kPiece = 256 << 10;
  size_t done = 0;
  // Each pass grows the buffer by 256 KiB, reads into the new part and cuts it back to what
  // arrived, so short reads leave no gap. A failed read counts as zero bytes and ends the loop
  // like the end of the file, and the picture is judged from what was read until then.
  do {
    const size_t at = bytes.size();
    bytes.resize(at + kPiece);
    if (!platform::dos::Read(handle, bytes.data() + at, kPiece, done).ok()) done = 0;
    bytes.resize(at + done);
  } while (done > 0);
  platform::dos::Close(handle);
  // The min is needed because first() may not ask for more bytes than the span holds, as with a
  // file shorter than kFirstBytes.
  const formats::Format& format =
      formats::FormatOf(file, std::span(bytes).first(std::min(bytes.size(), formats::kFirstBytes)));
  if (!format.shown) return std::nullopt;
  formats::LoadOptions options;
  options.max_rows = kMostRows;
  const std::optional<picture::Picture> p = formats::Load(format, bytes, options);
  if (!p) return std::nullopt;
  return picture::HasOwnColours(*p) ? "24-bit colours" : "16 colours";
}

// One file's colour depth and its record, or the record's absence, from the end of the file.
std::string Describe(const std::string& file, const std::vector<uint8_t>& tail, bool json) {
  const std::string shown = text::PrintableText(file);
  const std::optional<std::string> depth = ColourDepth(file);
  // In JSON the head stays an open object. It is closed either by the "sauce" null below, when
  // there is no record, or by AsJson.
  const std::string head = json ? json_text::FileMember(file) + (depth ? ",\"colours\":" + Quoted(*depth) : "")
                                : "file: " + shown + "\n" + (depth ? "colours: " + *depth + "\n" : "");
  const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(tail);
  if (!record) return json ? head + ",\"sauce\":null}\n" : head + "no SAUCE record\n";
  const std::vector<std::string> lines = sauce::CommentLines(tail, *record);
  return json ? AsJson(head, *record, lines) : AsText(head, *record, lines);
}

}  // namespace

int RunInfo(const std::vector<std::string>& files, bool json) {
  int exit_code = 0;
  bool first = true;
  for (const std::string& file : files) {
    std::vector<uint8_t> tail(sauce::kLongestTail);
    size_t done = 0;
    uint64_t size = 0;
    if (const error::Result<> s = platform::dos::ReadTail(file, tail.data(), tail.size(), done, size); !s.ok()) {
      // Standard output is buffered, so it is flushed first to keep the error line in its place
      // among the files when both streams go to the same terminal.
      std::fflush(stdout);
      std::fputs(error::StandardError({"cannot read", file, error::HostErrno(s), error::DosCode(s)}).c_str(), stderr);
      exit_code = 1;
      continue;
    }
    // Cut to the bytes really read, as a file may be shorter than the longest tail; the record is
    // looked for from this end.
    tail.resize(done);
    // The blank line stands between printed files only: `first` is cleared after a successful
    // read, so a failed first file leaves none at the top.
    if (!json && !first) std::fputs("\n", stdout);
    first = false;
    std::fputs(Describe(file, tail, json).c_str(), stdout);
  }
  return exit_code;
}

}  // namespace info
