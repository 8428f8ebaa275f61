/*
 * Fills the configuration record by asking for a destination in line mode, then saves it. The
 * titles and destination are stored before the save is tried, so a failed save costs only the file
 * and the run goes on with the record in memory.
 */
#include "shell/first_run.hpp"

#include <cctype>
#include <cstring>

#include "config/config_file.hpp"
#include "console/line_editor.hpp"
#include "console/pipe_writer.hpp"
#include "console/text_console.hpp"
#include "text/error.hpp"

namespace first_run {

void GenerateConfig(config_file::ConfigFile& file, const std::string& path) {
  config_record::ConfigRecord& config = file.Config();
  pipe_writer::WritePipe("|08-- |07configuration file does not exist, generating one..|CR");
  file.StoreDefaultTitles();
  pipe_writer::WritePipe("|08-- |07please enter destination directory for packaging of pack below|CR|08:: ");
  config.destination.Assign(line_editor::EditLine(text_console::CursorColumn(), text_console::CursorRow(), 0x07,
                                                  config_record::kDestinationMax, "", config_record::kDestinationMax));
  pipe_writer::WritePipe("|CR");
  // The destination is a prefix of the packaged files' paths; a full field has no room for the separator.
  const std::string destination = config.destination.Text();
  // The separator is added only where it is missing: "packs" becomes "packs/", "packs/" stays as
  // it is, and an empty answer becomes "/".
  if (destination.empty() || destination.back() != '/') config.destination.Assign(destination + "/");

  if (const error::Result<> s = file.SaveConfiguration(path); !s.ok()) {
    const error::Error saving{"could not save", "veldrix.cfg", error::HostErrno(s), error::DosCode(s)};
    pipe_writer::WritePipe("|08-- |07" + error::StatusLine(saving, ", used for this run only", std::string::npos) +
                           "|CR");
  }
}

}  // namespace first_run
