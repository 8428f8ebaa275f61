#pragma once
// The configuration: the one ConfigRecord of the run, loaded from VELDRIX.CFG in the start directory, and
// saved there whole or not at all. The first run's prompt, which makes a new file, is start-up's.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/config_record.hpp"
#include "platform/dos.hpp"

namespace config_file {

inline constexpr const char* kFileName = "VELDRIX.CFG";

// The configuration of the run: its record and the file it is saved to.
class ConfigFile {
 public:
  // The record of the run; zero-filled by SetupStorage before it is loaded or generated.
  config_record::ConfigRecord& Config() { return config_; }
  const config_record::ConfigRecord& Config() const { return config_; }
  void ClearConfig() { config_ = {}; }

  // The start directory's VELDRIX.CFG by absolute path, set by start-up: every save of the run goes there,
  // whatever directory the browser shows.
  void SetConfigPath(std::string path) { config_path_ = std::move(path); }
  const std::string& ConfigPath() const { return config_path_; }
  // The directory ConfigPath() names its file in: the start directory, which a relative destination is
  // taken from. "." while the path is a bare name.
  std::string ConfigDirectory() const;

  // Reads the first 175 bytes of `path`, opened for reading only; a shorter file is the runtime error of a
  // short read.
  void LoadConfig(const std::string& path);

  // Stores the titles of a new file: "UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-", then "UNASSIGNED".
  void StoreDefaultTitles();

  // Writes the 175 bytes to a new file beside `path` and renames it over `path`, so the file is replaced
  // whole or left as it was, and a link at that name is replaced, never followed. An existing file that is
  // read-only is left alone (access denied).
  error::Result<> SaveConfiguration(const std::string& path) const;

 private:
  config_record::ConfigRecord config_{};
  std::string config_path_ = kFileName;
};

// `bytes` written to a new file beside `path`, then renamed over it: `path` holds them all or what it held.
error::Result<> ReplaceWhole(const std::string& path, std::span<const uint8_t> bytes);
// Whether a new file can be made beside `path`; the trial file is removed again.
error::Result<> CheckWritableBeside(const std::string& path);
// Removes the new files beside `path` that saves of killed runs left there, by dos::EraseLeftover's rule:
// never one that a live run is writing.
void RemoveLeftoversBeside(const std::string& path);

// The host path a stored destination stands for: a leading "~/" is $HOME, a relative one is taken from
// the start directory. The stored text itself stays as typed.
std::string ResolveDestination(std::string_view stored, std::string_view start_directory);

// Whether a stored destination names a ZIP archive rather than a directory: it ends in ".zip", in any
// letter case, with or without the "/" that the first run's prompt appends.
bool NamesArchive(std::string_view stored);

}  // namespace config_file
