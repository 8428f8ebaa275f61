// The demo pack the run script starts in: made by tools/make-demo-pack.py, listed by the catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>

#include "catalogue/catalogue.hpp"
#include "support/catalogue_state.hpp"
#include "support/headless_machine.hpp"

namespace catalogue {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;

std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

// Runs the script through the shell; the single quotes keep a path with spaces in one piece. True
// only if the script exits with 0.
bool MakePack(const fs::path& out) {
  const std::string command = "python3 '" + std::string(VELDRIX_DEMO_SCRIPT) + "' '" + out.string() + "'";
  return std::system(command.c_str()) == 0;
}

class DemoPack : public test_support::HeadlessMachine, public test_support::CatalogueState {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test's body from running, so the tests can rely
    // on both packs being there.
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    ASSERT_TRUE(MakePack(first.path() / "pack"));
    ASSERT_TRUE(MakePack(second.path() / "pack"));
  }

  test_support::CwdGuard cwd;
  TempDir first, second, scratch;
};

TEST_F(DemoPack, IsTheSameEveryTime) {
  std::vector<std::string> names;
  // The iterator promises no order, so files are matched by relative path and the names are only
  // counted.
  for (const auto& e : fs::recursive_directory_iterator(first.path() / "pack")) {
    const fs::path relative = fs::relative(e.path(), first.path() / "pack");
    names.push_back(relative.string());
    if (e.is_regular_file()) {
      EXPECT_EQ(ReadFile(e.path().string()), ReadFile((second.path() / "pack" / relative).string())) << relative;
    }
  }
  // Directories count too: the eight entries at the top of the pack and one inside EXTRAS.
  EXPECT_EQ(names.size(), 9u);
}

TEST_F(DemoPack, EveryPictureHasASauceTitleAndTheFormatsHoldTogether) {
  AcquireCatalogue(scratch / kFileName, {"VELDRIX.CFG", kFileName, "VELDRIX.$$$"});
  fs::current_path(first.path() / "pack");
  ASSERT_TRUE(ScanDirectory());
  std::vector<std::string> listing;
  for (EntryNumber n = 1; n <= EntryCount(); ++n) {
    ReadEntry(n);
    const FileEntry& e = CurrentEntry();
    const std::string name = e.name.Text();
    listing.push_back(name);
    if (e.is_file == 0 || name == "FILE_ID.DIZ") continue;
    // Without a SAUCE record the title field would be all NULs.
    EXPECT_NE(Text(e.description).substr(0, 5), std::string(5, '\0')) << name;
    EXPECT_EQ(Text(e.author).substr(0, 12), "veldrix demo") << name;
  }
  EXPECT_EQ(listing, (std::vector<std::string>{".", "..", "EXTRAS", "DUSK.ADF", "FILE_ID.DIZ", "MORLEX.ANS",
                                               "PLASMA.ANS", "SUNSET.ANS", "TILES.BIN", "WIDE.BIN"}));
  ReleaseCatalogue();

  // Header, palette and font, whole rows of cells, then the end-of-file mark and the 128-byte record.
  constexpr size_t kSauce = 129;
  // The 4289 bytes are 1 version byte, 192 of palette and 4096 of font; a row is 80 cells of two
  // bytes. The bare file names work because the pack is still the working directory.
  EXPECT_EQ((fs::file_size("DUSK.ADF") - kSauce - 4289) % 160, 0u);
  EXPECT_EQ(fs::file_size("TILES.BIN") - kSauce, 80u * 25 * 2);
  // Rows here are 160 cells wide, so 320 bytes each.
  EXPECT_EQ((fs::file_size("WIDE.BIN") - kSauce) % 320, 0u);
  const std::string ansi = ReadFile("SUNSET.ANS");
  EXPECT_EQ(ansi.substr(0, 2), "\x1B[");
  // Counting 129 back from the end lands on the mark just before the record.
  EXPECT_EQ(ansi[ansi.size() - kSauce], '\x1A');
}

}  // namespace
}  // namespace catalogue
