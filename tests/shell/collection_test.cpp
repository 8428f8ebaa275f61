// The real program drawing whole collections with --render PATH... --output OUTDIR, in temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/formats.hpp"
#include "shell/collection.hpp"
#include "support/held_reads.hpp"
#include "support/png_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kConsoleFont = "/usr/share/consolefonts/cp865-8x16.psf.gz";

// The exit code stays -1 when the program did not exit by itself, for example when a signal killed
// it, so it never equals a real exit status.
struct Result {
  int exit_code = -1;
  std::string err;
};

// A PNG decoded whole: its size, or nothing when it is not a complete, sound PNG.
struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
  // Lets a decoded picture be compared with an expected size in one step; an undecodable one is an
  // empty optional and equals no size.
  bool operator==(const PngSize&) const = default;
};

std::optional<PngSize> DecodePng(const std::string& path) {
  // A picture without pixels counts as a failed read, so a truncated file gives nothing even if
  // its header still names a size.
  const test_support::PngImage png = test_support::ReadPng(path);
  if (png.rgb.empty()) return std::nullopt;
  return PngSize{png.width, png.height};
}

// An ANSI picture of `rows` rows of shaded blocks in changing colours.
std::string AnsiRows(int rows) {
  std::string art;
  for (int row = 0; row < rows; ++row) {
    // Colours run from 31 to 37 and glyphs from 0xB0 to 0xB2, so neighbouring rows differ. With 79
    // glyphs the last of 80 columns stays free and no row wraps.
    art += "\x1b[" + std::to_string(31 + row % 7) + "m" + std::string(79, static_cast<char>(0xB0 + row % 3));
    // No line break follows the last row, so the picture is exactly `rows` high: 30 rows give 30 *
    // 16 = 480 pixels.
    if (row + 1 < rows) art += "\r\n";
  }
  return art;
}

// A file with a name no loader knows, art only by the SAUCE record at its end.
std::string SauceOnly(std::string_view text) {
  std::string record = "SAUCE00";
  // A SAUCE record is 128 bytes long and is found by its place at the end of the file. Here its
  // fields after the ID and version are zero.
  record.resize(128, '\0');
  return std::string(text) + "\x1a" + record;
}

// Runs the program as a child process in a fresh work directory. Start and Finish are separate so
// that a test can act while the program runs; Veldrix joins them for the plain case.
class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("VELDRIX_BINARY");
    // A fatal failure or a skip in SetUp keeps the test body from running, so no test goes on
    // without a program or a font.
    ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";
    binary_ = binary;
    if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  }

  // Starts the program in the work directory with its standard error in a file.
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Truncating gives each run only its own messages, since the runs of one test share this
      // file.
      const int err = open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      // The child leaves with _exit so that it does not run the test program's exit handlers or
      // flush its copied output buffers. Code 126 means the setup failed and 127 that the program
      // could not be started.
      if (err < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
      dup2(err, 2);
      // The argument array only points into binary_ and args, which live until execv replaces the
      // process. It must end with a null pointer.
      std::vector<char*> argv = {binary_.data()};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary_.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  Result Finish(pid_t pid) {
    int status = 0;
    // Waiting comes before reading the file, or the last messages could be missing. It also reaps
    // the child.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err_path())};
  }

  Result Veldrix(const std::vector<std::string>& args) { return Finish(Start(args)); }

  // Every file under `top`, by its path inside it.
  static std::set<std::string> Tree(const fs::path& top) {
    std::set<std::string> names;
    // A folder that was never made counts as an empty one, so a run that should draw nothing needs
    // no separate check.
    if (!fs::exists(top)) return names;
    // The iterator does not enter linked directories, and is_directory follows links, so a link to
    // a directory is neither listed nor walked.
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_directory()) names.insert(fs::relative(entry.path(), top).string());
    }
    return names;
  }

  // The finished pictures in a folder while the program writes there.
  static size_t Pictures(const fs::path& folder) {
    std::error_code error;
    size_t count = 0;
    // The error_code forms are used because the folder may not exist yet when the polling starts;
    // that gives a count of 0 instead of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      count += it->path().extension() == ".png";
    }
    return count;
  }

  std::string err_path() const { return (logs.path() / "stderr").string(); }

  TempDir dir;
  // Standard error is kept outside the work directory so that it never turns up among the files a
  // test lists.
  TempDir logs;

 private:
  std::string binary_;
};

TEST_F(Collection, ATreeWithABrokenFileHasEveryOtherFileDrawnInItsPlace) {
  fs::create_directories(dir.path() / "pack/sub/deep");
  fs::create_directories(dir.path() / "pack/empty");
  WriteFile(dir / "pack/PIC.ANS", AnsiRows(30));
  WriteFile(dir / "pack/PIC.BIN", std::string(160 * 2, '\x1f'));  // beside PIC.ANS, under its own name
  WriteFile(dir / "pack/sub/logo.Asc", "logo");
  WriteFile(dir / "pack/sub/deep/info.nfo", "info");
  WriteFile(dir / "pack/sub/deep/file_id.DIZ", "diz");
  WriteFile(dir / "pack/sub/broken.adf", std::string(100, 'x'));
  WriteFile(dir / "pack/sub/thing.dat", SauceOnly("art without a known name"));
  WriteFile(dir / "pack/sub/notes.md", "not art");
  WriteFile(dir / "pack/sub/README", std::string(300, 'r'));
  WriteFile(dir / "pack/ans", "no extension at all");

  const Result r = Veldrix({"--render", "pack", "--output", "thumbs"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(Tree(dir.path() / "thumbs"),
            (std::set<std::string>{"PIC.ANS.png", "PIC.BIN.png", "sub/logo.Asc.png", "sub/deep/info.nfo.png",
                                   "sub/deep/file_id.DIZ.png", "sub/thing.dat.png"}));
  EXPECT_EQ(DecodePng(dir / "thumbs/PIC.ANS.png"), (PngSize{80 * 9, 30 * 16}));
  EXPECT_EQ(DecodePng(dir / "thumbs/PIC.BIN.png"), (PngSize{80 * 9, 2 * 16}));
  EXPECT_EQ(DecodePng(dir / "thumbs/sub/thing.dat.png"), (PngSize{80 * 9, 16}));
  EXPECT_NE(("\n" + r.err)
                .find("\nveldrix: 'pack/sub/broken.adf' is not an ADF file: it is shorter than the 4289-byte "
                      "header\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("] pack/sub/deep/info.nfo\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("veldrix: rendered 6 of 7 files in "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(" s, 1 failed\n")) << r.err;
  EXPECT_EQ(Tree(dir.path() / "pack").size(), 10U);  // the pack itself is only read

  // A second run draws every picture again over the first.
  fs::remove(dir.path() / "pack/sub/broken.adf");
  fs::resize_file(dir.path() / "thumbs/PIC.ANS.png", 10);
  const Result again = Veldrix({"--render", "pack", "--output", "thumbs"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(DecodePng(dir / "thumbs/PIC.ANS.png"), (PngSize{80 * 9, 30 * 16}));
}

TEST_F(Collection, PathsAndOptions) {
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  fs::create_directories(dir.path() / "made");
  fs::create_directories(dir.path() / "void");
  WriteFile(dir / "a/one.ans", AnsiRows(5));
  WriteFile(dir / "a/same.ans", AnsiRows(1));
  WriteFile(dir / "b/same.ans", AnsiRows(1));
  WriteFile(dir / "b/named.md", AnsiRows(1));
  WriteFile(dir / "wide.bin", std::string(160 * 2 * 5, '\x1f'));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::set<std::string> drawn;  // under "out"
    std::string said;             // a line of standard error
  };
  const std::vector<Case> cases = {
      // Files given by name are drawn under their names whatever those are.
      {{"a/one.ans", "b/named.md", "--output", "out"}, 0, {"one.ans.png", "named.md.png"}, "rendered 2 of 2 files"},
      // One file into a folder that is there, or one named with a final slash.
      {{"a/one.ans", "--output", "made"}, 0, {}, "rendered 1 of 1 files"},
      {{"a/one.ans", "--output", "out/"}, 0, {"one.ans.png"}, "rendered 1 of 1 files"},
      // Two folders: each file under its place inside its own folder, so these two collide.
      {{"a", "b", "--output", "out"},
       1,
       {"one.ans.png", "same.ans.png"},
       "veldrix: cannot write 'out/same.ans.png' for 'b/same.ans': it is the picture of 'a/same.ans'"},
      {{"a/one.ans", "missing.ans", "--output", "out"},
       1,
       {"one.ans.png"},
       "veldrix: cannot open 'missing.ans': No such file or directory"},
      {{"a/one.ans", "a/one.ans", "--output", "out"}, 0, {"one.ans.png"}, "rendered 1 of 1 files"},
      {{"a/one.ans", "a/same.ans", "--output", "out", "--jobs", "0"},
       2,
       {},
       "veldrix: --jobs takes a count of files from 1 to 1024, not '0'"},
      {{"a", "--output", "out", "--scale", "9"}, 2, {}, "veldrix: --scale takes a whole factor from 1 to 8, not '9'"},
      {{"a", "--output", "out", "--columns", "0"}, 2, {}, "veldrix: --columns takes a width from 1 to 999, not '0'"},
      {{"void", "--output", "out"}, 0, {}, "veldrix: no art files found"},
      {{"a", "--output", "out.PNG"},
       2,
       {},
       "veldrix: cannot write 'out.PNG': a collection goes into a folder, not one .png file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = Veldrix(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(Tree(dir.path() / "out"), c.drawn);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    fs::remove_all(dir.path() / "out");
  }
  EXPECT_EQ(DecodePng(dir / "made/one.ans.png"), (PngSize{720, 80}));

  // The drawing options apply to every file.
  const Result r = Veldrix({"--render", "a/one.ans", "wide.bin", "--output", "out", "--font-width", "8", "--scale", "2",
                            "--columns", "160", "--aspect", "--jobs", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(DecodePng(dir / "out/one.ans.png"), (PngSize{160 * 8 * 2, 5 * 16 * 2 * 6 / 5}));
  EXPECT_EQ(DecodePng(dir / "out/wide.bin.png"), (PngSize{160 * 8 * 2, 5 * 16 * 2 * 6 / 5}));

  // Each file's own record gives its width, unless --no-sauce says otherwise.
  fs::create_directories(dir.path() / "rec");
  WriteFile(dir / "rec/wide.dat",
            AnsiRows(1) + "\x1a" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 100));
  ASSERT_EQ(Veldrix({"--render", "rec", "--output", "own"}).exit_code, 0);
  EXPECT_EQ(DecodePng(dir / "own/wide.dat.png"), (PngSize{100 * 9, 16}));
  ASSERT_EQ(Veldrix({"--render", "rec", "--output", "plain", "--no-sauce"}).exit_code, 0);
  EXPECT_EQ(DecodePng(dir / "plain/wide.dat.png"), (PngSize{80 * 9, 16}));

  // And its font, each at its height, unless --font names one for all.
  fs::create_directories(dir.path() / "fonts");
  for (const char* font : {"IBM VGA", "IBM EGA", "IBM VGA50"}) {
    WriteFile(
        dir / ("fonts/" + std::string(font) + ".ans"),
        AnsiRows(2) + "\x1a" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 80, 0, font));
  }
  ASSERT_EQ(Veldrix({"--render", "fonts", "--output", "drawn", "--sauce", "--jobs", "3"}).exit_code, 0);
  EXPECT_EQ(DecodePng(dir / "drawn/IBM VGA.ans.png"), (PngSize{720, 2 * 16}));
  EXPECT_EQ(DecodePng(dir / "drawn/IBM EGA.ans.png"), (PngSize{720, 2 * 14}));
  EXPECT_EQ(DecodePng(dir / "drawn/IBM VGA50.ans.png"), (PngSize{720, 2 * 8}));
  ASSERT_EQ(Veldrix({"--render", "fonts", "--output", "one", "--sauce", "--font", "IBM EGA 857"}).exit_code, 0);
  for (const char* font : {"IBM VGA", "IBM EGA", "IBM VGA50"}) {
    EXPECT_EQ(DecodePng(dir / ("one/" + std::string(font) + ".ans.png")), (PngSize{720, 2 * 14})) << font;
  }
}

TEST_F(Collection, LinksNeitherLoopNorReachOutOfTheTreeAndNothingIsWrittenThroughOne) {
  fs::create_directories(dir.path() / "pack/sub");
  fs::create_directories(dir.path() / "elsewhere");
  WriteFile(dir / "pack/sub/pic.ans", AnsiRows(1));
  WriteFile(dir / "elsewhere/secret.txt", "a secret");
  // The target is relative to the link's own folder, so loop leads back to pack; a walk that
  // followed it would never end.
  fs::create_directory_symlink("..", dir.path() / "pack/sub/loop");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "pack/away");
  fs::create_symlink(dir.path() / "elsewhere/secret.txt", dir.path() / "pack/secret.txt");
  // This link stays inside the tree, so it is drawn under its own name beside the picture of its
  // target.
  fs::create_symlink("sub/pic.ans", dir.path() / "pack/alias.ans");

  const Result r = Veldrix({"--render", "pack", "--output", "out"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Tree(dir.path() / "out"), (std::set<std::string>{"alias.ans.png", "sub/pic.ans.png"}));
  // Passing over a link that leaves the tree is reported but is not a failure: the exit code above
  // is still 0.
  EXPECT_NE(r.err.find("veldrix: passed over 'pack/secret.txt': it links to a file outside the folder given\n"),
            std::string::npos)
      << r.err;

  // A link where an output folder goes is not written through.
  fs::remove_all(dir.path() / "out");
  fs::create_directories(dir.path() / "out");
  // The picture of sub/pic.ans would land in elsewhere if this link were followed.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out/sub");
  const Result through = Veldrix({"--render", "pack", "--output", "out"});
  EXPECT_EQ(through.exit_code, 1) << through.err;
  EXPECT_NE(through.err.find("veldrix: cannot write 'out/sub/pic.ans.png': 'out/sub' is in the way and is not a "
                             "folder\n"),
            std::string::npos)
      << through.err;
  EXPECT_EQ(Tree(dir.path() / "elsewhere"), (std::set<std::string>{"secret.txt"}));
  // Only the picture behind the link fails; the one that goes directly into out is still drawn.
  EXPECT_TRUE(fs::exists(dir.path() / "out/alias.ans.png"));
}

// A file or an output folder replaced by a link while an earlier file is drawn: the file is judged as it is
// opened and the folder as it is written into, so nothing from outside the tree is drawn (a private file
// least of all) and nothing is written outside the output folder; the other files are drawn all the same.
TEST_F(Collection, LinksSwappedInDuringTheRunAreNotFollowedOut) {
  fs::create_directories(dir.path() / "elsewhere");
  WriteFile(dir / "elsewhere/private.ans", AnsiRows(1));
  fs::permissions(dir.path() / "elsewhere/private.ans", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* what;
    std::function<void()> swap;
    std::string said;
    std::set<std::string> drawn;
  };
  const std::vector<Case> cases = {
      {"a file replaced by a link to a private file",
       [&] {
         fs::remove(dir.path() / "pack/b.ans");
         fs::create_symlink(dir.path() / "elsewhere/private.ans", dir.path() / "pack/b.ans");
       },
       "\nveldrix: cannot open 'pack/b.ans': it links to a file outside the folder given\n",
       {"a.ans.png", "sub/c.ans.png"}},
      {"an output folder replaced by a link to another folder",
       [&] {
         fs::rename(dir.path() / "out/sub", dir.path() / "moved");
         fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out/sub");
       },
       "\nveldrix: cannot write 'out/sub/c.ans.png': 'out/sub' is in the way and is not a folder\n",
       {"a.ans.png", "b.ans.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "pack");
    fs::remove_all(dir.path() / "out");
    fs::remove_all(dir.path() / "moved");
    fs::create_directories(dir.path() / "pack/sub");
    for (const char* name : {"pack/a.ans", "pack/b.ans", "pack/sub/c.ans"}) WriteFile(dir / name, AnsiRows(2));
    test_support::HeldReads reads(dir.path() / "pack/a.ans");
    if (!reads.holding()) GTEST_SKIP() << reads.why_not();
    // One job, so the files are drawn in name order and the first read of a.ans comes before the others.
    const pid_t pid = Start({"--render", "pack", "--output", "out", "--jobs", "1"});
    reads.Serve(pid, [&](int n) {
      if (n == 1) c.swap();
    });
    const Result r = Finish(pid);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(("\n" + r.err).find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir.path() / "out"), c.drawn);
    EXPECT_EQ(Tree(dir.path() / "elsewhere"), (std::set<std::string>{"private.ans"}));
  }
}

// A run killed outright leaves its hidden picture beside the final name, and the next run that writes into
// that folder removes it: one file's, and a collection's in a folder of its own. The picture's file is held
// as it is opened, and the run killed there.
TEST_F(Collection, AKilledRunsHiddenPictureIsRemovedByTheNextRun) {
  fs::create_directories(dir.path() / "pack/sub");
  WriteFile(dir / "pack/sub/big.ans", AnsiRows(50));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--render", "pack/sub/big.ans", "--output", "out/sub/big.png"}, "sub/big.png"},
      {{"--render", "pack", "--output", "out"}, "sub/big.ans.png"},
  };
  for (const auto& [args, drawn] : cases) {
    SCOPED_TRACE(args.back());
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out/sub");
    test_support::HeldReads opens(dir.path() / "out/sub", FAN_OPEN_PERM | FAN_EVENT_ON_CHILD);
    if (!opens.holding()) GTEST_SKIP() << opens.why_not();
    const pid_t pid = Start(args);
    const std::string part = ".veldrix-" + std::to_string(pid) + "-1";
    opens.Serve(pid, [&](int) {
      if (fs::exists(dir.path() / "out/sub" / part)) kill(pid, SIGKILL);
    });
    Finish(pid);
    EXPECT_EQ(Tree(dir.path() / "out"), (std::set<std::string>{"sub/" + part}));

    const Result again = Veldrix(args);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(Tree(dir.path() / "out"), (std::set<std::string>{drawn}));
  }
}

TEST_F(Collection, AStopBySignalLeavesOnlyWholePictures) {
  fs::create_directories(dir.path() / "pack");
  const std::string art = AnsiRows(1000);
  // Enough large files that two jobs should still have work left when the signal arrives; the
  // check that fewer than 200 pictures exist depends on it.
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) WriteFile(dir / ("pack/" + std::to_string(i) + ".ans"), art);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    fs::remove_all(dir.path() / "out");
    const pid_t pid = Start({"--render", "pack", "--output", "out", "--jobs", "2"});
    // The deadline keeps a program that draws nothing from hanging the test; the check for at
    // least two pictures then fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Pictures(dir.path() / "out") < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal_number);
    const Result r = Finish(pid);
    // SIGINT gives 255 and SIGTERM 128 + 15 = 143. Both must be real exits, because Finish reports
    // -1 for a program the signal itself killed.
    EXPECT_EQ(r.exit_code, signal_number == SIGINT ? 255 : 128 + SIGTERM) << r.err;
    EXPECT_NE(r.err.find("veldrix: interrupted after rendering "), std::string::npos) << r.err;
    const std::set<std::string> left = Tree(dir.path() / "out");
    EXPECT_GE(left.size(), 2U);
    EXPECT_LT(left.size(), static_cast<size_t>(kFiles));
    for (const std::string& name : left) {
      SCOPED_TRACE(name);
      // A half-written file left under some other name fails here, and one under a final name
      // fails the decoding below.
      EXPECT_TRUE(name.ends_with(".ans.png"));
      EXPECT_EQ(DecodePng(dir / ("out/" + name)), (PngSize{720, 1000 * 16}));
    }
  }
}

TEST(ArtExtension, TheTwelveInAnyCaseAndNothingLikeThem) {
  for (const char* name : {"a.ans", "A.ASC", "a.Bin", "a.adf", "a.xb", "A.PCB", "a.iCe", "a.Tnd", "A.IDF", "A.NFO",
                           "file_id.diz", "a.b.txt", ".ans"}) {
    EXPECT_TRUE(formats::HasArtExtension(name)) << name;
  }
  for (const char* name : {"ans", "aans", "a.ansi", "a.an", "a.ans.png", "a.xbin", "a.", "README", "a_ans"}) {
    EXPECT_FALSE(formats::HasArtExtension(name)) << name;
  }
}

}  // namespace
