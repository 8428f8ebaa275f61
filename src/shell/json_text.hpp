#pragma once
// The pieces of the JSON that --info and --check print, one object a line.
#include <string>
#include <string_view>

namespace json_text {

// A JSON string of the bytes: quotes and backslashes escaped, control bytes as \u00XX, the rest as it is.
std::string Quoted(std::string_view s);

// An object's opening with its "file" member: the name itself when it is UTF-8, else its glyphs, with its bytes
// in hex beside them ("file_hex"), so a script can open it all the same.
std::string FileMember(std::string_view file);

}  // namespace json_text
