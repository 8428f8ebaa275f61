/*
 * Tests how the configuration record is generated, loaded and saved, comparing the file and the
 * record in memory byte for byte. Expected images are built by hand from length-prefixed fields,
 * independent of the code under test. Keys are queued on a headless machine before the prompt
 * runs, and the result is read back from the file, the record and the screen. Directory listings
 * after a save show that no temporary file stays behind, on success or on failure.
 */
#include "shell/config_file.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "console/text_console.hpp"
#include "platform/halt.hpp"
#include "platform/keyboard.hpp"
#include "support/headless_machine.hpp"
#include "support/unprivileged.hpp"

namespace config_file {
namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// A field as the file holds it: the length byte, the characters, zero bytes to the field's end.
std::string Field(std::string_view text, size_t width) {
  // A field takes width + 1 bytes: "-DIZ-" in a width of 12 is the byte 5, five characters and
  // seven zeros. The text must not be longer than the width, or resize would cut it.
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.resize(width + 1, '\0');
  return field;
}

// Ten titles of 13 bytes and a destination of 45 make 175 bytes, with the destination's length
// byte at offset 130.
std::string GeneratedFile(std::string_view destination) {
  std::string bytes;
  for (const char* title : {"UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-", "UNASSIGNED", "UNASSIGNED",
                            "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"}) {
    bytes += Field(title, 12);
  }
  return bytes + Field(destination, 44);
}

// Takes the record's raw memory, because the file is expected to be the same bytes in the same
// order.
std::string RecordBytes() { return std::string(reinterpret_cast<const char*>(&Config()), sizeof(Config())); }

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared with a list.
  std::sort(names.begin(), names.end());
  return names;
}

class ConfigFile : public test_support::HeadlessMachine {
 protected:
  // The record is shared by the whole program, so it is cleared lest one test see another's
  // values.
  ConfigFile() { ClearConfig(); }
  TempDir dir;
  // Must stay below dir, since members are initialized in the order they are declared.
  std::string path = dir / kFileName;
};

TEST_F(ConfigFile, GeneratedFilesByteForByte) {
  // As long as the destination field can hold.
  const std::string full(44, 'd');
  struct Case {
    const char* what;
    std::vector<platform::KeyPair> keys;
    std::string destination;
  };
  const platform::KeyPair enter{13, platform::scan::kEnter}, esc{27, platform::scan::kEsc};
  // Plain characters carry scan code 0; the last key, Enter or Esc, ends the answer.
  const auto typed = [&](std::string_view text, platform::KeyPair last) {
    std::vector<platform::KeyPair> keys;
    for (const char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
    keys.push_back(last);
    return keys;
  };
  // The separator is added only where it fits: 43 characters grow to 44, while 44 stay as they
  // are. Esc drops what was typed and gives the root directory.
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
    // Every case gets a new machine, an empty record and no file, so keys or values left from the
    // previous case cannot leak in.
    Install(platform::XmsDriver::kDefaultFreeKb);
    ClearConfig();
    fs::remove(path);
    for (const platform::KeyPair& k : c.keys) display().Press(k);
    GenerateConfig(path);
    EXPECT_EQ(ReadFile(path), GeneratedFile(c.destination));
    EXPECT_EQ(RecordBytes(), GeneratedFile(c.destination));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
  }
}

TEST_F(ConfigFile, PromptIsInLineModeAfterTheMessage) {
  // Starting on row 2 leaves the first row blank, puts the prompt on row 4, and has the cursor end
  // on row 5 after Enter.
  text_console::SetCursor(1, 2);
  display().Type("/srv/art\r");
  GenerateConfig(path);
  EXPECT_EQ(Screen(),
            "\n-- configuration file does not exist, generating one..\n"
            "-- please enter destination directory for packaging of pack below\n"
            ":: /srv/art");
  // The three cells of the prompt mark are dark grey; the answer after it is light grey.
  EXPECT_EQ(Attributes(4, 1, 5), "08 08 08 07 07");
  EXPECT_EQ(text_console::CursorColumn(), 1);
  EXPECT_EQ(text_console::CursorRow(), 5);
  EXPECT_EQ(vga().cursor.shape, text_console::kCursorHidden);
}

TEST_F(ConfigFile, AFileThatCannotBeWrittenLeavesTheRecordInMemoryAndSaysSo) {
  fs::create_directory(path);  // a directory where the file would go
  display().Type("/srv/art\r");
  GenerateConfig(path);
  EXPECT_EQ(Row(4), "-- could not save veldrix.cfg, used for this run only: is a directory..");
  EXPECT_EQ(Attributes(4, 1, 5), "08 08 08 07 07");
  // The failed save does not undo the answer: the record still holds the typed path with its
  // separator.
  EXPECT_EQ(RecordBytes(), GeneratedFile("/srv/art/"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
}

TEST_F(ConfigFile, LoadTakesTheFirst175BytesAndLeavesTheFileAsItWas) {
  std::string bytes = GeneratedFile("/srv/art/");
  bytes[0] = char(200);  // a title's length byte above the field's maximum
  // Offset 130 is the destination's length byte, and 99 is above its maximum of 44.
  bytes[130] = char(99);
  const std::string file = bytes + "trailing bytes";
  WriteFile(path, file);
  LoadConfig(path);
  EXPECT_EQ(RecordBytes(), bytes);
  // Text limits an oversized length to the field's width: 8 characters and 4 zeros make 12, and
  // below 9 and 35 make 44. The stored length bytes stay 200 and 99, as the comparison above
  // shows.
  EXPECT_EQ(Config().section_titles[0].Text(), std::string("UNTAGGED") + std::string(4, '\0'));
  EXPECT_EQ(Config().destination.Text(), "/srv/art/" + std::string(35, '\0'));
  EXPECT_EQ(ReadFile(path), file);
}

TEST_F(ConfigFile, AShortFileIsTheRuntimeErrorOfAShortRead) {
  // One byte less than the 175 of a full record.
  WriteFile(path, GeneratedFile("/").substr(0, 174));
  try {
    LoadConfig(path);
    // Reaching this line means that no error was thrown.
    ADD_FAILURE() << "loaded";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 100);
    EXPECT_EQ(end.text, "Runtime error 100 at LoadConfig.\n-- could not read all of " + path + "\n");
  }
}

TEST_F(ConfigFile, AReadOnlyFileLoadsButIsNotReplaced) {
  const std::string bytes = GeneratedFile("/srv/art/");
  WriteFile(path, bytes);
  // The directory is open to everyone, so replacing the file by a rename would be allowed there;
  // the refusal has to come from the file's own permissions.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Permission bits do not stop root, so the steps run without privileges. The number returned
  // tells which step failed: 1 the load, 2 the refusal to save, 3 a stray file left behind.
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              LoadConfig(path);
              if (RecordBytes() != bytes) return 1;
              Config().section_titles[3].Assign("NEW");
              const dos::Status s = SaveConfiguration(path);
              if (s.error != dos::error::kAccessDenied) return 2;
              return Names(dir.path()) == std::vector<std::string>{kFileName} ? 0 : 3;
            }),
            0);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(ConfigFile, SaveReplacesTheFileWholeAndNeverFollowsALink) {
  // Longer than the 175-byte record, so writing over it in place would leave 125 old bytes at the
  // end.
  WriteFile(path, std::string(300, 'x'));
  Config().section_titles[3].Assign("-LOGOS-");
  ASSERT_TRUE(SaveConfiguration(path).ok());
  EXPECT_EQ(ReadFile(path), RecordBytes());

  const std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  fs::remove(path);
  fs::create_symlink(victim, path);
  fs::create_symlink(victim, path + ".1");  // the first name for the new file, planted too
  ASSERT_TRUE(SaveConfiguration(path).ok());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path), RecordBytes());
  EXPECT_EQ(ReadFile(victim), "keep");
  // The planted link is still there and its target unchanged, so the save passed over that name
  // and took another for its new file.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{kFileName, std::string(kFileName) + ".1", "victim"}));
}

TEST_F(ConfigFile, AFullDiskLeavesTheOldFileAndNoNewOne) {
  const std::string old = GeneratedFile("/old/");
  WriteFile(path, old);
  Config().destination.Assign("/new/");
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A soft limit of 100 bytes is below the record's 175, so the write fails partway, much as on a
  // full disk.
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  const dos::Status s = SaveConfiguration(path);
  // The limit holds for the whole process, so it is put back before anything else is checked.
  // Raising it again is allowed because the hard limit was not touched.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(s.error, dos::error::kWriteFault);
  EXPECT_EQ(s.host_errno, EFBIG);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{kFileName});
}

}  // namespace
}  // namespace config_file
