#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "display/headless_display.hpp"
#include "platform/machine.hpp"
#include "shell/program.hpp"

namespace fuzz_support {
namespace {

// libFuzzer's -jobs run processes side by side, so the directory is named by the process.
struct Scratch {
  std::filesystem::path path;
  Scratch() {
    path = std::filesystem::temp_directory_path() / ("veldrix-fuzz-" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void EnsureMachine() {
  static display::HeadlessDisplay* const display = [] {
    auto made = std::make_unique<display::HeadlessDisplay>();
    display::HeadlessDisplay* const kept = made.get();
    platform::InstallMachine(std::make_unique<platform::Machine>(std::move(made), platform::XmsDriver::kDefaultFreeKb));
    program::InitModules();
    return kept;
  }();
  // The display records every bell and line break; a run of millions of inputs must not keep them all.
  display->notices.clear();
}

const std::filesystem::path& ScratchDirectory() {
  static const Scratch scratch;
  return scratch.path;
}

void WriteWhole(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace fuzz_support
