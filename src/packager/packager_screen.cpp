#include "packager/packager_screen.hpp"

#include <algorithm>
#include <string>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "console/key_codes.hpp"
#include "console/menu_cursor.hpp"
#include "console/pipe_writer.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "screens/packager_screen_image.hpp"
#include "text/text.hpp"

namespace packager {
namespace {

constexpr int kMarkColumn = 9;
constexpr int kTitleColumn = 26;
constexpr int kTotalColumn = 57;
constexpr int kFirstSectionRow = 5;
constexpr int kLineColumn = 13;
constexpr int kStatusRow = 16;
constexpr int kPackagingRow = 18;
constexpr int kBarColumn = 19;
constexpr int kBarRow = 19;
constexpr uint8_t kLineAttribute = 0x0F;
// The summary goes under the frame, as wide as its lowest box (columns 9 to 69), one row of blank left
// between them.
constexpr int kSummaryColumn = 9;
constexpr int kSummaryRow = 22;
constexpr size_t kSummaryCells = 61;
constexpr uint8_t kSummaryAttribute = 0x07;
// Tags the user cannot see from here are told under the summary.
constexpr int kElsewhereRow = 23;
constexpr uint8_t kFirstCells = 5;
constexpr uint8_t kCellsPerSection = 5;

std::array<uint64_t, 10> section_totals{};
uint8_t percent_cells = 0;
packaging_run::SectionMarks marks{};
bool aborted = false;
menu_cursor::Cursor cursor;

std::string Padded(std::string_view text) { return text::PadRight(text, packaging_run::kMessageMax); }

std::string Title(int section) { return config_file::Config().section_titles[size_t(section)].Text(); }

std::string SectionMessage(std::string_view what, int section) {
  return Padded(std::string(what) + std::to_string(section) + " (" + Title(section) + ")");
}

// The display shows what was just drawn (and takes keys, which wait for the final prompt).
void ShowNow() { text_console::KeyPressed(); }

// One whole key: an extended key's scan code is taken with it, so it is not left for the browser.
void WaitForKey() {
  if (text_console::ReadKey() == key_codes::kExtended) text_console::ReadKey();
}

void WaitAndClose(platform::scratch_dir::ScratchDir& scratch) {
  WaitForKey();
  screen_services::StashScreen(false, scratch);
}

// A refusal names files and titles as they are: every byte a glyph, no "|" read as a code.
void ShowRefusal(std::string_view refusal, platform::scratch_dir::ScratchDir& scratch) {
  text_console::SetCursor(kLineColumn, kPackagingRow);
  text_console::SetCurrentAttribute(kLineAttribute);
  for (const char byte : Padded(refusal)) text_console::WriteGlyph(static_cast<uint8_t>(byte));
  ShowStatusLine(Padded("nothing was packaged..press a key"));
  WaitAndClose(scratch);
}

// The status line asks; a yes goes on.
bool Asked(std::string_view question) {
  ShowStatusLine(Padded(question));
  if (!text_console::ReadYes()) return false;
  ShowStatusLine(Padded("selecting sections to package.."));
  return true;
}

// Nothing in the destination is replaced without a yes.
bool MayReplace(uint64_t replaced) {
  if (replaced == 0) return true;
  if (packaging_run::ArchiveDestination()) return Asked("the destination archive would be replaced: y/n");
  return Asked(text::IntToStr(static_cast<int64_t>(replaced)) + " files in the destination would be replaced: y/n");
}

// `text` cut to `cells` by taking its middle out, so both the start and the end of a path stay in sight.
std::string MiddleShortened(const std::string& text, size_t cells) {
  constexpr std::string_view kCut = "..";
  if (text.size() <= cells) return text;
  if (cells <= kCut.size()) return text.substr(0, cells);
  const size_t kept = cells - kCut.size();
  const size_t head = kept / 2;
  return text.substr(0, head) + std::string(kCut) + text.substr(text.size() - (kept - head));
}

// A line under the frame, as wide as its lowest box, every byte a glyph: it covers whatever the row held.
void ShowUnderFrame(const std::string& line) {
  text_console::SetCursor(kSummaryColumn, kSummaryRow);
  text_console::SetCurrentAttribute(kSummaryAttribute);
  for (const char byte : text::PadRight(line, kSummaryCells)) text_console::WriteGlyph(static_cast<uint8_t>(byte));
}

// The destination's bytes as glyphs, as the run names it.
std::string ShownDestination() { return text::ShownName(packaging_run::DestinationName()); }

// Where a run would write, while the sections are chosen: a pack may bring a configuration that sends it
// anywhere.
void ShowDestination() {
  constexpr std::string_view kInto = "into ";
  ShowUnderFrame(std::string(kInto) + MiddleShortened(ShownDestination(), kSummaryCells - kInto.size()));
}

std::string Counted(uint64_t count, std::string_view thing) {
  return text::IntToStr(static_cast<int64_t>(count)) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// What the run wrote and where; the counts stay whole, the destination gives up its middle when the row is
// too short.
void ShowSummary() {
  const packaging_run::Written written = packaging_run::WrittenSinceReset();
  const std::string counts =
      Counted(written.files, "file") + " and " + Counted(written.separators, "separator") + " into ";
  ShowUnderFrame(MiddleShortened(
      counts + MiddleShortened(ShownDestination(), kSummaryCells - std::min(counts.size(), kSummaryCells)),
      kSummaryCells));
}

void ShowTaggedElsewhere() {
  const uint64_t elsewhere = packaging_run::TaggedElsewhere();
  if (elsewhere == 0) return;
  text_console::SetCursor(kSummaryColumn, kElsewhereRow);
  text_console::SetCurrentAttribute(kSummaryAttribute);
  text_console::WriteText(text::IntToStr(static_cast<int64_t>(elsewhere)) + " tagged files lie outside this directory");
}

// The same lines and bar as a run into a directory, drawn as the archive's entries come to each section.
void PackageArchive() {
  int reached = 0;
  int packaging = 0;
  const auto reach = [&](int section) {
    while (reached < section) {
      ++reached;
      percent_cells = static_cast<uint8_t>(percent_cells + kCellsPerSection);
      DrawPercentBar();
      ShowNow();
      if (!marks[size_t(reached)]) continue;
      ShowPackagingLine(SectionMessage("creating seperator for section ", reached));
      ShowNow();
    }
  };
  packaging_run::WriteArchive(marks, [&](const packaging_run::Target& target, bool written) {
    reach(target.section);
    if (packaging == target.section || (target.separator && !written)) return;
    packaging = target.section;
    ShowPackagingLine(SectionMessage("packaging all files for section ", target.section));
    ShowNow();
  });
  reach(kSections);
}

void Package() {
  packaging_run::ResetWritten();
  percent_cells = kFirstCells;
  if (packaging_run::ArchiveDestination() &&
      std::any_of(marks.begin(), marks.end(), [](bool marked) { return marked; })) {
    PackageArchive();
    return;
  }
  for (int section = 1; section <= kSections; ++section) {
    percent_cells = static_cast<uint8_t>(percent_cells + kCellsPerSection);
    DrawPercentBar();
    ShowNow();
    if (!marks[size_t(section)]) continue;
    ShowPackagingLine(SectionMessage("creating seperator for section ", section));
    ShowNow();
    packaging_run::WriteSeparator(section);
    ShowPackagingLine(SectionMessage("packaging all files for section ", section));
    ShowNow();
    packaging_run::PackageSection(section);
  }
}

}  // namespace

void RunPackager(platform::scratch_dir::ScratchDir& scratch) {
  screen_services::StashScreen(true, scratch);
  CountSectionFiles();
  text_console::CopyScreenIn(screens::PackagerScreen().Cells());
  ShowStatusLine(Padded("selecting sections to package.."));
  DrawSectionRows();
  ShowDestination();
  ShowTaggedElsewhere();
  SelectSections();
  if (aborted) {
    screen_services::StashScreen(false, scratch);
    return;
  }
  // Held from before the archive it would replace is looked for until it is in place.
  packaging_run::ArchiveHold hold;
  if (std::any_of(marks.begin(), marks.end(), [](bool marked) { return marked; })) {
    if (const std::string refusal = packaging_run::CheckRun(marks); !refusal.empty()) {
      ShowRefusal(refusal, scratch);
      return;
    }
    packaging_run::RemoveLeftovers();
    if (const std::string busy = hold.Take(); !busy.empty()) {
      ShowRefusal(busy, scratch);
      return;
    }
    const packaging_run::DizCheck diz = packaging_run::CheckDiz(marks);
    if ((!diz.fault.empty() && !Asked(diz.fault)) || !MayReplace(packaging_run::CountReplaced(marks))) {
      screen_services::StashScreen(false, scratch);
      return;
    }
    if (!diz.present) ShowStatusLine(Padded("the pack has no FILE_ID.DIZ.."));
  }
  Package();
  hold.Release();
  const std::string complete = Padded("packaging complete..press a key");
  ShowPackagingLine(complete);
  ShowStatusLine(complete);
  ShowSummary();
  WaitAndClose(scratch);
}

void CountSectionFiles() {
  section_totals = catalogue::EntriesBySection();
  const catalogue::SectionCounts elsewhere = packaging_run::TaggedElsewhereBySection();
  for (size_t section = 1; section < section_totals.size(); ++section) section_totals[section] += elsewhere[section];
}

const std::array<uint64_t, 10>& SectionTotals() { return section_totals; }

void DrawSectionRows() {
  for (int section = 1; section <= kSections; ++section) {
    const int row = kFirstSectionRow + section - 1;
    text_console::SetCursor(kTitleColumn, row);
    pipe_writer::WritePipe("|15|B0" + Title(section), pipe_writer::Controls::kShown);
    text_console::SetCursor(kTotalColumn, row);
    pipe_writer::WritePipe("|15|B0" + text::IntToStr(static_cast<int64_t>(section_totals[size_t(section)])));
  }
}

void SelectSections() {
  marks = {};
  cursor = {};
  DrawSectionMarks();
  for (;;) {
    const uint8_t key = text_console::ReadKey();
    if (menu_cursor::Move(cursor, key, 1, kSections)) {
      DrawSectionMarks();
      continue;
    }
    switch (key) {
      case key_codes::kSpace:
        marks[size_t(cursor.current)] = !marks[size_t(cursor.current)];
        DrawSectionMarks();
        break;
      case key_codes::kEsc: aborted = true; return;
      case key_codes::kEnter: aborted = false; return;
      default: break;
    }
  }
}

const packaging_run::SectionMarks& SectionMarks() { return marks; }

bool Aborted() { return aborted; }

void DrawSectionMarks() {
  text_console::SetCursor(kMarkColumn, kFirstSectionRow + cursor.previous - 1);
  pipe_writer::WritePipe(marks[size_t(cursor.previous)] ? "|B0|07X" : "|B0|08x");
  text_console::SetCursor(kMarkColumn, kFirstSectionRow + cursor.current - 1);
  pipe_writer::WritePipe(marks[size_t(cursor.current)] ? "|B1|15X" : "|B1|08x");
}

void ShowStatusLine(std::string_view text) {
  text_console::SetCursor(kLineColumn, kStatusRow);
  pipe_writer::WritePipe("|15|B0" + std::string(text), pipe_writer::Controls::kShown);
}

void ShowPackagingLine(std::string_view text) {
  text_console::SetCursor(kLineColumn, kPackagingRow);
  pipe_writer::WritePipe("|15|B0" + std::string(text), pipe_writer::Controls::kShown);
}

void DrawPercentBar() {
  text_console::SetCursor(kBarColumn, kBarRow);
  std::string cells;
  for (uint8_t i = 0; i < percent_cells; ++i) cells += "|B3 ";
  pipe_writer::WritePipe(cells);
}

uint8_t PercentCells() { return percent_cells; }

}  // namespace packager
