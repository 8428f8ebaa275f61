#pragma once
// The SAUCE editor: a frame over the screen, as the browser's F2 panel, with a file's record as fields. Up and
// Down choose a field, Enter edits it with the line editor (or takes a choice field's next value), Enter on
// "save" writes the file, Esc (or "leave unchanged") leaves it as it was, and F8, while no field is edited,
// asks whether to remove the record. The same for many files at once: their author, group and date.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"

namespace sauce_editor {

// Cells and keys of the frame, which the browser's panel shares.
inline constexpr int kPanelColumn = 3;
inline constexpr int kPanelRow = 2;
inline constexpr int kPanelWidth = 76;  // the frame included
inline constexpr int kPanelLastRow = 24;
inline constexpr uint8_t kPanelFrame = 0x08;
inline constexpr uint8_t kPanelKey = 0x07;
inline constexpr uint8_t kPanelValue = 0x0F;
// F8's scan code, as the browser's, and so the plain "B".
inline constexpr uint8_t kRemoveKey = 66;

// The frame's top row, `title` in it, and its sides down to `last_row`, the bottom row under it.
void DrawFrame(std::string_view title, int last_row);

struct Result {
  bool written = false;  // the file (or a file) was written
  std::string message;   // for the caller's message line once the editor is gone: why it could not open
};

// Edits the record of the file at `path`, shown by `shown_name`; a file without one gets one, and a member of
// an archive (judged through `archives`) is refused. The screen under the frame is given back on every way out.
Result EditFile(const std::string& path, std::string_view shown_name, archive_reader::Reader& archives);

// The author, group and date of every one of `paths`, `what` naming them on the frame; a field left empty
// changes nothing. A file that cannot be written is said on the editor's message line, and the others are
// written all the same.
Result EditFiles(const std::vector<std::string>& paths, std::string_view what, archive_reader::Reader& archives);

}  // namespace sauce_editor
