#pragma once
// Tundra pictures: colours of 24 bits, which the text mode's 16 cannot show. Only the signature is read, so
// that such a file is named for what it is.
//
//   offset  size  field
//   0       1     18h
//   1       8     "TUNDRA24"
#include <string_view>

namespace tundra {

inline constexpr std::string_view kSignature{"\x18TUNDRA24", 9};

}  // namespace tundra
