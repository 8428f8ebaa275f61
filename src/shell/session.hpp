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
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace session {

struct Session {
  // Archives are read through `archive_reader` and written through `zip_writer`, which must outlive the
  // session. The viewer's options; their `play_at_once` is the start file's alone, never the browser's. With
  // `preview` the browser shows the picture under its bar beside the screen where the display has room.
  Session(archive_reader::Reader& archive_reader, zip_pack::Writer& zip_writer, viewer::Options viewing_options = {},
          bool preview = true)
      : archives(archive_reader),
        zip(zip_writer),
        viewing(viewing_options),
        browser(catalogue, tags, archives, config, config_screen, packager, view, scratch, viewing, preview),
        play_start_file(viewing_options.play_at_once) {
    viewing.play_at_once = false;
  }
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
  // How the viewer shows pictures: their SAUCE records, the playback's speed.
  viewer::Options viewing;
  browser::Browser browser;
  // The directory the program started in (after a directory argument, or the folder of a file), as an absolute
  // host path.
  std::string start_directory;
  // The picture the command line named, in the start directory, which the run only views.
  std::string start_file;
  // The start file, a picture, plays as it opens.
  bool play_start_file = false;
};

}  // namespace session
