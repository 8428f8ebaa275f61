// VELDRIX.CFG of any length through the real reading path: a file of at least the record's size loads its
// first bytes as they are, a shorter one is the runtime error of a short read. Whatever was loaded then shows
// on the configuration screen inside its fields and resolves as a destination.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "config/config_file.hpp"
#include "config_screen/config_screen.hpp"
#include "console/text_console.hpp"
#include "fuzz_support.hpp"
#include "platform/halt.hpp"
#include "platform/machine.hpp"
#include "platform/scratch_dir.hpp"

namespace {

constexpr int kValueColumn = 33;  // where the screen's fields start
constexpr uint8_t kUntouched = 0xEE;

void CheckShown(int position, const std::string& value) {
  const int row = position <= 9 ? position + 4 : 14;
  const auto screen = text_console::Screen();
  for (size_t i = 0; i < value.size(); ++i) {
    const size_t at = (size_t(row - 1) * platform::kScreenColumns + kValueColumn - 1 + i) * 2;
    if (screen[at] != static_cast<uint8_t>(value[i]) || screen[at + 1] != 0x0F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::EnsureMachine();
  const std::string path = fuzz_support::ScratchDirectory() / config_file::kFileName;
  fuzz_support::WriteWhole(path, {data, size});

  config_file::ConfigFile file;
  platform::scratch_dir::ScratchDir scratch;  // never made: the screen is drawn here, never opened
  const config_screen::ConfigScreen screen(file, scratch);
  config_record::ConfigRecord& config = file.Config();
  std::ranges::fill(std::span(reinterpret_cast<uint8_t*>(&config), sizeof config), kUntouched);
  try {
    file.LoadConfig(path);
    if (size < config_record::kRecordBytes) std::abort();
  } catch (const platform::ProgramEnd& end) {
    if (size >= config_record::kRecordBytes || end.exit_code != 100) std::abort();
    if (!end.Text().starts_with("Runtime error 100 at LoadConfig.\n")) std::abort();
    return 0;
  }
  if (std::memcmp(&config, data, sizeof config) != 0) std::abort();

  const auto memory = platform::TheMachine().vga.TextMemory();
  std::fill(memory.begin() + platform::kScreenBytes, memory.end(), kUntouched);
  for (int position = 1; position <= 10; ++position) {
    const std::string value =
        position <= 9 ? config.section_titles[size_t(position)].Text() : config.destination.Text();
    screen.ShowConfigValue(position);
    CheckShown(position, value);
  }
  if (std::any_of(memory.begin() + platform::kScreenBytes, memory.end(), [](uint8_t b) { return b != kUntouched; })) {
    std::abort();
  }

  const std::string stored = config.destination.Text();
  const std::string resolved = config_file::ResolveDestination(stored, "/start");
  if (!resolved.ends_with(std::string_view(stored).substr(stored.starts_with("~/") ? 1 : 0))) std::abort();
  config_file::NamesArchive(stored);
  return 0;
}
