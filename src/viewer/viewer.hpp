#pragma once
// The viewer: one art file full-screen. The file's loader makes a picture of at most the rows the view buffer
// holds, and the picture goes into the buffer and its palette, font and clock into the adapter; then
// ScrollView shows an 80x25 window of it that glides by scan lines vertically and by columns horizontally,
// with momentum, until Esc or Enter.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "display/frame_pacer.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/scratch_dir.hpp"
#include "xms/xms.hpp"

namespace viewer {

// The view buffer's row layout, shared by every renderer: a cell is two bytes (character, attribute), rows of
// `columns` cells follow each other without gaps, and byte 0 is never written. Row and column count from 1.
constexpr int64_t CellOffset(int64_t row, int64_t column, int64_t columns) {
  return ((row - 1) * columns + (column - 1)) * 2 + 1;
}
using xms::RowsThatFit;

// A picture's own colours, where it has them, travel beside the view buffer in an extended-memory block of their
// own: one colour::OwnColours for each cell, in the view buffer's order (the cell at view buffer offset o is entry
// (o - 1) / 2). Frames bring the window's into the machine's colour plane beside the adapter's text memory.
struct ColourBlock {
  uint16_t handle = 0;  // 0: the picture has none
  uint32_t bytes = 0;
};
constexpr int64_t ColourOffset(int64_t cell_offset) {
  return (cell_offset - 1) / 2 * static_cast<int64_t>(sizeof(colour::OwnColours));
}

inline constexpr uint16_t kAnsiColumns = 80;
inline constexpr int32_t kAnsiMaxRows = RowsThatFit(kAnsiColumns * 2);  // 25,907: the whole block
inline constexpr int kWindowRows = 26;  // the 25 shown and the one whose top peeks in below them

// P replays an ANSI picture as it would arrive over a modem of this many bits a second, ten bits a byte.
inline constexpr uint32_t kDefaultBaud = 28'800;
inline constexpr uint32_t kLowestBaud = 300;
inline constexpr uint32_t kHighestBaud = 115'200;
// The playback holds at most this much of a file, as much as the view buffer.
inline constexpr size_t kPlaybackBytes = xms::kViewBufferBytes;

// How the viewer shows a file.
struct Options {
  // As the picture's SAUCE record asks: a text file's width, a BIN's width without the menu, blinking where
  // iCE colours are off.
  bool honour_sauce = false;
  uint32_t baud = kDefaultBaud;
  // The playback's time; the host's steady clock when none is given.
  const display::Clock* clock = nullptr;
  // The playback begins as the picture opens.
  bool play_at_once = false;
  // Esc in the playback leaves the viewer too, not only the playback.
  bool playback_esc_leaves = false;
};

// An ANSI file's bytes for the playback, and how it goes.
struct Playback {
  std::span<const uint8_t> bytes;
  Options options;
};

// Why a file of the format holds no picture here, said after its name; empty for the formats whose loaders
// take any bytes.
std::string_view NotThisFormat(formats::Kind kind);

// Shows the named file in the view buffer; returns at once when the viewer is switched off. The screen under it
// comes back from its stash in `scratch`.
// Returns a note for the message line: a picture it cannot show, or one it shows without what its record or
// its font asks; else "".
std::string ViewFile(const std::string& name, const xms::ViewBuffer& view, platform::scratch_dir::ScratchDir& scratch,
                     const Options& options = {});

// A file's bytes held in memory (an archive member's, at most the view buffer's size of them) shown exactly as
// the file of that name would be on the disk; the same note.
std::string ViewBytes(const std::string& name, std::span<const uint8_t> bytes, const xms::ViewBuffer& view,
                      platform::scratch_dir::ScratchDir& scratch, const Options& options = {});

// The named file's picture through the format table, at most as many rows as the view buffer holds; a BIN's
// width is asked for once the file is open. A file that cannot be opened, or is no picture of its format,
// gives an empty one. A failed read ends the program.
picture::Picture ReadPicture(const std::string& name);
// The same for a file's bytes in memory.
picture::Picture PictureOf(const std::string& name, std::span<const uint8_t> bytes);
// Into the view buffer's block (as many rows as fit) and the adapter, then the window over it until Esc or Enter. The
// picture's cells are let go once the buffer holds them. With a `playback`, P in the window replays it.
void ShowPicture(picture::Picture picture, uint16_t handle, const Playback* playback = nullptr);

// Zeroes the whole view buffer's block: unwritten cells show black.
void ClearViewBuffer(uint16_t handle);

// Whether the adapter's logical width can lay out rows of this many cells (an even number up to 510); for
// other widths it stays at 80 columns and frames are moved row by row.
bool LogicalWidthFits(uint16_t columns);
void SetLogicalWidth(uint16_t columns);

// Runs the window over a picture of `rows` rows and `columns` columns in the block (its own colours in
// `colours`) until Esc or Enter, with attribute bit 7 a bright background unless `blinking`. On return the
// adapter is back in 80x25 colour text mode, cleared, and the colour plane out of use. With a `playback`, P plays
// it on the screen in the window's place: Space pauses and resumes, End shows its end, Esc goes back to the window.
void ScrollView(uint16_t handle, int32_t rows, uint16_t columns, bool blinking = false, ColourBlock colours = {},
                const Playback* playback = nullptr);
// One frame: the window at pixel column `x` (8 a column) and scan line `y` (16 a row), drawn between retraces.
void ShowFrame(uint16_t handle, uint16_t columns, int16_t x, int32_t y, ColourBlock colours = {});

// a..z become A..Z; every other byte stays.
std::string UpperCase(std::string_view s);

}  // namespace viewer
