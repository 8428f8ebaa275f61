// The build installed with `cmake --install` into a temporary prefix: what lands there, the manual page as
// groff and man show it, and the bash completion driven as bash drives it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/archive_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The outcome of one shell command. exit_code keeps -1 when the command could not be started, and
// gets -1 again when the shell did not end by exiting, so a check against 0 or 1 fails in both
// cases.
struct Result {
  int exit_code = -1;
  std::string out;  // standard output and error together
};

// Runs the command through popen's shell and collects what it prints. The redirection is appended
// to the end of the text, so in a pipeline it covers the last command alone: of "zcat x | groff",
// groff's errors are caught and zcat's are not. The exit code of a pipeline is likewise that of
// its last command.
Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  // pclose waits for the shell and gives a wait status, not an exit code, which is why it is taken
  // apart below. The output has been read to its end first, so the command cannot be stuck on a
  // full pipe.
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Every long option that --help names.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  // The last character must be a letter and "=" is outside the class, so "--display=window" gives
  // "--display". A name needs two letters or more after its dashes.
  const std::regex option("--[a-z][a-z-]*[a-z]");
  // The iterator refers to both the text and the expression, so both have to outlive the loop; a
  // temporary regex would not do.
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

// Each test gets a fresh prefix with an installation of its own, so that no test sees what another
// left. The fatal assertion in SetUp keeps a test's body from running when the installation
// failed, and shows cmake's output instead.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result installed =
        Shell("'" CMAKE_COMMAND "' --install '" VELDRIX_BUILD_DIR "' --prefix '" + prefix_.path().string() + "'");
    ASSERT_EQ(installed.exit_code, 0) << installed.out;
  }

  std::string At(const std::string& relative) const { return prefix_ / relative; }
  std::string Program() const { return At("bin/veldrix"); }

  TempDir prefix_;
};

TEST_F(Install, PutsTheProgramItsModulesItsManualItsCompletionAndTheCopyrightUnderThePrefix) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix_.path())) {
    // Paths are taken relative to the prefix, whose name differs from run to run, so that they can
    // be compared with fixed names.
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix_.path()).string());
  }
  // No font among them: the program makes its fonts from console-data's.
  std::set<std::string> expected = {"bin/veldrix",
                                    VELDRIX_MODULE_DIR "/veldrix-archive.so",
                                    VELDRIX_MODULE_DIR "/veldrix-zip.so",
                                    "share/man/man1/veldrix.1.gz",
                                    "share/bash-completion/completions/veldrix",
                                    "share/doc/veldrix/copyright"};
#ifdef VELDRIX_WINDOW_MODULE
  // A build without the window module must not install one, so it is expected only where the macro
  // names its path.
  expected.insert(VELDRIX_WINDOW_MODULE);
#endif
  // The sets are compared whole: a file too many under the prefix fails as much as a missing one,
  // so a new install rule needs its entry above.
  EXPECT_EQ(files, expected);
  EXPECT_EQ(Shell("'" + Program() + "' --version").out, "veldrix " VELDRIX_VERSION "\n");
  EXPECT_NE(test_support::ReadFile(At("share/doc/veldrix/copyright")).find("No licence has been chosen yet"),
            std::string::npos);
}

TEST_F(Install, ManualPageRendersCleanlyAndTellsEveryOptionAndVariableOfTheHelp) {
  const std::string page = At("share/man/man1/veldrix.1.gz");
  if (e2e::FindProgram("groff")) {
    // -z suppresses the formatted page and -ww turns on every warning, so whatever is left in the
    // output is a complaint.
    const Result lint = Shell("zcat '" + page + "' | groff -man -Tutf8 -ww -z");
    EXPECT_EQ(lint.exit_code, 0);
    EXPECT_EQ(lint.out, "") << "groff's warnings";
  }
  // Without groff only the block above is left out; without man the test ends here, as all that
  // follows searches the rendered text.
  if (!e2e::FindProgram("man")) GTEST_SKIP() << "man (Debian's man-db) is not installed";
  // A fixed width keeps the line breaks the same on every machine: the phrases looked for below
  // would be missed if one were folded over two lines.
  const Result shown = Shell("MANWIDTH=100 man -l '" + page + "'");
  ASSERT_EQ(shown.exit_code, 0) << shown.out;
  const std::string& text = shown.out;
  EXPECT_NE(text.find("veldrix - browse, view, tag and package the art files of an art pack"), std::string::npos);
  EXPECT_NE(text.find("veldrix " VELDRIX_VERSION), std::string::npos);
  for (const char* section : {"SYNOPSIS", "OPTIONS", "KEYS", "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
    // With a line break on both sides only an unindented line of its own counts as the heading,
    // not the same word within a paragraph.
    EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  }
  const std::string help = Shell("'" + Program() + "' --help").out;
  for (const std::string& option : HelpOptions(help)) {
    // The characters around the name may be neither letters nor hyphens: "--font-width" does not
    // count as "--font", since a "-" follows. The name can go into the expression unescaped
    // because HelpOptions yields only lower-case letters and hyphens.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^a-z-])" + option + "($|[^a-z-])"))) << option;
  }
  const std::regex variable("VELDRIX_[A-Z_]+");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), variable); it != std::sregex_iterator(); ++it) {
    EXPECT_NE(text.find(it->str()), std::string::npos) << it->str();
  }
  for (const char* key : {"PgDn", "F1", "F2", "F8", "F10", "Esc", "Space", "Ctrl-C"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
}

#ifdef VELDRIX_WINDOW_MODULE
// The installed program finds its module from where it lies itself: the window it is asked for is tried, and
// fails only for want of an X server. SDL's X11 libraries keep allocations to the end, which a leak check
// would count against the program.
TEST_F(Install, TheProgramLoadsItsWindowModuleFromTheLibraryDirectory) {
  // Both display variables are unset and SDL is held to its X11 driver, so that a desktop running
  // the tests opens no window. The leak setting is appended to the caller's ASAN_OPTIONS, keeping
  // the others.
  const Result run =
      Shell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ASAN_OPTIONS=\"$ASAN_OPTIONS\":detect_leaks=0 '" +
            Program() + "' --display=window 2>&1");
  EXPECT_EQ(run.exit_code, 1);
  // The exit code alone would not tell this failure from another; the message must also be the
  // first thing printed.
  EXPECT_TRUE(run.out.starts_with("veldrix: cannot open a window: ")) << run.out;
}
#endif

// The installed program finds its archive reader in the library directory: an archive is entered and listed.
TEST_F(Install, TheProgramLoadsItsArchiveReaderFromTheLibraryDirectory) {
  TempDir pack;
  TempDir scratch;
  test_support::WriteArchive(pack / "MORLEX.ZIP", {{"RED.ANS", "\x1B[1;31mred art"}});
  config_record::ConfigRecord record{};
  record.destination.Assign(pack / "out/");
  // This directory is one of the rows stepped over below: another entry listed before the archive
  // would change the number of Down keys needed.
  fs::create_directory(pack / "out");
  test_support::WriteFile(pack / config_file::kFileName, e2e::RecordBytes(record));
  e2e::SessionOptions options;
  // The session runs the copy under the prefix, so the module has to be found from there.
  options.binary = Program();
  options.cwd = pack.path().string();
  options.env["XDG_RUNTIME_DIR"] = scratch.path().string();
  e2e::PtySession s(options);
  // The browser takes keys once its fade is over: the legend's last colour is there.
  ASSERT_TRUE(s.WaitFor([](const e2e::PtySession& p) {
    return p.AltScreen() && p.Cell(61, 3).fg == e2e::Rgb{0x55, 0xFF, 0x55};
  })) << s.Describe();
  // Over ".", ".." and "out" to the archive.
  for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
  s.SendKey(e2e::Key::kEnter);
  // RED.ANS exists only inside the archive, so its name on the screen shows that the archive was
  // read.
  ASSERT_TRUE(s.WaitForText("RED.ANS")) << s.Describe();
}

// Runs the installed completion function in a real bash without a terminal, by filling in the
// variables bash sets for a completion.
class Completion : public Install {
 protected:
  // What bash offers for the words typed, the last being the one completed, run in `cwd`.
  std::string Offers(const std::vector<std::string>& words, const std::string& cwd = "/") const {
    // Single quotes pass each word on as typed, an empty one or one with an open double quote
    // included; a word may hold no single quote itself.
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    // The script after -c gets the completion file as $0 and the words as its arguments; the last
    // word's index is their number less one. Each offer is printed with a bar after it. With no
    // offers printf still prints its format once, so "|" alone means none.
    const Result offered =
        Shell("cd '" + cwd + "' && PATH='" + At("bin") + "':\"$PATH\" bash --norc -c '" +
              "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _veldrix; " +
              "printf \"%s|\" \"${COMPREPLY[@]}\"' '" + At("share/bash-completion/completions/veldrix") + "'" + array);
    // This is the status of the final printf, or of a cd that failed; an error message from the
    // completion itself shows up in the returned text instead.
    EXPECT_EQ(offered.exit_code, 0) << offered.out;
    return offered.out;
  }
};

TEST_F(Completion, OffersEachOptionsValues) {
  if (!e2e::FindProgram("bash")) GTEST_SKIP() << "bash is not installed";
  struct Case {
    std::vector<std::string> words;
    const char* offers;
  };
  // Offers are compared with their order. "--baud 2" keeps the two rates that begin with 2, and
  // "--columns" has nothing to offer, hence the lone bar. The font names are typed once with
  // escaped spaces and once after an open quote; both come back with plain spaces.
  const Case cases[] = {
      {{"veldrix", "--disp"}, "--display|"},
      {{"veldrix", "--display", ""}, "terminal|window|auto|"},
      {{"veldrix", "--display", "=", "w"}, "window|"},  // bash splits --display=w at the "="
      {{"veldrix", "--graphics", "="}, "auto|kitty|sixel|off|"},
      {{"veldrix", "--render", "A.ANS", "--output", "A.png", "--font-width", ""}, "8|9|"},
      {{"veldrix", "--scale", "1"}, "1|"},
      {{"veldrix", "--baud", "2"}, "2400|28800|"},
      {{"veldrix", "--columns", ""}, "|"},
      {{"veldrix", "--font", "IBM\\ EGA\\ 8"}, "IBM EGA 850|IBM EGA 857|IBM EGA 865|"},
      {{"veldrix", "--font", "\"IBM VGA50 8"}, "IBM VGA50 850|IBM VGA50 857|IBM VGA50 865|"},
      {{"veldrix", "--font", "l"}, "list|"},
      {{"veldrix", "--sauce-set", "ti"}, "title=|"},
      {{"veldrix", "--sauce-set", "a"}, "author=|aspect=|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offers(c.words), c.offers) << ::testing::PrintToString(c.words);
  }
}

TEST_F(Completion, OffersEveryOptionOfTheHelp) {
  if (!e2e::FindProgram("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string offered = Offers({"veldrix", "--"});
  for (const std::string& option : HelpOptions(Shell("'" + Program() + "' --help").out)) {
    // The bar ends the name, so "--font-width|" does not pass for "--font".
    EXPECT_NE(offered.find(option + "|"), std::string::npos) << option;
  }
}

TEST_F(Completion, OffersDirectoriesAndFilesToTheBrowserAndToARender) {
  if (!e2e::FindProgram("bash")) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  fs::create_directory(dir / "PACK");
  test_support::WriteFile(dir / "PIC.ANS", "x");
  const std::string cwd = dir.path().string();
  // The first element spells out the type for the whole list; the others are converted to it. In
  // every row the last word "P" begins both names in the directory, whether it follows an option's
  // value, an option or an earlier file.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"veldrix", "P"},
                                                {"veldrix", "--display", "terminal", "P"},
                                                {"veldrix", "--render", "P"},
                                                {"veldrix", "--render", "PACK", "P"},
                                                {"veldrix", "--info", "P"},
                                                {"veldrix", "--sauce-set", "title=T", "P"},
                                                {"veldrix", "--sauce-remove", "P"},
                                                {"veldrix", "--render", "PIC.ANS", "--output", "P"}}) {
    const std::string offered = Offers(words, cwd);
    // The order of the two names is left open, but nothing else may be offered with them.
    EXPECT_TRUE(offered == "PACK|PIC.ANS|" || offered == "PIC.ANS|PACK|") << offered;
  }
}

}  // namespace
