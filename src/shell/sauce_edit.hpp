#pragma once
// --sauce-set and --sauce-remove: SAUCE records changed without a screen, fields named by --info --json's keys,
// each file's changes printed on standard output, a line each.
#include <optional>
#include <string>
#include <vector>

#include "picture/sauce_record.hpp"

namespace sauce_edit {

// One FIELD=VALUE, its value checked and in code page 437.
struct Change {
  std::string field;
  std::string value;
};

// The changes, or the usage error that stops the run before any file is read (an unknown field, a value the
// field can never take): `error` is set then.
std::vector<Change> ParseChanges(const std::vector<std::string>& settings, std::string& error);

// `change` made in `record` and `comments`; a sentence when the record's type has no such field or cannot hold
// the value, nothing otherwise.
std::optional<std::string> Apply(const Change& change, sauce::SauceRecord& record, std::vector<std::string>& comments);

// Returns 0 when every file was written (or needed nothing), 1 when any failed, each failure a line on
// standard error; 2 for a usage error. `touch` gives the files written the time of now.
int RunSauceEdit(const std::vector<std::string>& settings, bool remove, bool touch,
                 const std::vector<std::string>& files);

}  // namespace sauce_edit
