#pragma once
// A file's SAUCE record changed on the disk: the file read whole, its record set or taken away by the pictures'
// writer, and the result put in the file's place through the atomic file, with the file's mode and, unless
// asked otherwise, its modification time (archives of the scene sort by it). Nothing is written when the file
// changed since it was read, lies inside an archive, or cannot be written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "picture/formats.hpp"
#include "picture/sauce_record.hpp"
#include "platform/dos.hpp"
#include "text/error.hpp"

namespace sauce_file {

// A file as it was read.
struct Loaded {
  std::string path;       // as the caller named it
  std::string real_path;  // where it lies, links resolved: the file replaced
  std::vector<uint8_t> bytes;
  platform::dos::FileStamp stamp;
  const formats::Format* format = nullptr;
  std::optional<sauce::SauceRecord> record;
  std::vector<std::string> comments;  // its comment lines, 64 bytes each as they came
};

enum class Refusal : uint8_t { kNone, kChanged, kInsideArchive, kFailed };
struct Outcome {
  Refusal refusal = Refusal::kNone;
  error::Error error{};  // for kFailed: the step, the path, the host's reason
  bool ok() const { return refusal == Refusal::kNone; }
};

// The outcome in a sentence ending in "..", for a screen's message line of `cells` cells.
std::string Said(const Outcome& outcome, std::string_view path, size_t cells = error::kStatusCells);

// A path that goes on past an archive (as a member's tag names it, judged through `archives`) is refused.
Outcome Load(const std::string& path, archive_reader::Reader& archives, Loaded& loaded);

// The record the file has, or a new one for it dated `date` (CCYYMMDD).
sauce::SauceRecord RecordOrNew(const Loaded& loaded, std::string_view date);
// Today's date, CCYYMMDD, as a new record is dated.
std::string Today();

// `bytes` in the file's place, read as `loaded`; `touch` gives it the time of now.
Outcome Replace(const Loaded& loaded, std::span<const uint8_t> bytes, bool touch);
// `record` and `comments` in place of the file's own.
Outcome WriteRecord(const Loaded& loaded, const sauce::SauceRecord& record, const std::vector<std::string>& comments,
                    bool touch);
// The file without its record, comment block and end mark.
Outcome RemoveRecord(const Loaded& loaded, bool touch);

}  // namespace sauce_file
