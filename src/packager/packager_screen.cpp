#include "packager/packager_screen.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "console/key_codes.hpp"
#include "console/line_editor.hpp"
#include "console/menu_cursor.hpp"
#include "console/pipe_writer.hpp"
#include "console/sauce_file.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "pack_check/diz.hpp"
#include "pack_check/pack_check.hpp"
#include "sauce_editor/sauce_editor.hpp"
#include "screens/packager_screen_image.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace packager {
namespace {

constexpr int kMarkColumn = 9;
// F2's scan code, and so the plain "<", as in the browser.
constexpr uint8_t kEditSauce = 60;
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
// F9's scan code, and so the plain "C": the marked sections checked before the run.
constexpr uint8_t kCheck = 67;

// The check's screen: its findings in a frame over the packager's, as the browser's SAUCE panel lies over
// the browser, a row each, the file's name first; its question under the frame, its keys on the last row.
constexpr int kPanelColumn = 3;
constexpr int kPanelRow = 2;
constexpr size_t kPanelInner = 74;  // the frame's two columns aside
constexpr int kPanelLastRow = 22;
constexpr int kPanelRows = kPanelLastRow - kPanelRow - 1;
constexpr size_t kFindingNameCells = kPanelInner - kFindingCells - 3;
constexpr int kQuestionRow = 23;
constexpr int kNoticeRow = 24;
constexpr int kKeysRow = 25;
constexpr uint8_t kFrameAttribute = 0x08;
constexpr uint8_t kWordsAttribute = 0x07;
constexpr uint8_t kNameAttribute = 0x0F;
constexpr uint8_t kKeysAttribute = 0x70;
constexpr std::string_view kFindingKeys = " [up/down] scroll the findings      [y] go on      [any other key] return";
// The DIZ's editor: its lines in a frame over the check's screen, one cell past the longest line for the
// cursor.
constexpr int kDizColumn = 16;
constexpr int kDizRow = 6;
constexpr size_t kDizInner = pack_check::kDizColumns + 1;
constexpr int kDizNoteRow = kDizRow + int(pack_check::kDizLines) + 2;
constexpr std::string_view kDizKeys = " [up/down] line   [enter] next line   [f10] write FILE_ID.DIZ   [esc] abandon";

// The padding overwrites what a longer message left on the same row.
std::string Padded(std::string_view text) { return text::PadRight(text, packaging_run::kMessageMax); }

std::string SectionDigit(int section) { return std::string(1, static_cast<char>('0' + section)); }

// A name as the packager's lines show it, cut to `cells`.
std::string Shown(std::string_view name, size_t cells) { return text::ShownName(name).substr(0, cells); }

// The name cut so that the whole line fits.
std::string Tagged(std::string_view start, const std::string& name, std::string_view rest) {
  return std::string(start) + Shown(name, packaging_run::kMessageMax - start.size() - rest.size()) + std::string(rest);
}

std::string OfSource(const packaging_run::Refusal& refusal, std::string_view rest) {
  return Tagged(refusal.member ? "tagged member " : "tagged file ", refusal.name, rest);
}

// The display shows what was just drawn (and takes keys, which wait for the final prompt).
void ShowNow() { text_console::KeyPressed(); }

// One whole key: an extended key's scan code is taken with it, so it is not left for the browser.
void WaitForKey() {
  if (text_console::ReadKey() == key_codes::kExtended) text_console::ReadKey();
}

// The status line asks; a yes goes on.
bool Asked(std::string_view question) {
  // On a no the question stays on the line, since the caller closes the screen at once.
  ShowStatusLine(Padded(question));
  if (!text_console::ReadYes()) return false;
  ShowStatusLine(Padded("selecting sections to package.."));
  return true;
}

// `text` cut to `cells` by taking its middle out, so both the start and the end of a path stay in sight.
std::string MiddleShortened(const std::string& text, size_t cells) {
  constexpr std::string_view kCut = "..";
  if (text.size() <= cells) return text;
  // With no room for more than the two dots, the plain start of the text says more than the dots
  // would.
  if (cells <= kCut.size()) return text.substr(0, cells);
  const size_t kept = cells - kCut.size();
  // An odd cell goes to the tail: "abcdefghij" in 7 cells keeps 5 characters, 2 in front and 3
  // behind, giving "ab..hij".
  const size_t head = kept / 2;
  return text.substr(0, head) + std::string(kCut) + text.substr(text.size() - (kept - head));
}

// A line under the frame, as wide as its lowest box, every byte a glyph: it covers whatever the row held.
void ShowUnderFrame(const std::string& line) {
  text_console::SetCursor(kSummaryColumn, kSummaryRow);
  text_console::SetCurrentAttribute(kSummaryAttribute);
  for (const char byte : text::PadRight(line, kSummaryCells)) text_console::WriteGlyph(static_cast<uint8_t>(byte));
}

std::string Counted(uint64_t count, std::string_view thing) {
  return text::IntToStr(static_cast<int64_t>(count)) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// Straight into the cells, every byte a glyph, padded or cut to `cells`.
void PutCells(int column, int row, std::string_view bytes, size_t cells, uint8_t attribute) {
  line_editor::DrawField(column, row, attribute, text::PadRight(bytes.substr(0, cells), cells));
}

void ShowKeys(std::string_view keys) { PutCells(1, kKeysRow, keys, platform::kScreenColumns, kKeysAttribute); }

// A frame's top row with its title, or its bottom row with its note, `inner` cells between the corners.
std::string Edge(char left, char right, std::string_view words, size_t inner) {
  std::string edge = words.empty() ? std::string() : " " + std::string(words) + " ";
  edge.resize(inner, '\xC4');
  return left + edge + right;
}

std::string FindingsTitle(const std::vector<pack_check::Finding>& findings) {
  const auto notes = static_cast<uint64_t>(
      std::count_if(findings.begin(), findings.end(), [](const auto& f) { return pack_check::IsNote(f.rule); }));
  return "pack check: " + Counted(findings.size() - notes, "error") + ", " + Counted(notes, "note");
}

// The findings from the `top`th on, as many as the frame holds.
void DrawFindings(const std::vector<pack_check::Finding>& findings, size_t top) {
  PutCells(kPanelColumn, kPanelRow, Edge('\xDA', '\xBF', FindingsTitle(findings), kPanelInner), kPanelInner + 2,
           kFrameAttribute);
  for (int i = 0; i < kPanelRows; ++i) {
    const int row = kPanelRow + 1 + i;
    PutCells(kPanelColumn, row, "\xB3", 1, kFrameAttribute);
    PutCells(kPanelColumn + 1, row, "", kPanelInner, kWordsAttribute);
    PutCells(kPanelColumn + int(kPanelInner) + 1, row, "\xB3", 1, kFrameAttribute);
    const size_t n = top + size_t(i);
    if (findings.empty() && i == 0) PutCells(kPanelColumn + 2, row, "nothing found", kFindingCells, kWordsAttribute);
    if (n >= findings.size()) continue;
    PutCells(kPanelColumn + 2, row, Shown(findings[n].file, kFindingNameCells), kFindingNameCells, kNameAttribute);
    PutCells(kPanelColumn + 3 + int(kFindingNameCells), row, FindingText(findings[n]), kFindingCells, kWordsAttribute);
  }
  const std::string place = findings.size() > size_t(kPanelRows)
                                ? std::to_string(top + 1) + "-" +
                                      std::to_string(std::min(findings.size(), top + kPanelRows)) + " of " +
                                      std::to_string(findings.size())
                                : std::string();
  PutCells(kPanelColumn, kPanelLastRow, Edge('\xC0', '\xD9', place, kPanelInner), kPanelInner + 2, kFrameAttribute);
}

// The question under the findings, which the keys of the last row answer; the arrows and the page keys move
// through a list longer than the frame meanwhile. Whether it was a yes.
bool AskOverFindings(const std::vector<pack_check::Finding>& findings, size_t& top, std::string_view question) {
  PutCells(kPanelColumn + 1, kQuestionRow, question, kPanelInner, kNameAttribute);
  ShowKeys(kFindingKeys);
  const size_t last_top = findings.size() > size_t(kPanelRows) ? findings.size() - kPanelRows : 0;
  for (;;) {
    DrawFindings(findings, top);
    const uint8_t key = text_console::ReadKey();
    if (key != key_codes::kExtended) return key == 'y' || key == 'Y';
    switch (text_console::ReadKey()) {
      case key_codes::kUp: top = top > 0 ? top - 1 : 0; break;
      case key_codes::kDown: top = std::min(top + 1, last_top); break;
      case key_codes::kPageUp: top = top > size_t(kPanelRows) ? top - kPanelRows : 0; break;
      case key_codes::kPageDown: top = std::min(top + kPanelRows, last_top); break;
      case key_codes::kHome: top = 0; break;
      case key_codes::kEnd: top = last_top; break;
      default: return false;
    }
  }
}

// Today as CCYY-MM-DD, the date a new DIZ starts with.
std::string Today() {
  const std::string date = sauce_file::Today();
  return date.substr(0, 4) + '-' + date.substr(4, 2) + '-' + date.substr(6, 2);
}

}  // namespace

std::string FindingText(const pack_check::Finding& f) {
  using pack_check::Rule;
  const auto number = [](uint64_t n) { return std::to_string(n); };
  switch (f.rule) {
    case Rule::kUnreadable: return "cannot be read";
    case Rule::kEmpty: return "empty file";
    case Rule::kNoSauce: return "no SAUCE record";
    case Rule::kFileSize: return "FileSize " + number(f.value) + ", data " + number(f.limit) + " bytes";
    case Rule::kTooWide: return "ANSI wider than " + number(f.limit) + " columns";
    case Rule::kPartialRow: return "BIN not in whole rows of " + number(f.limit) + " columns";
    case Rule::kDoesNotLoad: return "does not load as a picture";
    case Rule::kCutShort: return "the viewer would cut it at " + number(f.limit) + " rows";
    case Rule::kSameBytes: {
      constexpr std::string_view kSame = "the same bytes as ";
      return std::string(kSame) + Shown(f.other, kFindingCells - kSame.size());
    }
    case Rule::kCaseClash: {
      constexpr std::string_view kClash = "clashes in case with ";
      return std::string(kClash) + Shown(f.other, kFindingCells - kClash.size());
    }
    case Rule::kNot83: return "note: the name is not 8.3";
    case Rule::kControlByte: return "a control byte in the name";
    case Rule::kNoDiz: return "the pack has no FILE_ID.DIZ";
    case Rule::kDizPastLines: return "line " + number(f.value) + " is past " + number(pack_check::kDizLines) + " lines";
    case Rule::kDizNotPlainText: return "line " + number(f.value) + " is not plain text";
    case Rule::kDizOverColumns:
      return "line " + number(f.value) + " is over " + number(pack_check::kDizColumns) + " columns";
    case Rule::kOutside: return "tagged from outside the start directory";
  }
  return {};
}

std::string Packager::Title(int section) const { return config_.Config().section_titles[size_t(section)].Text(); }

std::string Packager::SectionMessage(std::string_view what, int section) const {
  return Padded(std::string(what) + std::to_string(section) + " (" + Title(section) + ")");
}

// Nothing in the destination is replaced without a yes.
bool Packager::MayReplace(uint64_t replaced) const {
  if (replaced == 0) return true;
  if (run_.ArchiveDestination()) return Asked("the destination archive would be replaced: y/n");
  return Asked(text::IntToStr(static_cast<int64_t>(replaced)) + " files in the destination would be replaced: y/n");
}

// The destination's bytes as glyphs, as the run names it.
std::string Packager::ShownDestination() const { return text::ShownName(run_.DestinationName()); }

// Where a run would write, while the sections are chosen: a pack may bring a configuration that sends it
// anywhere.
void Packager::ShowDestination() const {
  constexpr std::string_view kInto = "into ";
  ShowUnderFrame(std::string(kInto) + MiddleShortened(ShownDestination(), kSummaryCells - kInto.size()));
}

// What the run wrote and where; the counts stay whole, the destination gives up its middle when the row is
// too short.
void Packager::ShowSummary() const {
  const packaging_run::Written written = run_.WrittenSinceReset();
  const std::string counts =
      Counted(written.files, "file") + " and " + Counted(written.separators, "separator") + " into ";
  ShowUnderFrame(MiddleShortened(
      counts + MiddleShortened(ShownDestination(), kSummaryCells - std::min(counts.size(), kSummaryCells)),
      kSummaryCells));
}

void Packager::ShowTaggedElsewhere() const {
  const uint64_t elsewhere = run_.TaggedElsewhere();
  if (elsewhere == 0) return;
  text_console::SetCursor(kSummaryColumn, kElsewhereRow);
  text_console::SetCurrentAttribute(kSummaryAttribute);
  text_console::WriteText(text::IntToStr(static_cast<int64_t>(elsewhere)) + " tagged files lie outside this directory");
}

// The same lines and bar as a run into a directory, drawn as the archive's entries come to each section.
void Packager::PackageArchive() {
  int reached = 0;
  int packaging = 0;
  const auto reach = [&](int section) {
    while (reached < section) {
      ++reached;
      percent_cells_ = static_cast<uint8_t>(percent_cells_ + kCellsPerSection);
      DrawPercentBar();
      ShowNow();
      if (!marks_[size_t(reached)]) continue;
      ShowPackagingLine(SectionMessage("creating seperator for section ", reached));
      ShowNow();
    }
  };
  run_.WriteArchive(marks_, [&](const packaging_run::Target& target, bool written) {
    reach(target.section);
    if (packaging == target.section || (target.separator && !written)) return;
    packaging = target.section;
    ShowPackagingLine(SectionMessage("packaging all files for section ", target.section));
    ShowNow();
  });
  reach(kSections);
}

void Packager::Package() {
  run_.ResetWritten();
  percent_cells_ = kFirstCells;
  if (run_.ArchiveDestination() && std::any_of(marks_.begin(), marks_.end(), [](bool marked) { return marked; })) {
    PackageArchive();
    return;
  }
  for (int section = 1; section <= kSections; ++section) {
    percent_cells_ = static_cast<uint8_t>(percent_cells_ + kCellsPerSection);
    DrawPercentBar();
    ShowNow();
    if (!marks_[size_t(section)]) continue;
    ShowPackagingLine(SectionMessage("creating seperator for section ", section));
    ShowNow();
    run_.WriteSeparator(section);
    ShowPackagingLine(SectionMessage("packaging all files for section ", section));
    ShowNow();
    run_.PackageSection(section);
  }
}

void Packager::WaitAndClose() const {
  WaitForKey();
  screen_services::StashScreen(false, scratch_);
}

std::string RefusalText(const packaging_run::Refusal& refusal) {
  using packaging_run::Fault;
  const std::string title = "title of section " + SectionDigit(refusal.section);
  switch (refusal.fault) {
    case Fault::kNone: return {};
    case Fault::kNoDestination: return "no destination directory is set..";
    case Fault::kNoTitle: return "section " + SectionDigit(refusal.section) + " has no title..";
    case Fault::kTitleNotAName: return title + " is not a file name..";
    case Fault::kTitleHidden: return title + " would name a hidden file..";
    case Fault::kTitleIsAFileName: return title + " (" + refusal.name + ") is a file name too..";
    case Fault::kNotAName: return Tagged("member name \"", refusal.name, "\" is not a file name..");
    case Fault::kControlByte: return Tagged("a name holds a control byte: ", refusal.name, "..");
    case Fault::kSameName: return "same name: " + Shown(refusal.name, 19) + " and " + Shown(refusal.other, 17) + "..";
    case Fault::kDifferOnlyInCase: return "file names differ only in case: " + Shown(refusal.name, 20) + "..";
    case Fault::kMissing: return OfSource(refusal, " is missing..");
    case Fault::kUnreadable: return OfSource(refusal, " cannot be read..");
    case Fault::kSymbolicLink: return OfSource(refusal, " is a symbolic link..");
    case Fault::kDevice: return OfSource(refusal, " is a device..");
    case Fault::kFifo: return OfSource(refusal, " is a FIFO..");
    case Fault::kSocket: return OfSource(refusal, " is a socket..");
    case Fault::kEncrypted: return OfSource(refusal, " is encrypted..");
    case Fault::kTooLarge: return OfSource(refusal, " is too large..");
    case Fault::kLinksOutside: return OfSource(refusal, " links outside the start dir..");
    case Fault::kFolderMissing: return "the archive's folder does not exist..";
    case Fault::kCannotMakeDestination: return "could not create the destination directory..";
    case Fault::kFolderNotADirectory: return "the archive's folder is not a directory..";
    case Fault::kNotADirectory: return "the destination is not a directory..";
    case Fault::kUnreachable: return "the destination directory cannot be reached..";
    case Fault::kRoot: return "the destination is the root directory..";
    case Fault::kCurrent: return "the destination is the current directory..";
    case Fault::kHoldsTagged: return "the destination holds tagged files..";
    case Fault::kFolderNotWritable: return "the archive's folder is not writable..";
    case Fault::kNotWritable: return "the destination directory is not writable..";
    case Fault::kArchiveIsADirectory: return "the destination archive is a directory..";
    case Fault::kBackslash: return Tagged("a name holds a backslash: ", refusal.name, "..");
    case Fault::kNameTooLong: return Tagged("file name too long: ", refusal.name, "..");
    case Fault::kNameRefused: return Tagged("name the destination refuses: ", refusal.name, "..");
    case Fault::kDirectoryNamed: return "destination has a directory named " + Shown(refusal.name, 18) + "..";
    case Fault::kAnotherRun: return "another run is writing the destination archive..";
    case Fault::kNoModule: return Shown(refusal.name, packaging_run::kMessageMax - 2) + "..";
  }
  return {};
}

std::string DizQuestion(std::string_view name, const packaging_run::DizFault& fault) {
  const std::string line = std::string(name) + " line " + std::to_string(fault.line);
  constexpr std::string_view kQuestion = ": go on? y/n";
  switch (fault.broken) {
    case packaging_run::DizBreak::kNone: return {};
    case packaging_run::DizBreak::kPastLines:
      return line + " is past " + std::to_string(packaging_run::kDizLines) + " lines" + std::string(kQuestion);
    case packaging_run::DizBreak::kNotPlainText: return line + " is not plain text" + std::string(kQuestion);
    case packaging_run::DizBreak::kOverColumns:
      return line + " is over " + std::to_string(packaging_run::kDizColumns) + " columns" + std::string(kQuestion);
  }
  return {};
}

// A refusal names files and titles as they are: every byte a glyph, no "|" read as a code.
void Packager::ShowRefusal(std::string_view refusal) const {
  text_console::SetCursor(kLineColumn, kPackagingRow);
  text_console::SetCurrentAttribute(kLineAttribute);
  for (const char byte : Padded(refusal)) text_console::WriteGlyph(static_cast<uint8_t>(byte));
  ShowStatusLine(Padded("nothing was packaged..press a key"));
  WaitAndClose();
}

void Packager::RunPackager() {
  screen_services::StashScreen(true, scratch_);
  CountSectionFiles();
  text_console::CopyScreenIn(screens::PackagerScreen().Cells());
  ShowStatusLine(Padded("selecting sections to package.."));
  DrawSectionRows();
  ShowDestination();
  ShowTaggedElsewhere();
  relisted_ = false;
  SelectSections();
  if (aborted_ || (check_ && !CheckedGoOn())) {
    screen_services::StashScreen(false, scratch_);
    return;
  }
  // Held from before the archive it would replace is looked for until it is in place.
  packaging_run::ArchiveHold hold;
  if (std::any_of(marks_.begin(), marks_.end(), [](bool marked) { return marked; })) {
    if (const packaging_run::Refusal refusal = run_.CheckRun(marks_)) {
      ShowRefusal(RefusalText(refusal));
      return;
    }
    run_.RemoveLeftovers();
    if (const packaging_run::Refusal busy = hold.Take(run_)) {
      ShowRefusal(RefusalText(busy));
      return;
    }
    const packaging_run::DizCheck diz = run_.CheckDiz(marks_);
    if ((diz.fault && !Asked(DizQuestion(diz.name, diz.fault))) || !MayReplace(run_.CountReplaced(marks_))) {
      screen_services::StashScreen(false, scratch_);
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
  WaitAndClose();
}

// The findings over the packager's screen, and the question; a pack without a FILE_ID.DIZ is asked first
// whether to make one. The packager's screen comes back with the answer.
bool Packager::CheckedGoOn() {
  std::array<uint8_t, platform::kScreenBytes> under{};
  const auto screen = text_console::Screen();
  std::copy(screen.begin(), screen.end(), under.begin());
  std::vector<pack_check::Finding> findings = pack_check::Check(run_.CheckSubjects(marks_), run_.Archives());
  size_t top = 0;
  const int first_marked = int(std::find(marks_.begin() + 1, marks_.end(), true) - marks_.begin());
  const auto no_diz = [&] {
    return std::any_of(findings.begin(), findings.end(),
                       [](const auto& f) { return f.rule == pack_check::Rule::kNoDiz; });
  };
  if (no_diz() && AskOverFindings(findings, top, "the pack has no FILE_ID.DIZ: make one? y/n") &&
      MakeDiz(first_marked)) {
    findings = pack_check::Check(run_.CheckSubjects(marks_), run_.Archives());
    top = 0;
    PutCells(
        kPanelColumn + 1, kNoticeRow,
        "FILE_ID.DIZ is written into the start directory, tagged into section " + SectionDigit(first_marked) + "..",
        kPanelInner, kWordsAttribute);
  }
  const bool go_on = AskOverFindings(findings, top, "go on: y/n");
  std::copy(under.begin(), under.end(), screen.begin());
  if (relisted_) {
    CountSectionFiles();
    DrawSectionRows();
  }
  return go_on;
}

// The DIZ's editor over the check's screen, from a draft of the pack; F10 writes it into the start directory
// and tags it into `section`, Esc leaves nothing written. Whether it was written.
bool Packager::MakeDiz(int section) {
  std::array<uint8_t, platform::kScreenBytes> under{};
  const auto screen = text_console::Screen();
  std::copy(screen.begin(), screen.end(), under.begin());
  const std::vector<pack_check::Subject> files = run_.CheckSubjects(marks_);
  std::vector<std::string> lines =
      pack_check::DraftLines(pack_check::DraftOf(files, run_.Archives(), run_.StartDirectoryName(), Today()));
  lines.resize(pack_check::kDizLines);
  const int last_row = kDizRow + int(pack_check::kDizLines) + 1;
  PutCells(kDizColumn, kDizRow, Edge('\xDA', '\xBF', pack_check::kDizName, kDizInner), kDizInner + 2, kFrameAttribute);
  for (int row = kDizRow + 1; row < last_row; ++row) {
    PutCells(kDizColumn, row, "\xB3", 1, kFrameAttribute);
    PutCells(kDizColumn + int(kDizInner) + 1, row, "\xB3", 1, kFrameAttribute);
  }
  PutCells(kDizColumn, last_row, Edge('\xC0', '\xD9', "", kDizInner), kDizInner + 2, kFrameAttribute);
  PutCells(kDizColumn, kDizNoteRow, "into the start directory, tagged into section " + SectionDigit(section),
           kDizInner + 2, kWordsAttribute);
  PutCells(kPanelColumn + 1, kQuestionRow, "", kPanelInner, kNameAttribute);
  ShowKeys(kDizKeys);
  constexpr std::array<uint8_t, 3> kEnds = {key_codes::kUp, key_codes::kDown, key_codes::kF10};
  bool write = false;
  for (size_t line = 0;;) {
    for (size_t i = 0; i < lines.size(); ++i) {
      PutCells(kDizColumn + 1, kDizRow + 1 + int(i), lines[i], kDizInner, kNameAttribute);
    }
    const line_editor::Ending ending =
        line_editor::EditField(kDizColumn + 1, kDizRow + 1 + int(line), kNameAttribute, pack_check::kDizColumns,
                               lines[line], kEnds, pack_check::kDizColumns);
    if (ending.key == key_codes::kEsc) break;
    lines[line] = ending.text;
    if (ending.key == key_codes::kF10) {
      write = true;
      break;
    }
    if (ending.key == key_codes::kUp) {
      line = line > 0 ? line - 1 : 0;
    } else {
      line = std::min(line + 1, lines.size() - 1);
    }
  }
  if (write) {
    const error::Result<> written = pack_check::WriteDiz(run_.HostPath(std::string(pack_check::kDizName)), lines);
    if (!written.ok()) {
      // One of that name, not tagged, is the user's to tag or to remove: it is never written over.
      const std::string why =
          error::HostErrno(written) == EEXIST
              ? std::string("FILE_ID.DIZ is there, untagged")
              : error::StatusLine({"could not create", std::string(pack_check::kDizName), error::HostErrno(written)},
                                  "", kDizInner + 2);
      PutCells(kDizColumn, kDizNoteRow, why, kDizInner + 2, kWordsAttribute);
      ShowKeys(" press a key");
      WaitForKey();
      write = false;
    } else {
      run_.TagMadeFile(std::string(pack_check::kDizName), section);
      relisted_ = true;
    }
  }
  std::copy(under.begin(), under.end(), screen.begin());
  return write;
}

void Packager::CountSectionFiles() {
  section_totals_ = catalogue_.EntriesBySection();
  const catalogue::SectionCounts elsewhere = run_.TaggedElsewhereBySection();
  for (size_t section = 1; section < section_totals_.size(); ++section) section_totals_[section] += elsewhere[section];
}

void Packager::DrawSectionRows() const {
  for (int section = 1; section <= kSections; ++section) {
    const int row = kFirstSectionRow + section - 1;
    text_console::SetCursor(kTitleColumn, row);
    pipe_writer::WritePipe("|15|B0" + Title(section), pipe_writer::Controls::kShown);
    text_console::SetCursor(kTotalColumn, row);
    pipe_writer::WritePipe("|15|B0" + text::IntToStr(static_cast<int64_t>(section_totals_[size_t(section)])));
  }
}

void Packager::SelectSections() {
  marks_ = {};
  cursor_ = {};
  DrawSectionMarks();
  for (;;) {
    const uint8_t key = text_console::ReadKey();
    if (menu_cursor::Move(cursor_, key, 1, kSections)) {
      DrawSectionMarks();
      continue;
    }
    switch (key) {
      case key_codes::kSpace:
        marks_[size_t(cursor_.current)] = !marks_[size_t(cursor_.current)];
        DrawSectionMarks();
        break;
      case kEditSauce: EditSectionSauce(); break;
      case key_codes::kEsc: aborted_ = true; return;
      case key_codes::kEnter:
        aborted_ = false;
        check_ = false;
        return;
      case kCheck:
        if (std::none_of(marks_.begin(), marks_.end(), [](bool marked) { return marked; })) {
          ShowStatusLine(Padded("mark the sections to check first.."));
          break;
        }
        aborted_ = false;
        check_ = true;
        return;
      default: break;
    }
  }
}

void Packager::EditSectionSauce() {
  const std::vector<std::string> paths = run_.HostPathsOf(cursor_.current);
  if (paths.empty()) return;
  const std::string what = "section " + text::IntToStr(cursor_.current) + ": " +
                           text::IntToStr(static_cast<int64_t>(paths.size())) +
                           (paths.size() == 1 ? " tagged file" : " tagged files");
  if (sauce_editor::EditFiles(paths, what, run_.Archives()).written) sauce_written_ = true;
}

void Packager::DrawSectionMarks() const {
  text_console::SetCursor(kMarkColumn, kFirstSectionRow + cursor_.previous - 1);
  pipe_writer::WritePipe(marks_[size_t(cursor_.previous)] ? "|B0|07X" : "|B0|08x");
  text_console::SetCursor(kMarkColumn, kFirstSectionRow + cursor_.current - 1);
  pipe_writer::WritePipe(marks_[size_t(cursor_.current)] ? "|B1|15X" : "|B1|08x");
}

void ShowStatusLine(std::string_view text) {
  text_console::SetCursor(kLineColumn, kStatusRow);
  pipe_writer::WritePipe("|15|B0" + std::string(text), pipe_writer::Controls::kShown);
}

void ShowPackagingLine(std::string_view text) {
  text_console::SetCursor(kLineColumn, kPackagingRow);
  pipe_writer::WritePipe("|15|B0" + std::string(text), pipe_writer::Controls::kShown);
}

void Packager::DrawPercentBar() const {
  text_console::SetCursor(kBarColumn, kBarRow);
  std::string cells;
  for (uint8_t i = 0; i < percent_cells_; ++i) cells += "|B3 ";
  pipe_writer::WritePipe(cells);
}

}  // namespace packager
