#pragma once
// The browser: the program's main screen and only main loop. The catalogue of the current directory in a
// 13-row window with a bar, the information box of the entry under the bar, and the keys that move,
// enter directories, tag files, view, configure, package and quit.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "config_screen/config_screen.hpp"
#include "packager/packager_screen.hpp"
#include "platform/dos.hpp"
#include "platform/scratch_dir.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace browser {

inline constexpr catalogue::EntryNumber kWindowRows = 13;
inline constexpr size_t kNameColumns = 68;

// A list row's foreground by the entry's section; the screen's legend shows the same colours.
constexpr std::array<uint8_t, 10> SectionColours() { return {8, 1, 2, 3, 4, 5, 6, 7, 9, 10}; }

// The entry under the bar is `current` = `top` + `bar_row` - 1; `bar_row` is 1 to 13.
struct Window {
  catalogue::EntryNumber top = 1;
  catalogue::EntryNumber bar_row = 1;
  catalogue::EntryNumber current = 1;
};

// The stored browser screen; drawing and fading in are the caller's.
void ShowBrowserScreen();

// The browser over the catalogue and the tags of the run, opening the viewer on the run's view buffer, the
// configuration screen and the packager screen; the viewer keeps the browser's screen in the run's scratch
// directory. Archives are told and read through `archives`.
class Browser {
 public:
  Browser(catalogue::Catalogue& catalogue, tag_store::TagStore& tags, archive_reader::Reader& archives,
          const config_file::ConfigFile& config, config_screen::ConfigScreen& config_screen,
          packager::Packager& packager, const xms::ViewBuffer& view, platform::scratch_dir::ScratchDir& scratch,
          const viewer::Options& viewing, bool preview = true)
      : catalogue_(catalogue),
        tags_(tags),
        archives_(archives),
        config_(config),
        config_screen_(config_screen),
        packager_(packager),
        view_(view),
        scratch_(scratch),
        viewing_(viewing),
        preview_(preview) {}

  // Returns when the user presses Esc.
  void BrowserLoop();
  // The loop lists this archive of the current directory in its place, and returns at the ".." of its root.
  void ListOnlyArchive(std::string name) { only_archive_ = std::move(name); }

  // A note for the message line once the browser has shown its screen; it stays until the next key.
  void SetNote(std::string text) { note_ = std::move(text); }

  // The window's rows and the information box, from the catalogue.
  void DrawBrowser(const Window& window);

 private:
  // The list the window moves over: the catalogue's entries, or those a kept search holds.
  catalogue::EntryNumber Count() const;
  catalogue::EntryNumber EntryAt(catalogue::EntryNumber row) const;
  void Filter(std::string text);
  void ClearFilter(Window& window);
  void ShowFilterLine();
  void Search(Window& window);

  // The picture under the bar beside the screen, where the display has room for it; a large file's only once
  // the bar has rested on it (`rested`).
  void UpdatePreview(const Window& window, bool rested);
  void HidePreview();
  bool BarRests();

  void ShowMessage(std::string_view text);
  void ClearMessage();
  void RestoreMessageRow();
  void ShowTagSave(const error::Result<>& saved);
  void ClearTags(Window& window);
  void ShowSaucePanel(const Window& window);
  void MoveDown(Window& w) const;
  void MovePageDown(Window& w) const;
  void MoveToEnd(Window& w) const;
  void ShowListing(Window& window);
  bool ScanHere();
  bool LeftRemovedDirectory(Window& window);
  void EnterDirectory(Window& window, const std::string& name);
  void EnterArchive(Window& window, const std::string& name, std::string folder);
  void LeaveArchive(Window& window);
  void EnterFolder(Window& window, const std::string& name);
  void ViewMember(const Window& window, const std::string& name);
  void Enter(Window& window);
  void Tag(const Window& window, uint8_t digit);

  catalogue::Catalogue& catalogue_;
  tag_store::TagStore& tags_;
  archive_reader::Reader& archives_;
  const config_file::ConfigFile& config_;
  config_screen::ConfigScreen& config_screen_;
  packager::Packager& packager_;
  const xms::ViewBuffer& view_;
  platform::scratch_dir::ScratchDir& scratch_;
  const viewer::Options& viewing_;
  std::string only_archive_;
  bool left_only_archive_ = false;
  // Whether the picture under the bar is shown beside the screen (--no-preview turns it off).
  const bool preview_;
  // The tag store's path of the file the preview shows or waits for; empty for none.
  std::string previewed_;
  bool preview_waits_ = false;
  std::string note_;
  bool message_shown_ = false;
  // The search kept, and the catalogue's entries it holds; empty while none is.
  std::string filter_;
  std::vector<catalogue::EntryNumber> filtered_;
  // The directory listed, as the host named it when it was read: should it be removed from outside, the
  // browser goes up its path to the nearest directory still there.
  std::string listed_directory_;
  // The window over the directory an archive was entered from, for the way back out.
  Window window_outside_;
};

}  // namespace browser
