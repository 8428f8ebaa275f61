#pragma once
// The state of one run of the program, made by its start and handed down to the screens and services that
// work on it: the archive reader and writer, the view buffer, the scratch directory, the configuration record, the tag store, the catalogue
// listing, the pack run with its counts, and the screens that keep something between two of their openings.
#include <string>

#include "archive/archive.hpp"
#include "browser/browser.hpp"
#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "config_screen/config_screen.hpp"
#include "packager/packager_screen.hpp"
#include "packager/packaging_run.hpp"
#include "packager/zip_pack.hpp"
#include "platform/scratch_dir.hpp"
#include "xms/xms.hpp"

namespace session {

struct Session {
  // Archives are read through `archive_reader` and written through `zip_writer`, which must outlive the
  // session. With `honour_sauce` the viewer takes each picture's SAUCE record as --sauce says; with `preview`
  // the browser shows the picture under its bar beside the screen where the display has room.
  Session(archive_reader::Reader& archive_reader, zip_pack::Writer& zip_writer, bool honour_sauce = false,
          bool preview = true)
      : archives(archive_reader),
        zip(zip_writer),
        browser(catalogue, tags, archives, config, config_screen, packager, view, scratch, honour_sauce, preview) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  archive_reader::Reader& archives;
  zip_pack::Writer& zip;

  // Whether the viewer is on, and the block it holds once start-up has taken it.
  xms::ViewBuffer view;
  // Made by start-up; the program removes it when the run ends, and it goes with the session at the latest.
  platform::scratch_dir::ScratchDir scratch;
  config_file::ConfigFile config;
  tag_store::TagStore tags{archives};
  catalogue::Catalogue catalogue{tags, archives};
  packaging_run::PackagingRun run{config, tags, catalogue, archives, zip};
  packager::Packager packager{run, config, catalogue, scratch};
  config_screen::ConfigScreen config_screen{config, scratch};
  browser::Browser browser;
  // The directory the program started in (after a directory argument), as an absolute host path.
  std::string start_directory;
};

}  // namespace session
