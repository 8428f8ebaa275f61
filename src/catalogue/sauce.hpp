#pragma once
// The SAUCE reader: the trailer at the end of a file of the current directory, and its comment block.
// It never ends the program: a file it cannot read simply has no SAUCE record.
#include <string>

#include "catalogue/sauce_record.hpp"

namespace sauce {

// Zero-fills the record and the comment buffer. Module start calls it.
void ClearSauce();

// True when the named file ends with a SAUCE record; Record() then holds it and, when it has comment
// lines, Comments() holds the block from its start (at most 645 bytes). After false, take nothing from
// either.
bool ReadSauce(const std::string& name);

// For the catalogue: fills the current entry from one opening of the named file: its size, and when the
// file has a SAUCE record its title and author, byte for byte, as description and author. False when the
// file cannot be opened; the entry is then left as it is.
bool GetSauceInfo(const std::string& name);

const SauceRecord& Record();
const SauceComments& Comments();

}  // namespace sauce
