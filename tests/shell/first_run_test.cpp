/*
 * Runs the first-run configuration prompt on a headless machine, then checks what it leaves: the
 * file on disk, the record in memory, the screen and the cursor. The keys must be queued before
 * GenerateConfig is called, since the test gets control back only once the prompt has been
 * answered.
 */
#include "shell/first_run.hpp"

#include <filesystem>
#include <vector>

#include "config/config_file.hpp"
#include "console/text_console.hpp"
#include "platform/keyboard.hpp"
#include "support/config_files.hpp"
#include "support/headless_machine.hpp"

namespace first_run {
namespace {

namespace fs = std::filesystem;
using config_file::kFileName;
using test_support::GeneratedFile;
using test_support::Names;
using test_support::ReadFile;
using test_support::TempDir;

// The fixture is both the machine and the configuration record, so the object handed to the code
// under test is the one read back afterwards.
class FirstRun : public test_support::HeadlessMachine, public config_file::ConfigFile {
 protected:
  FirstRun() { ClearConfig(); }
  void GenerateConfig(const std::string& to) { first_run::GenerateConfig(*this, to); }
  std::string RecordBytes() const { return test_support::RecordBytes(*this); }
  TempDir dir;
  std::string path = dir / kFileName;
};

TEST_F(FirstRun, GeneratedFilesByteForByte) {
  const std::string full(44, 'd');
  struct Case {
    const char* what;
    std::vector<platform::KeyPair> keys;
    std::string destination;
  };
  const platform::KeyPair enter{13, platform::scan::kEnter}, esc{27, platform::scan::kEsc};
  const auto typed = [&](std::string_view text, platform::KeyPair last) {
    std::vector<platform::KeyPair> keys;
    for (const char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
    keys.push_back(last);
    return keys;
  };
  // The destination holds at most 44 characters, separator included: 43 and "/" just fit, 44 stay
  // without one, and a 45th is dropped while Enter still works. Esc discards what was typed and
  // gives "/".
  const Case cases[] = {
      {"Esc", {esc}, "/"},
      {"Esc after typing", typed("/srv/art", esc), "/"},
      {"an empty answer", {enter}, "/"},
      {"a path without the separator", typed("/srv/art/july", enter), "/srv/art/july/"},
      {"a path with it", typed("/srv/art/july/", enter), "/srv/art/july/"},
      {"43 characters take the separator", typed(full.substr(1), enter), full.substr(1) + "/"},
      {"44 characters have no room for it", typed(full, enter), full},
      {"a 45th character is not taken", typed(full + "e", enter), full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(platform::XmsDriver::kDefaultFreeKb);
    ClearConfig();
    // Without this, a file left by the case before could pass for this one's.
    fs::remove(path);
    for (const platform::KeyPair& k : c.keys) display().Press(k);
    GenerateConfig(path);
    EXPECT_EQ(ReadFile(path), GeneratedFile(c.destination));
    EXPECT_EQ(RecordBytes(), GeneratedFile(c.destination));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
  }
}

TEST_F(FirstRun, PromptIsInLineModeAfterTheMessage) {
  // Starting on row 2 leaves row 1 blank, hence the newline that opens the expected text.
  text_console::SetCursor(1, 2);
  display().Type("/srv/art\r");
  GenerateConfig(path);
  EXPECT_EQ(Screen(),
            "\n-- configuration file does not exist, generating one..\n"
            "-- please enter destination directory for packaging of pack below\n"
            ":: /srv/art");
  // The prompt's three cells are 08; the typed answer starts at column 4 in 07.
  EXPECT_EQ(Attributes(4, 1, 5), "08 08 08 07 07");
  EXPECT_EQ(text_console::CursorColumn(), 1);
  EXPECT_EQ(text_console::CursorRow(), 5);
  EXPECT_EQ(vga().cursor.shape, text_console::kCursorHidden);
}

TEST_F(FirstRun, AFileThatCannotBeWrittenLeavesTheRecordInMemoryAndSaysSo) {
  fs::create_directory(path);  // a directory where the file would go
  display().Type("/srv/art\r");
  GenerateConfig(path);
  EXPECT_EQ(Row(4), "-- could not save veldrix.cfg, used for this run only: is a directory..");
  EXPECT_EQ(Attributes(4, 1, 5), "08 08 08 07 07");
  // The answer still gets its separator and reaches the record, although no file was saved.
  EXPECT_EQ(RecordBytes(), GeneratedFile("/srv/art/"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
}

}  // namespace
}  // namespace first_run
