/*
 * Gathers the files of a pack, judges them and counts them for a description. SubjectsUnder lists
 * a directory's pictures and its tagged files as Subjects; Check and DraftOf take such a list and
 * read each file through ReadAll, from the host or out of an archive. Check runs the name rules
 * first, then those that need the bytes, and hands what is not a FILE_ID.DIZ to CheckPicture.
 * Findings are gathered in a list, so one bad file does not stop the rest.
 */
#include "pack_check/pack_check.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "archive/archive.hpp"
#include "config/tag_store.hpp"
#include "picture/bin.hpp"
#include "picture/formats.hpp"
#include "picture/sauce.hpp"
#include "platform/dos.hpp"
#include "text/case_fold.hpp"
#include "xms/xms.hpp"

namespace pack_check {
namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;

// The width a picture of the text formats is held to when its record gives none, as the viewer shows it.
constexpr uint16_t kTextColumns = 80;
// Wider than any text format's widest, so a text can always be seen to run past its width.
constexpr uint16_t kWidestText = bin::kMaxColumns;
// A member of an archive is read whole for its checks, up to this.
constexpr uint64_t kMemberReadLimit = uint64_t{1} << 30;
constexpr size_t kPiece = 256 << 10;
constexpr uint8_t kEndOfFile = 0x1A;

std::string LastComponent(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The names on a path; "." and "..", which name no file of their own, left out.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  for (size_t from = 0; from <= path.size();) {
    const size_t slash = std::min(path.find('/', from), path.size());
    const std::string_view part = path.substr(from, slash - from);
    if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
    from = slash + 1;
  }
  return parts;
}

// A name DOS gives a file: one to eight characters, a dot and one to three more, of the letters, digits and
// marks it allows.
bool Is83(std::string_view name) {
  // Split at the first dot, so a second one falls in the extension and is refused: "README" and
  // "A.ANS" pass, "A.B.C", "A." and ".ANS" do not.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.find('.') != std::string_view::npos)) {
    return false;
  }
  constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           kMarks.find(c) != std::string_view::npos;
  });
}

bool HoldsControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Every byte of the file or member, or why not.
std::optional<std::string> ReadAll(const Subject& file, archive_reader::Reader& archives, std::vector<uint8_t>& bytes) {
  // An empty optional means success, so a true result is a failure. Callers pass one vector for
  // file after file, hence the clearing; after a failed read it may hold part of a file and must
  // not be judged.
  bytes.clear();
  if (!file.member.empty()) {
    error::Result<archive_reader::FirstBytes> first = archives.ReadFirst(file.host_path, file.member, kMemberReadLimit);
    if (first.ok()) {
      if (first.value().cut) return std::string("too large");
      bytes = std::move(first.value().bytes);
      return std::nullopt;
    }
    const error::Error& e = first.error();
    if (archive_reader::HostRefused(e)) return std::strerror(e.host_errno != 0 ? e.host_errno : EIO);
    switch (e.host_errno) {
      case archive_reader::kNotAnArchive: return std::string("not an archive");
      case archive_reader::kEncrypted: return std::string("encrypted");
      case archive_reader::kDamaged: return "damaged: " + e.reason;
      case archive_reader::kNoMember: return std::string("no longer in the archive");
      case archive_reader::kTooLarge: return std::string("too large");
      default: return e.reason.empty() ? std::strerror(e.host_errno != 0 ? e.host_errno : EIO) : e.reason;
    }
  }
  dos::Handle handle = -1;
  if (const error::Result<> s = dos::Open(file.host_path, dos::Access::kRead, handle); !s.ok()) {
    return std::strerror(error::HostErrno(s) != 0 ? error::HostErrno(s) : ENOENT);
  }
  size_t done = 0;
  error::Result<> s;
  do {
    const size_t at = bytes.size();
    // Grown by a whole piece for the read, then cut to what came. A short read does not end the
    // loop, only one of 0 bytes or an error.
    bytes.resize(at + kPiece);
    s = dos::Read(handle, bytes.data() + at, kPiece, done);
    bytes.resize(at + (s.ok() ? done : 0));
  } while (s.ok() && done > 0);
  dos::Close(handle);
  if (!s.ok()) return std::strerror(error::HostErrno(s) != 0 ? error::HostErrno(s) : EIO);
  return std::nullopt;
}

std::optional<sauce::SauceRecord> RecordOf(std::span<const uint8_t> bytes) {
  return sauce::ReadSauceRecord(bytes.last(std::min(bytes.size(), sauce::kRecordBytes)));
}

// The picture rules over a file's bytes.
void CheckPicture(const Subject& file, std::span<const uint8_t> bytes, std::vector<Finding>& out) {
  const auto add = [&](Rule rule, uint64_t value = 0, uint64_t limit = 0) {
    out.push_back({rule, file.name, file.tagged, {}, value, limit});
  };
  const std::span<const uint8_t> first = bytes.first(std::min(bytes.size(), formats::kFirstBytes));
  const formats::Format& format = formats::FormatOf(LastComponent(file.pack_name), first);
  const std::optional<sauce::SauceRecord> record = RecordOf(bytes);
  // The data before the record and its comment block, without the 1Ah that ends it; in the formats of cells
  // a last 1Ah may be a cell's, and a FileSize that counts it matches too.
  const std::span<const uint8_t> data = bin::WithoutSauce(bytes);
  // With 4000 bytes of cells and a closing 1Ah, data.size() is 4001 and data_bytes 4000. A
  // FileSize of 4000 matches in any format, 4001 only where the format has no end mark.
  const bool marked = !data.empty() && data.back() == kEndOfFile;
  const uint64_t data_bytes = data.size() - (marked ? 1 : 0);
  if (!record) {
    add(Rule::kNoSauce);
  } else if (const uint32_t said = sauce::FileSize(*record);
             said != data_bytes && !(marked && !format.end_mark && said == data.size())) {
    add(Rule::kFileSize, said, data_bytes);
  }

  formats::LoadOptions options;
  if (format.kind == formats::Kind::kBin && record) {
    options.bin_columns = sauce::BinaryTextColumns(*record).value_or(options.bin_columns);
  }
  const uint16_t columns = format.columns(options, first);
  const int32_t fit = xms::RowsThatFit(uint32_t{columns} * 2);
  // One row more than fits, so that a picture too tall comes back with more than `fit` rows and is
  // told as kCutShort below.
  options.max_rows = fit + 1;
  const std::optional<picture::Picture> picture = formats::Load(format, bytes, options);
  if (!picture) {
    add(Rule::kDoesNotLoad);
    return;
  }
  if (picture->rows > fit) add(Rule::kCutShort, 0, uint64_t(fit));

  if (format.kind == formats::Kind::kAnsi) {
    const uint16_t width = record ? sauce::TextColumns(*record).value_or(kTextColumns) : kTextColumns;
    // The probe needs a spare column, so a width already at kWidestText is not probed. The test
    // also keeps width + 1 within 16 bits.
    if (width < kWidestText) {
      // On a canvas a column wider, text that runs past the width lands in that column instead of wrapping.
      formats::LoadOptions wider;
      wider.columns = static_cast<uint16_t>(width + 1);
      wider.max_rows = xms::RowsThatFit(uint32_t{width + 1u} * 2);
      const std::optional<picture::Picture> probe = formats::Load(format, bytes, wider);
      // At a width of 80 the canvas has 81 columns: a text_columns of 81 is too wide, 80 is not.
      if (probe && probe->text_columns.value_or(0) > width) add(Rule::kTooWide, 0, width);
    }
  }
  if (format.kind == formats::Kind::kBin) {
    const uint32_t row = bin::RowBytes(options.bin_columns);
    // With rows of 320 bytes, 3200 bytes are whole rows, and so are 3201 when the last is 1Ah;
    // 3210 are not.
    if (data.size() % row != 0 && !(marked && (data.size() - 1) % row == 0)) {
      add(Rule::kPartialRow, data_bytes, options.bin_columns);
    }
  }
}

bool SameBytes(const Subject& a, const Subject& b, archive_reader::Reader& archives) {
  std::vector<uint8_t> first, second;
  // Both files are read afresh and held in memory together. One that cannot be read counts as
  // different.
  return !ReadAll(a, archives, first) && !ReadAll(b, archives, second) && first == second;
}

}  // namespace

bool IsNote(Rule rule) { return rule == Rule::kNot83; }

bool AnyError(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return !IsNote(f.rule); });
}

std::vector<Finding> Check(const std::vector<Subject>& files, archive_reader::Reader& archives) {
  std::vector<Finding> out;
  const text::CaseFolder fold;
  std::unordered_map<std::string, size_t> folded_names;
  // Files of one size and hash, the first of them, for the byte comparison that tells a copy.
  std::map<std::pair<uint64_t, size_t>, std::vector<size_t>> contents;
  bool has_diz = false;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < files.size(); ++i) {
    const Subject& file = files[i];
    const auto add = [&](Rule rule, std::string other = {}, uint64_t value = 0) {
      out.push_back({rule, file.name, file.tagged, std::move(other), value, 0});
    };
    if (file.outside) add(Rule::kOutside);
    const std::vector<std::string> components = Components(file.pack_name);
    if (std::any_of(components.begin(), components.end(), [](const std::string& c) { return HoldsControlByte(c); })) {
      add(Rule::kControlByte);
    }
    if (!std::all_of(components.begin(), components.end(), [](const std::string& c) { return Is83(c); })) {
      add(Rule::kNot83);
    }
    // try_emplace keeps the first index, so a third file of one folded name is set against the
    // first, not the second. The whole path is folded, so one name in two folders is no clash.
    if (const auto [at, fresh] = folded_names.try_emplace(fold.Folded(file.pack_name), i); !fresh) {
      add(Rule::kCaseClash, files[at->second].name);
    }
    // The name rules above need no bytes and have already run, so an unreadable file can have
    // findings of both sorts.
    if (const std::optional<std::string> why = ReadAll(file, archives, bytes)) {
      add(Rule::kUnreadable, *why);
      continue;
    }
    if (bytes.empty()) {
      add(Rule::kEmpty);
      continue;
    }
    const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Size and hash only narrow the search, since different files may share both; SameBytes
    // decides. A copy is not added to the list, so later copies are set against the first file
    // too.
    std::vector<size_t>& same_size = contents[{bytes.size(), std::hash<std::string_view>{}(as_text)}];
    if (const auto copy = std::find_if(same_size.begin(), same_size.end(),
                                       [&](size_t earlier) { return SameBytes(files[earlier], file, archives); });
        copy != same_size.end()) {
      add(Rule::kSameBytes, files[*copy].name);
    } else {
      same_size.push_back(i);
    }
    if (IsDizName(LastComponent(file.pack_name))) {
      // Only a DIZ at the top, one component deep, counts as the pack's; one in a folder is still
      // held to the limits. An empty or unreadable one has left the loop before this, so kNoDiz is
      // told as well.
      has_diz = has_diz || components.size() == 1;
      // Indexed by the value of DizBreak, so the order must follow that enum. The first entry only
      // fills the place of kNone, which makes a DizFault false.
      constexpr Rule kBreaks[] = {Rule::kNoDiz, Rule::kDizPastLines, Rule::kDizNotPlainText, Rule::kDizOverColumns};
      if (const DizFault fault = FirstDizFault(as_text)) add(kBreaks[size_t(fault.broken)], {}, fault.line);
      continue;
    }
    CheckPicture(file, bytes, out);
  }
  if (!has_diz) out.push_back({Rule::kNoDiz, std::string(kDizName)});
  return out;
}

bool SubjectsUnder(const std::string& directory, archive_reader::Reader& archives, std::vector<Subject>& files) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return false;
  const std::string root = directory.ends_with('/') ? directory : directory + "/";
  std::function<bool(const std::string&)> walk = [&](const std::string& relative) {
    std::vector<fs::directory_entry> entries;
    // With an error_code the iterator reports a failure instead of throwing. One folder that
    // cannot be listed ends the whole walk with false, and `files` may by then hold some entries.
    for (fs::directory_iterator it(root + relative, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) return false;
    // directory_iterator promises no order, so sorting keeps the findings in the same order from
    // run to run.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.')) continue;
      // symlink_status does not follow a link, so a link is neither a directory nor a regular file
      // here and is passed over, which also keeps the walk out of circles of links.
      const fs::file_status status = entry.symlink_status(error);
      if (error) continue;
      const std::string inside = relative + name;
      if (fs::is_directory(status)) {
        if (!walk(inside + "/")) return false;
      } else if (fs::is_regular_file(status)) {
        std::array<uint8_t, sauce::kRecordBytes> tail{};
        size_t done = 0;
        uint64_t size = 0;
        const bool ends_in_sauce = dos::ReadTail(root + inside, tail.data(), tail.size(), done, size).ok() &&
                                   done == tail.size() && sauce::ReadSauceRecord(tail).has_value();
        if (formats::HasArtExtension(name) || ends_in_sauce) files.push_back({inside, inside, root + inside});
      }
    }
    return true;
  };
  if (!walk("")) return false;

  tag_store::TagStore tags{archives};
  tags.Reset(fs::absolute(directory, error).lexically_normal().string(), "");
  std::unordered_map<std::string, size_t> listed;
  for (size_t i = 0; i < files.size(); ++i) listed.emplace(files[i].name, i);
  for (const auto& [path, section] : tag_store::ReadFile(root + tag_store::kFileName)) {
    if (const auto at = listed.find(path); at != listed.end()) {
      files[at->second].tagged = true;
      continue;
    }
    // A tag the walk did not list is added without a look at whether the file exists; if it is
    // gone, Check tells kUnreadable.
    Subject tagged{path, path, root + path};
    tagged.tagged = true;
    tagged.outside = tag_store::Above(path) || tags.LocationOf(path) != tag_store::Location::kInside;
    // For a member, host_path becomes the archive's path alone, and the member's path sends
    // ReadAll to the archive reader.
    if (const std::optional<tag_store::InArchive> in_archive = tags.SplitArchivePath(path)) {
      tagged.host_path = root + in_archive->archive;
      tagged.member = in_archive->member;
    }
    files.push_back(std::move(tagged));
  }
  return true;
}

DizDraft DraftOf(const std::vector<Subject>& files, archive_reader::Reader& archives, std::string pack,
                 std::string date) {
  DizDraft draft{{}, std::move(pack), std::move(date), {}};
  std::map<std::string, size_t> groups;
  std::vector<uint8_t> bytes;
  const auto count = [&](std::string kind) {
    const auto at =
        std::find_if(draft.kinds.begin(), draft.kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (at != draft.kinds.end()) {
      ++at->second;
    } else {
      draft.kinds.emplace_back(std::move(kind), 1);
    }
  };
  for (const Subject& file : files) {
    if (IsDizName(LastComponent(file.pack_name))) continue;
    const std::string name = LastComponent(file.pack_name);
    // ReadAll comes first because it fills `bytes` for the tests after it. A file that fails, is
    // empty, or has neither an art extension nor a record is counted as "other".
    if (ReadAll(file, archives, bytes) || bytes.empty() || (!formats::HasArtExtension(name) && !RecordOf(bytes))) {
      count("other");
      continue;
    }
    if (const std::optional<sauce::SauceRecord> record = RecordOf(bytes)) {
      if (const std::string group = sauce::FieldText(record->group); !group.empty()) ++groups[group];
    }
    const std::span<const uint8_t> first = std::span(bytes).first(std::min(bytes.size(), formats::kFirstBytes));
    count(std::string(formats::KindName(formats::FormatOf(name, first).kind)));
  }
  // max_element returns the first of equal counts and the map is sorted by name, so with "A" and
  // "B" at 2 each the draft takes "A". When no record names a group, `draft.group` stays empty and
  // DraftLines begins with the pack's name alone.
  const auto most =
      std::max_element(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != groups.end()) draft.group = most->first;
  return draft;
}

}  // namespace pack_check
