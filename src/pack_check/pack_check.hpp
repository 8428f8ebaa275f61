#pragma once
// A pack checked before it goes out: each of its files judged by the rules a release keeps (a SAUCE record
// that is there and says the file's size; a picture that loads, whole, at its width; names every system takes;
// one copy of each file; a FILE_ID.DIZ within its limits; nothing tagged from outside the start directory).
// A finding is a value, the rule and its arguments; the command line and the packager's screen each word it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "pack_check/diz.hpp"

namespace pack_check {

enum class Rule : uint8_t {
  kUnreadable,    // `other`: why
  kEmpty,         // no bytes at all
  kNoSauce,       // no SAUCE record at its end
  kFileSize,      // the record's FileSize is `value`, the data before its 1Ah and record `limit` bytes
  kTooWide,       // an ANSI whose text runs past `limit` columns: its record's width, else 80
  kPartialRow,    // a BIN whose `value` bytes of cells are no whole number of rows `limit` cells wide
  kDoesNotLoad,   // no picture of its format in its bytes
  kCutShort,      // taller than the `limit` rows the viewer holds at its width
  kSameBytes,     // byte for byte the file `other`
  kCaseClash,     // its name and `other`'s are one where letter case is folded
  kNot83,         // a note: its name (or a folder's on its way) is not a DOS 8.3 name
  kControlByte,   // in its name
  kNoDiz,         // the pack has no FILE_ID.DIZ
  kDizPastLines,  // FILE_ID.DIZ's line `value` is past its kDizLines
  kDizNotPlainText,
  kDizOverColumns,
  kOutside,  // a tagged file that lies outside the start directory
};

struct Finding {
  Rule rule = Rule::kUnreadable;
  std::string file;  // as the pack's files are named (Subject::name)
  bool tagged = false;
  std::string other{};
  uint64_t value = 0;
  uint64_t limit = 0;
};

// A finding that leaves the pack fit to go out: only a name that is not 8.3.
bool IsNote(Rule rule);
bool AnyError(const std::vector<Finding>& findings);

// One file of a pack, where it is read and what the pack calls it.
struct Subject {
  std::string name;       // as findings name it: its path relative to the start directory
  std::string pack_name;  // its path inside the pack, as clashes of names and the FILE_ID.DIZ are judged
  std::string host_path;  // the file on the host, or the archive a member is read from
  std::string member{};   // the member's path inside that archive; empty for a file
  bool tagged = false;
  bool outside = false;  // tagged from outside the start directory
};

// Every finding for the files, a file's in the order of the rules above, the files in their order, and the
// pack's own (a FILE_ID.DIZ missing) last. A file named FILE_ID.DIZ is held to the DIZ's rules, not a picture's;
// the pack's is the one at its top.
std::vector<Finding> Check(const std::vector<Subject>& files, archive_reader::Reader& archives);

// The files of the pack in `directory`: every picture under it (the art extensions, or a file ending in a
// SAUCE record; folders searched through, hidden names and links passed over), in name order, and the files
// its VELDRIX.TAG tags, marked as such (those that are not pictures or lie outside it among them). Names are
// relative to `directory`. False when the directory cannot be read.
bool SubjectsUnder(const std::string& directory, archive_reader::Reader& archives, std::vector<Subject>& files);

// The draft of a FILE_ID.DIZ for the files: the group most of their SAUCE records name, and how many
// files there are of each format ("other" for what holds no picture).
DizDraft DraftOf(const std::vector<Subject>& files, archive_reader::Reader& archives, std::string pack,
                 std::string date);

}  // namespace pack_check
