#pragma once
// Messages with inline colour and line-break codes: "|CR" a line break, "|B" and a digit a background,
// "|" and two characters a foreground. Every "|" starts a code of three characters; a literal "|" cannot
// be written this way.
#include <string_view>

namespace pipe_writer {

// How the bytes between the codes are written: through the console, where 7 beeps and 8, 10 and 13 move
// the cursor, or with every control byte (below 20h) drawn as its glyph, for text that holds the user's.
enum class Controls { kObeyed, kShown };

void WritePipe(std::string_view message, Controls controls = Controls::kObeyed);

// The number a code's characters read as: leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after; anything else reads as 0. A number beyond 32 bits wraps: it reads
// as its value modulo 2^32 taken as a signed 32-bit number, so "$FFFFFFFF" reads as -1.
int ReadNumber(std::string_view text);

}  // namespace pipe_writer
