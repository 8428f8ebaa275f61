#pragma once
// The key codes the screens' key loops act on, one code at a time as text_console::ReadKey gives them. An
// extended key arrives as kExtended and then its scan code, and acts through that second code, so Up is
// 72 whether it came from the arrow or from "H", PgDn 81 whether from the key or from "Q", and F1 is 59
// whether from the key or from ";".
#include <cstdint>

#include "platform/keyboard.hpp"

namespace key_codes {

inline constexpr uint8_t kExtended = 0;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kSpace = 32;
inline constexpr uint8_t kDigit0 = '0';
inline constexpr uint8_t kDigit9 = '9';

inline constexpr uint8_t kF1 = platform::scan::kF1;
inline constexpr uint8_t kF10 = platform::scan::kF10;
inline constexpr uint8_t kUp = platform::scan::kUp;
inline constexpr uint8_t kDown = platform::scan::kDown;
inline constexpr uint8_t kPageUp = platform::scan::kPageUp;
inline constexpr uint8_t kPageDown = platform::scan::kPageDown;
inline constexpr uint8_t kHome = platform::scan::kHome;
inline constexpr uint8_t kEnd = platform::scan::kEnd;

// The second code of an extended key, for the line editor's keys.
inline constexpr uint8_t kLeft = platform::scan::kLeft;
inline constexpr uint8_t kRight = platform::scan::kRight;
inline constexpr uint8_t kInsert = platform::scan::kInsert;
inline constexpr uint8_t kDelete = platform::scan::kDelete;

}  // namespace key_codes
