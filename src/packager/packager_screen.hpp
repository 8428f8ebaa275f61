#pragma once
// The packager screen, opened by the browser's F10: sections 1 to 9 with their titles and the number of
// files tagged into each, marked with Space; Enter packages the marked sections in order, with a status
// line, a packaging line and a percent bar, and waits for a key.
#include <array>
#include <cstdint>
#include <string_view>

#include "packager/packaging_run.hpp"
#include "platform/scratch_dir.hpp"

namespace packager {

inline constexpr int kSections = 9;

// The modal screen. Returns with the browser's screen restored as it was from its stash in `scratch`; the tags
// are never changed.
// When the marked sections would replace files already in the destination, the status line asks first,
// and anything but "y" or "Y" returns at once with nothing written. While the sections are chosen the row
// under the frame says where a run would write; a finished run says there how many files and separators it
// wrote, and where.
void RunPackager(platform::scratch_dir::ScratchDir& scratch);

// The number of files tagged into each section 1 to 9, from every directory; at 0 the current directory's
// untagged files and directories.
void CountSectionFiles();
const std::array<uint64_t, 10>& SectionTotals();

// The nine titles and totals, white on black, into the stored screen's blank fields. A title's "|" starts
// a colour code, as on every line written with pipe codes; its control bytes are shown as glyphs.
void DrawSectionRows();

// The marking loop: Up and Down move the bar over sections 1 to 9 without wrapping, Space marks or
// unmarks, Enter or Esc leaves. Every mark starts cleared.
void SelectSections();
const packaging_run::SectionMarks& SectionMarks();
bool Aborted();  // the loop was left with Esc

// The mark cells of the row the bar left and the row it is on.
void DrawSectionMarks();

// `text` as given (already padded to the line's 54 cells), white on black, through pipe codes, with its
// control bytes shown as glyphs.
void ShowStatusLine(std::string_view text);
void ShowPackagingLine(std::string_view text);

// PercentCells() cells of the bar filled, from its left end.
void DrawPercentBar();
uint8_t PercentCells();

}  // namespace packager
