#pragma once
// The packager screen, opened by the browser's F10: sections 1 to 9 with their titles and the number of
// files tagged into each, marked with Space; Enter packages the marked sections in order, with a status
// line, a packaging line and a percent bar, and waits for a key.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "console/menu_cursor.hpp"
#include "pack_check/pack_check.hpp"
#include "packager/packaging_run.hpp"
#include "platform/scratch_dir.hpp"

namespace packager {

inline constexpr int kSections = 9;

// `text` as given (already padded to the line's 54 cells), white on black, through pipe codes, with its
// control bytes shown as glyphs.
void ShowStatusLine(std::string_view text);
void ShowPackagingLine(std::string_view text);

// What keeps a run from starting, as the packaging line says it: at most kMessageMax cells, a name in it
// cut to fit.
std::string RefusalText(const packaging_run::Refusal& refusal);
// The status line's question for a FILE_ID.DIZ, `name` as it is tagged, that breaks a limit; empty for one
// that keeps them.
std::string DizQuestion(std::string_view name, const packaging_run::DizFault& fault);

// A finding of the pack check as a row of the check's screen says it after the file's name: at most
// kFindingCells cells, a name in it cut to fit.
inline constexpr size_t kFindingCells = 47;
std::string FindingText(const pack_check::Finding& finding);

// The screen over the run it starts, the configuration's titles and the catalogue's counts; the browser's
// screen under it is kept in the run's scratch directory.
class Packager {
 public:
  Packager(packaging_run::PackagingRun& run, const config_file::ConfigFile& config,
           const catalogue::Catalogue& catalogue, platform::scratch_dir::ScratchDir& scratch)
      : run_(run), config_(config), catalogue_(catalogue), scratch_(scratch) {}

  // The modal screen. Returns with the browser's screen restored as it was; the tags are never changed but
  // for a FILE_ID.DIZ the check made.
  // When the marked sections would replace files already in the destination, the status line asks first,
  // and anything but "y" or "Y" returns at once with nothing written. While the sections are chosen the row
  // under the frame says where a run would write; a finished run says there how many files and separators
  // it wrote, and where. F9 in place of Enter checks the marked sections' files first: a screen of findings
  // (where the pack has no FILE_ID.DIZ, one may be made there), then "go on: y/n".
  void RunPackager();
  // Whether the last opening listed the browser's directory again (it made a file there).
  bool Relisted() const { return relisted_; }

  // The number of files tagged into each section 1 to 9, from every directory; at 0 the current directory's
  // untagged files and directories.
  void CountSectionFiles();
  const std::array<uint64_t, 10>& SectionTotals() const { return section_totals_; }

  // The nine titles and totals, white on black, into the stored screen's blank fields. A title's "|" starts
  // a colour code, as on every line written with pipe codes; its control bytes are shown as glyphs.
  void DrawSectionRows() const;

  // The marking loop: Up and Down move the bar over sections 1 to 9 without wrapping, Space marks or
  // unmarks, F2 edits the author, group and date of the SAUCE records of the section's files, Enter or Esc
  // leaves, and F9 too once a section is marked. Every mark starts cleared.
  void SelectSections();
  const packaging_run::SectionMarks& SectionMarks() const { return marks_; }
  bool Aborted() const { return aborted_; }   // the loop was left with Esc
  bool CheckFirst() const { return check_; }  // the loop was left with F9

  // Whether a SAUCE record was written since the last call: the catalogue's titles are to be read again.
  bool TakeSauceWritten() { return std::exchange(sauce_written_, false); }

  // The mark cells of the row the bar left and the row it is on.
  void DrawSectionMarks() const;

  // PercentCells() cells of the bar filled, from its left end.
  void DrawPercentBar() const;
  uint8_t PercentCells() const { return percent_cells_; }

 private:
  std::string Title(int section) const;
  std::string SectionMessage(std::string_view what, int section) const;
  bool MayReplace(uint64_t replaced) const;
  std::string ShownDestination() const;
  void ShowDestination() const;
  void ShowSummary() const;
  void ShowTaggedElsewhere() const;
  void WaitAndClose() const;
  void ShowRefusal(std::string_view refusal) const;
  void PackageArchive();
  void EditSectionSauce();
  void Package();
  bool CheckedGoOn();
  bool MakeDiz(int section);

  packaging_run::PackagingRun& run_;
  const config_file::ConfigFile& config_;
  const catalogue::Catalogue& catalogue_;
  platform::scratch_dir::ScratchDir& scratch_;
  std::array<uint64_t, 10> section_totals_{};
  uint8_t percent_cells_ = 0;
  packaging_run::SectionMarks marks_{};
  bool aborted_ = false;
  bool check_ = false;
  bool relisted_ = false;
  bool sauce_written_ = false;
  menu_cursor::Cursor cursor_;
};

}  // namespace packager
