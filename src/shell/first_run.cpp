#include "shell/first_run.hpp"

#include <cctype>
#include <cstring>

#include "config/config_file.hpp"
#include "console/line_editor.hpp"
#include "console/pipe_writer.hpp"
#include "console/text_console.hpp"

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
  if (destination.empty() || destination.back() != '/') config.destination.Assign(destination + "/");

  if (const platform::dos::Status s = file.SaveConfiguration(path); !s.ok()) {
    std::string reason = std::strerror(s.host_errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    pipe_writer::WritePipe("|08-- |07could not save veldrix.cfg, used for this run only: " + reason + "..|CR");
  }
}

}  // namespace first_run
