/*
 * Runs a modal form over the whole screen: the browser's screen is set aside, a stored picture is
 * copied in, the values are drawn over it and a key loop runs until the user leaves. Positions
 * become screen rows through the small functions at the top. An edited value goes straight into
 * the record, so leaving by Esc or abort skips the write to disk but does not take back edits
 * already entered.
 */
#include "config_screen/config_screen.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "config/config_file.hpp"
#include "console/key_codes.hpp"
#include "console/line_editor.hpp"
#include "console/menu_cursor.hpp"
#include "console/pipe_writer.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "screens/config_screen_image.hpp"
#include "text/error.hpp"

namespace config_screen {
namespace {

constexpr int kDestination = 10;
constexpr int kSaveAndQuit = 11;
constexpr int kAbortAndQuit = 12;

constexpr int kMarkerColumn = 11;
constexpr int kValueColumn = 33;
constexpr int kDestinationRow = 14;
constexpr int kMessageRow = 20;
constexpr int kMessageColumn = 10;

// The destination's field on this screen is narrower than the record's.
constexpr size_t kDestinationWidth = 30;

bool IsTitle(int position) { return position >= 1 && position <= 9; }
// Positions 1 to 10 fill rows 5 to 14; the two ways out sit one row further down, 11 on row 16 and
// 12 on row 17.
int MarkerRow(int position) { return position <= kDestination ? position + 4 : position + 5; }
int ValueRow(int position) { return IsTitle(position) ? position + 4 : kDestinationRow; }

// The stored screen's cells of a row from a column to the row's end.
void RestoreRow(int row, int column) {
  const auto image = screens::ConfigScreen().Cells();
  // Rows and columns count from 1 and a cell takes two bytes. On 80 columns, row 14 from column 33
  // starts at (13 * 80 + 32) * 2 = 2144 and runs for 48 cells, 96 bytes.
  const size_t from = (size_t(row - 1) * platform::kScreenColumns + size_t(column - 1)) * 2;
  const size_t count = size_t(platform::kScreenColumns - column + 1) * 2;
  std::copy_n(image.begin() + from, count, text_console::Screen().begin() + from);
}

void ShowSaveFailure(const error::Result<>& status) {
  const error::Error saving{"could not save", "veldrix.cfg", error::HostErrno(status), error::DosCode(status)};
  std::string text = error::StatusLine(saving, ", error " + std::to_string(error::DosCode(status)), std::string::npos);
  // DrawField does not stop at the row's end, so the text is cut to the cells after the dashes, 68
  // on 80 columns. The min keeps resize from padding a short text with nulls.
  text.resize(std::min<size_t>(text.size(), platform::kScreenColumns - kMessageColumn + 1 - 3));
  RestoreRow(kMessageRow, 1);
  line_editor::DrawField(kMessageColumn, kMessageRow, 0x08, "-- ");
  line_editor::DrawField(kMessageColumn + 3, kMessageRow, 0x07, text);
}

}  // namespace

void ConfigScreen::ShowConfigValue(int position) const {
  const int row = ValueRow(position);
  const config_record::ConfigRecord& config = config_.Config();
  // The field and the rest of the row as stored, so nothing of an abandoned or longer edit stays behind.
  RestoreRow(row, kValueColumn);
  text_console::SetCurrentAttribute(0x0F);
  // Cell for cell, as in the editor: a "|" or a control byte in a value shows as its glyph.
  line_editor::DrawField(
      kValueColumn, row, 0x0F,
      IsTitle(position) ? config.section_titles[size_t(position)].Text() : config.destination.Text());
}

void ConfigScreen::EditConfigItem(int position) {
  config_record::ConfigRecord& config = config_.Config();
  if (IsTitle(position)) {
    auto& title = config.section_titles[size_t(position)];
    title.Assign(line_editor::EditLine(kValueColumn, position + 4, 0x07, config_record::kTitleMax, title.Text(),
                                       config_record::kTitleMax));
  } else {
    // The record's own limit goes in as the capacity, so a stored path wider than the field opens
    // whole. On Esc the old text comes back and is assigned again.
    config.destination.Assign(line_editor::EditLine(kValueColumn, kDestinationRow, 0x07, kDestinationWidth,
                                                    config.destination.Text(), config_record::kDestinationMax));
  }
}

void ConfigScreen::DrawConfigMarkers() const {
  // Dark goes first: when both positions are the same, the white marker must be the one that
  // stays.
  text_console::SetCursor(kMarkerColumn, MarkerRow(cursor_.previous));
  pipe_writer::WritePipe("|08\xFE");
  text_console::SetCursor(kMarkerColumn, MarkerRow(cursor_.current));
  pipe_writer::WritePipe("|15\xFE");
}

bool ConfigScreen::SaveConfiguration() const {
  const error::Result<> status = config_.SaveConfiguration(config_.ConfigPath());
  if (!status.ok()) ShowSaveFailure(status);
  return status.ok();
}

void ConfigScreen::EditConfiguration() {
  text_console::SetCurrentAttribute(0x07);
  // Must come before the form is copied in, or the form would be stashed in place of the browser's
  // screen.
  screen_services::StashScreen(true, scratch_);
  text_console::CopyScreenIn(screens::ConfigScreen().Cells());
  for (int position = 1; position <= kDestination; ++position) ShowConfigValue(position);
  cursor_ = {};
  DrawConfigMarkers();
  for (bool open = true; open;) {
    const uint8_t key = text_console::ReadKey();
    if (menu_cursor::Move(cursor_, key, 1, kAbortAndQuit)) {
      DrawConfigMarkers();
    } else if (key == key_codes::kEnter) {
      if (cursor_.current == kAbortAndQuit) {
        open = false;
      } else if (cursor_.current == kSaveAndQuit) {
        // A failed save keeps the form open under its message, to try again or abort.
        open = !SaveConfiguration();
      } else {
        EditConfigItem(cursor_.current);
        ShowConfigValue(cursor_.current);
      }
    } else if (key == key_codes::kEsc) {
      open = false;
    }
  }
  screen_services::StashScreen(false, scratch_);
}

}  // namespace config_screen
