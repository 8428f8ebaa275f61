/*
 * Reads a file whole, together with what is needed to tell later whether it is still the same, and
 * writes a changed version over it. Load fills a Loaded; WriteRecord and RemoveRecord build new
 * bytes from that copy and hand them to Replace, which looks at the disk again before it writes.
 * Load must have succeeded first, since the format pointer, the resolved path and the stamp come
 * from it. Failures travel as an Outcome, which Said turns into text for a message line.
 */
#include "console/sauce_file.hpp"

#include <cerrno>
#include <ctime>

#include "archive/archive.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_writer.hpp"
#include "platform/atomic_file.hpp"

namespace sauce_file {
namespace {

namespace dos = platform::dos;

Outcome Failed(std::string operation, const std::string& path, const error::Result<>& s) {
  return {Refusal::kFailed, {std::move(operation), path, error::HostErrno(s), error::DosCode(s)}};
}

// A path that goes on through an archive, as a member's tag names it: the archive's part is a file.
bool ThroughArchive(const std::string& path, archive_reader::Reader& archives) {
  // The search starts at 1 so that the leading slash of an absolute path gives no empty prefix.
  // For "/a/b.zip/c" it tests "/a", a directory, then "/a/b.zip"; the first prefix that is no
  // directory settles the answer.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string before = path.substr(0, slash);
    uint8_t attributes = 0;
    if (!dos::GetAttributes(before, attributes).ok()) return false;
    if ((attributes & dos::attribute::kDirectory) == 0) {
      const error::Result<bool> archive = archives.IsArchive(archive_reader::Source{before});
      return archive.ok() && archive.value();
    }
  }
  return false;
}

}  // namespace

std::string Said(const Outcome& outcome, std::string_view path, size_t cells) {
  switch (outcome.refusal) {
    case Refusal::kNone: return {};
    case Refusal::kChanged:
      return error::StatusLine({"not written:", std::string(path)}, " changed since it was read", cells);
    case Refusal::kInsideArchive: return "inside an archive: extract it to edit its SAUCE..";
    case Refusal::kFailed: break;
  }
  return error::StatusLine(outcome.error, "", cells);
}

Outcome Load(const std::string& path, archive_reader::Reader& archives, Loaded& loaded) {
  loaded = {};
  loaded.path = path;
  dos::Handle handle = -1;
  uint64_t size = 0;
  if (const error::Result<> s = dos::Open(path, dos::Access::kRead, handle, size); !s.ok()) {
    // ENOTDIR means that a part of the path before its end is a file, so only then is it worth
    // asking whether that file is an archive.
    if (error::HostErrno(s) == ENOTDIR && ThroughArchive(path, archives)) return {Refusal::kInsideArchive};
    return Failed("could not open", path, s);
  }
  // The stamp is taken before the bytes and gives the size to read. A file that shrinks in between
  // comes up short and is reported as a read fault.
  error::Result<> s = dos::Stamp(handle, loaded.stamp);
  if (s.ok()) s = dos::PathOf(handle, loaded.real_path);
  if (s.ok()) {
    loaded.bytes.resize(static_cast<size_t>(loaded.stamp.size));
    size_t done = 0;
    s = dos::Read(handle, loaded.bytes.data(), loaded.bytes.size(), done);
    if (s.ok() && done != loaded.bytes.size()) s = error::Error{"", path, EIO, dos::code::kReadFault};
  }
  // Closed before the status is looked at, so a failed step does not leave the handle open.
  dos::Close(handle);
  if (!s.ok()) return Failed("could not read", path, s);
  const std::span<const uint8_t> bytes = loaded.bytes;
  // first() needs a count within the span, so a file shorter than kFirstBytes is passed whole.
  loaded.format = &formats::FormatOf(path, bytes.first(std::min(bytes.size(), formats::kFirstBytes)));
  loaded.record = sauce::ReadSauceRecord(bytes);
  if (loaded.record) loaded.comments = sauce::CommentLines(bytes, *loaded.record);
  return {};
}

Outcome Replace(const Loaded& loaded, std::span<const uint8_t> bytes, bool touch) {
  // The resolved path is the one replaced, so a symbolic link stays a link; messages still name
  // the path the caller gave.
  const std::string& path = loaded.real_path;
  // The file as it is now, against the file as it was read.
  dos::Handle handle = -1;
  if (const error::Result<> s = dos::Open(path, dos::Access::kRead, handle); !s.ok()) {
    return Failed("could not open", loaded.path, s);
  }
  dos::FileStamp now;
  const error::Result<> stamped = dos::Stamp(handle, now);
  dos::Close(handle);
  if (!stamped.ok()) return Failed("could not read", loaded.path, stamped);
  if (!(now == loaded.stamp)) return {Refusal::kChanged};
  // The file is renamed over, which its own permissions do not stop: they are asked for here.
  if (const error::Result<> s = dos::Open(path, dos::Access::kWrite, handle); !s.ok()) {
    return Failed("could not write", loaded.path, s);
  }
  dos::Close(handle);

  platform::AtomicFile file;
  if (const error::Result<> s = file.Create(path, platform::HiddenName::kPart); !s.ok()) {
    return Failed("could not write", loaded.path, s);
  }
  error::Result<> s = file.Write(bytes);
  // Mode and time are set after the write, which would itself move the modification time, and
  // before Finish, so the file already has them when it takes its place.
  if (s.ok()) s = dos::SetMode(file.handle(), loaded.stamp.mode);
  if (s.ok() && !touch) s = dos::SetModifiedTime(file.handle(), loaded.stamp.modified_ns);
  if (s.ok()) s = file.Finish();
  if (!s.ok()) return Failed("could not write", loaded.path, s);
  return {};
}

sauce::SauceRecord RecordOrNew(const Loaded& loaded, std::string_view date) {
  if (loaded.record) return *loaded.record;
  // "art/x.ans" gives "x.ans"; a path without a slash is used as it is.
  const size_t slash = loaded.path.find_last_of('/');
  return sauce::NewRecord(loaded.bytes, *loaded.format,
                          slash == std::string::npos ? loaded.path : loaded.path.substr(slash + 1), date);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

Outcome WriteRecord(const Loaded& loaded, const sauce::SauceRecord& record, const std::vector<std::string>& comments,
                    bool touch) {
  return Replace(loaded, sauce::WithRecord(loaded.bytes, loaded.format->kind, record, comments), touch);
}

Outcome RemoveRecord(const Loaded& loaded, bool touch) {
  return Replace(loaded, sauce::WithoutRecord(loaded.bytes, loaded.format->kind), touch);
}

}  // namespace sauce_file
