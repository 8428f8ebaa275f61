#pragma once
// PCBoard pictures: the ANSI interpreter's text and sequences, and the bulletin board's own "@" codes for
// colour and clearing. Any other "@" is text. Bytes may come in pieces of any size.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "picture/ansi.hpp"
#include "picture/picture.hpp"

namespace pcboard {

inline constexpr uint8_t kCodeStart = '@';
// "@X" and two hexadecimal digits: the background, then the foreground; the attribute is their byte.
inline constexpr std::string_view kColourCode = "@X";
inline constexpr size_t kColourCodeBytes = kColourCode.size() + 2;
// Blanks every cell and puts the cursor at the top left.
inline constexpr std::string_view kClearCode = "@CLS@";
inline constexpr size_t kLongestCode = kClearCode.size();

struct PcboardState {
  ansi::AnsiState ansi;
  std::array<uint8_t, kLongestCode> held{};  // the start of a code that the last piece ended inside
  uint8_t held_count = 0;
};

// As ansi::StartAnsi.
void StartPcboard(PcboardState& state, uint16_t columns, int32_t max_rows, bool bright_backgrounds = true);
// As ansi::FeedAnsi.
bool FeedPcboard(PcboardState& state, std::span<const uint8_t> bytes);
// A code left unfinished at the end is text.
picture::Picture FinishPcboard(PcboardState& state);

picture::Picture LoadPcboard(std::span<const uint8_t> bytes, uint16_t columns, int32_t max_rows,
                             bool bright_backgrounds = true);

}  // namespace pcboard
