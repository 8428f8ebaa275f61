/*
 * Runs the whole program in-process against a simulated machine and checks what start-up and
 * shutdown leave on the screen, in memory, on disk and in the exit code. The fixture gives each
 * test its own start directory and its own base for scratch files. A test first writes a
 * configuration or leaves it out, then queues keys or a signal, and only then starts the run,
 * because the run takes its input from that script. Rows count from 1: row 1 is blank, row 2 holds
 * the banner and the start-up messages follow from row 3, so a row number also fixes how many
 * messages came before.
 */
#include "shell/startup.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "config/config_file.hpp"
#include "config/config_record.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "platform/keyboard.hpp"
#include "shell/program.hpp"
#include "support/archive_libraries.hpp"
#include "support/headless_machine.hpp"
#include "support/unprivileged.hpp"

namespace startup {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

class Startup : public test_support::HeadlessMachine {
 protected:
  // The scratch base must be in the environment and the start directory current before a run
  // begins. Pointing both at fresh directories lets a test treat whatever turns up in them as the
  // program's doing.
  Startup() {
    setenv("XDG_RUNTIME_DIR", scratch_base.path().c_str(), 1);
    fs::current_path(pack.path());
  }
  ~Startup() override { unsetenv("XDG_RUNTIME_DIR"); }

  // Runs the program; no value when it waits for a key the script does not have.
  std::optional<int> Run(std::vector<std::string> arguments = {}) {
    // A script that runs dry would leave the program waiting for a key for good. The display
    // throws instead, and the empty optional then compares unequal to any expected exit code, so
    // the test fails and does not hang.
    try {
      return program::RunProgram(session, arguments);
    } catch (const display::HeadlessScriptEnded&) {
      return std::nullopt;
    }
  }

  void WriteConfig(std::string_view destination) {
    // The record is zeroed and then written out as raw bytes, so its layout in memory is the file
    // format. Everything but the destination stays zero.
    config_record::ConfigRecord record{};
    record.destination.Assign(destination);
    WriteFile(pack / "VELDRIX.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
  }

  bool ScratchLeft() { return !fs::is_empty(scratch_base.path()); }

  // Runs the program until the browser takes over the screen: a termination signal at its first frame
  // ends the run with the start-up messages still showing.
  void RunUntilBrowser(std::vector<std::string> arguments = {}) {
    display().RaiseSignal(SIGTERM);
    EXPECT_EQ(Run(std::move(arguments)), 128 + SIGTERM);
  }

  // Esc once the browser has faded in; it discards the keys typed before.
  void QuitFromBrowser() {
    // The release carries scan code 0 and so stands for no key. It is queued ahead of Esc to hold
    // Esc back until the fade is over.
    display().Schedule({2 * screen_services::kFadeSteps, display::HeadlessDisplay::Event::Kind::kBreak, 0, 0, 0});
    display().PressChar(27);
  }

  // Order matters here. The guard comes first, so it is built before the constructor changes
  // directory and destroyed after both temporary directories. The session refers to the libraries
  // and must come after them.
  test_support::CwdGuard cwd;
  test_support::ArchiveLibraries libraries;
  session::Session session{libraries.archives, libraries.zip};
  TempDir pack;
  TempDir scratch_base;
};

const char* const kBanner = "-- veldrix pro, by the morlex cult, 1998";

TEST_F(Startup, MessagesInOrderAndColour) {
  WriteConfig("/");
  RunUntilBrowser();
  EXPECT_EQ(Screen(), std::string("\n") + kBanner +
                          "\n"
                          "-- initializing 4096k of xms for viewing buffer..\n"
                          "-- initializing low memory (not xms)..\n"
                          "-- initializing swap file (veldrix.swp)..\n"
                          "-- initializing main configuration variables..\n"
                          "-- configuration loaded succesfully..");
  EXPECT_EQ(Attributes(3, 1, 5), "08 08 08 07 07");
  // The message speaks of 4096k, but the run takes 4048k.
  EXPECT_EQ(machine().xms.FreeKb(), platform::XmsDriver::kDefaultFreeKb - 4048);
}

TEST_F(Startup, OnlyTheExactSwitchAsFirstArgumentTurnsTheViewerOff) {
  struct Case {
    std::vector<std::string> args;
    bool viewer;
  };
  for (const Case& c : {Case{{"/noviewer"}, false}, Case{{"/NOVIEWER"}, false}, Case{{"/NoViewer"}, true},
                        Case{{"x", "/NOVIEWER"}, true}, Case{{}, true}}) {
    // A run leaves its 4048k counted as taken, so each case needs a new machine for the free
    // memory to start from the default again.
    Install(platform::XmsDriver::kDefaultFreeKb);
    WriteConfig("/");
    RunUntilBrowser(c.args);
    EXPECT_EQ(Row(3), c.viewer ? "-- initializing 4096k of xms for viewing buffer.."
                               : "-- skipping XMS allocation, viewer de-activated..");
    EXPECT_EQ(machine().xms.FreeKb(), platform::XmsDriver::kDefaultFreeKb - (c.viewer ? 4048 : 0));
  }
}

TEST_F(Startup, TooLittleExtendedMemoryEndsWithCode5) {
  // One kilobyte short of the 4048k the viewer takes, so this is the largest amount that still
  // fails.
  Install(4047);
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(Row(4), "-- error, xms cannot be allocation .. use /NOVIEWER to disable viewing/xms..");
  EXPECT_EQ(Row(5), "");
  EXPECT_FALSE(ScratchLeft());
  EXPECT_TRUE(display().finished);
}

TEST_F(Startup, ExitScreenFadesInTheBannerAndRestoresTheCursor) {
  WriteConfig("/");
  fs::create_directory(pack / "sub");
  QuitFromBrowser();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Screen(),
            "-- morlex packer pro v.04b, by the morlex cult, 1998\n"
            "-- suggestions, comments, death threats, etc - the veldrix issue tracker..");
  EXPECT_EQ(vga().cursor.shape, 0x0506);
  EXPECT_EQ(text_console::CursorRow(), 4);
  for (uint8_t i = 0; i < 64; ++i) EXPECT_EQ(vga().dac.Entry(i), platform::Vga().dac.Entry(i));
  // Comparing with a fresh palette would also pass if both were black throughout; a non-black
  // entry 7 rules that out.
  EXPECT_NE(vga().dac.Entry(7), (platform::Rgb6{}));
  EXPECT_EQ(fs::current_path(), pack.path());
  EXPECT_FALSE(ScratchLeft());
  EXPECT_TRUE(display().finished);
  EXPECT_EQ(display().finished_text, "");
}

TEST_F(Startup, MissingDestinationIsMadeOneLevelDeep) {
  WriteConfig("made/");
  RunUntilBrowser();
  EXPECT_EQ(Row(8), "-- destination directory does not exist, creating it..");
  EXPECT_EQ(Row(9), "");
  EXPECT_TRUE(fs::is_directory(pack / "made"));

  Install(platform::XmsDriver::kDefaultFreeKb);
  WriteConfig("~/a/b");
  // With the home directory set to the start directory, "~/a/b" lies below a folder "a" that does
  // not exist. Only the last level is ever made, so this fails.
  setenv("HOME", pack.path().c_str(), 1);
  RunUntilBrowser();  // on to the browser all the same
  EXPECT_EQ(Row(8), "-- destination directory does not exist, creating it..");
  EXPECT_EQ(Row(9), "-- could not create it..");
  EXPECT_FALSE(fs::exists(pack / "a"));

  Install(platform::XmsDriver::kDefaultFreeKb);
  // Names the directory the first part of this test made, now by its full path, so no message is
  // due.
  WriteConfig(pack.path().string() + "/made");
  RunUntilBrowser();
  EXPECT_EQ(Row(8), "");
}

// An archive is the packager's to write: neither it nor its folder is made, whether typed at the first run's
// prompt (which appends "/") or stored.
TEST_F(Startup, AnArchiveDestinationMakesNothing) {
  display().Type("pack.ZIP\r");
  RunUntilBrowser();
  EXPECT_EQ(Row(9), ":: pack.ZIP");
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(session.config.Config().destination.Text(), "pack.ZIP/");
  EXPECT_FALSE(fs::exists(pack / "pack.ZIP"));

  Install(platform::XmsDriver::kDefaultFreeKb);
  WriteConfig("new/pack.zip");
  RunUntilBrowser();
  EXPECT_EQ(Row(8), "");
  EXPECT_FALSE(fs::exists(pack / "new"));
}

TEST_F(Startup, ADirectoryArgumentIsTheStartDirectory) {
  TempDir other;
  config_record::ConfigRecord record{};
  record.destination.Assign("/");
  WriteFile(other / "VELDRIX.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
  QuitFromBrowser();
  EXPECT_EQ(Run({other.path().string()}), 0);
  EXPECT_EQ(session.start_directory, other.path());
  EXPECT_EQ(session.config.ConfigPath(), other / "VELDRIX.CFG");
  EXPECT_EQ(fs::current_path(), other.path());
}

TEST_F(Startup, FirstRunAsksForTheDestinationThenGoesOnToTheBrowser) {
  const std::string destination = pack / "out";
  display().Type(destination + "\r");
  RunUntilBrowser();
  EXPECT_EQ(Row(6), "-- initializing main configuration variables..");
  EXPECT_EQ(Row(7), "-- configuration file does not exist, generating one..");
  EXPECT_EQ(Row(8), "-- please enter destination directory for packaging of pack below");
  EXPECT_EQ(Row(9), ":: " + destination);
  EXPECT_EQ(Row(10), "-- destination directory does not exist, creating it..");
  EXPECT_EQ(Row(11), "");
  const std::string file = ReadFile(pack / "VELDRIX.CFG");
  // Ten titles of 13 bytes make 130, and the destination's length byte and 44 characters add 45,
  // giving 175. The check must stop the test, since substr throws when the file is shorter than
  // 130.
  ASSERT_EQ(file.size(), 175u);
  // The stored text is the typed path plus "/". A path of 20 characters gives length byte 21, 21
  // characters and 23 zeros, 45 bytes in all. The path may have at most 43 characters, or the
  // count of zeros wraps around.
  EXPECT_EQ(file.substr(130),
            char(destination.size() + 1) + destination + "/" + std::string(44 - destination.size() - 1, '\0'));
  EXPECT_TRUE(fs::is_directory(destination));
}

TEST_F(Startup, CtrlCAtTheDestinationPromptLeavesNoConfigurationFile) {
  display().Type("/srv/art");
  // Comes before any Enter, so the typed path is never accepted and nothing may be written.
  display().CtrlBreak();
  EXPECT_EQ(Run(), 255);
  EXPECT_TRUE(fs::is_empty(pack.path()));
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Startup, AReadOnlyStartDirectoryStillReachesTheBrowser) {
  fs::permissions(pack.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Permission bits do not hold root back, so the run needs an ordinary user's rights. Each failed
  // check returns its own number, which tells them apart in the result.
  EXPECT_EQ(test_support::RunUnprivileged([&] {
              display().Type("\r");
              display().RaiseSignal(SIGTERM);
              if (Run() != 128 + SIGTERM) return 1;
              if (Row(10) != "-- could not save veldrix.cfg, used for this run only: permission denied..") return 2;
              if (Row(11) != "-- could not save veldrix.tag, tags kept for this run only: permission denied..")
                return 5;
              if (Row(12) != "") return 3;
              return session.config.Config().destination.Text() == "/" ? 0 : 4;
            }),
            0);
  EXPECT_TRUE(fs::is_empty(pack.path()));
}

TEST_F(Startup, RuntimeErrorEndRemovesTheScratchDirectory) {
  // 100 bytes fall short of the 175 of a full record, so loading ends in a runtime error whose
  // number becomes the exit code.
  WriteFile(pack / "VELDRIX.CFG", std::string(100, 'x'));
  EXPECT_EQ(Run(), 100);
  EXPECT_EQ(display().finished_text,
            "Runtime error 100 at LoadConfig.\n-- could not read all of " + (pack / "VELDRIX.CFG") + "\n");
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Startup, TerminationSignalsEndCleanly) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    Install(platform::XmsDriver::kDefaultFreeKb);
    WriteConfig("/");
    display().RaiseSignal(signal_number);
    // An interrupt ends with 255, as Ctrl-C at the prompt does; the others give 128 plus the
    // signal, such as 143 for SIGTERM.
    EXPECT_EQ(Run(), signal_number == SIGINT ? 255 : 128 + signal_number);
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(Startup, TwoRunsInOneDirectoryDoNotMeet) {
  WriteConfig("/");
  // The first run stops itself in the browser while the second runs start to end.
  const pid_t first = fork();
  if (first == 0) {
    display().RaiseSignal(SIGSTOP);
    QuitFromBrowser();
    // _exit skips the fixture's destructors in the child, which would otherwise delete the
    // directories the parent is still using. 99 marks a run that ran out of keys.
    _exit(Run().value_or(99));
  }
  int status = 0;
  // WUNTRACED makes the wait return when the child stops, not only when it ends. The first run is
  // then frozen with its scratch directory in place.
  waitpid(first, &status, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Must hold before the next line, which dereferences the iterator and needs at least one entry.
  ASSERT_TRUE(ScratchLeft());
  const auto first_scratch = fs::directory_iterator(scratch_base.path())->path();

  QuitFromBrowser();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(first_scratch / "VELDRIX.SWP"));  // the second run left the first one's alone

  kill(first, SIGCONT);
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(ScratchLeft());
  EXPECT_EQ(fs::file_size(pack / "VELDRIX.CFG"), 175u);
}

// A picture named on the command line is viewed in its folder, which becomes the start directory, and Esc there
// ends the run; no configuration is asked for and nothing is written beside it.
TEST_F(Startup, AFileArgumentIsViewedInItsFolderAndNothingIsWritten) {
  TempDir art;
  fs::create_directory(art / "sub");
  WriteFile(art / "sub/PIC.ANS", "a picture");
  // Esc once the picture is shown, not held from before it.
  using Kind = display::HeadlessDisplay::Event::Kind;
  display().Schedule({10, Kind::kMake, platform::scan::kEsc, 27, 0});
  display().Schedule({12, Kind::kBreak, platform::scan::kEsc, 0, 0});
  EXPECT_EQ(Run({art / "sub/PIC.ANS"}), 0);
  EXPECT_EQ(session.start_directory, fs::canonical(art.path() / "sub").string());
  EXPECT_EQ(session.start_file, "PIC.ANS");
  // One entry means only the picture itself, so neither a configuration nor a tag file was added.
  EXPECT_EQ(std::distance(fs::directory_iterator(art / "sub"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(pack / "VELDRIX.CFG"));
  EXPECT_EQ(Screen(),
            "-- morlex packer pro v.04b, by the morlex cult, 1998\n"
            "-- suggestions, comments, death threats, etc - the veldrix issue tracker..");
  EXPECT_FALSE(ScratchLeft());
}

}  // namespace
}  // namespace startup
