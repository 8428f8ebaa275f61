/*
 * Checks how one error value is carried in a Result and worded for each place it is shown: the
 * status line, the runtime error end, standard error and a bare sentence. Each test builds errors
 * by hand and compares the full text, so any change of wording, quoting or punctuation shows up
 * here.
 */
#include "text/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace error {
namespace {

TEST(Error, AResultHoldsAValueOrTheErrorThatStoppedIt) {
  const Result<int> made = 7;
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value(), 7);
  // Filled by position: operation, path, host_errno, dos_code, and in a later test the reason as
  // the fifth.
  const Result<int> failed = Error{"could not open", "A.ANS", ENOENT, 2};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().path, "A.ANS");
  EXPECT_EQ(failed.error().dos_code, 2);
  EXPECT_TRUE(Result<>().ok());
  const Result<> refused = Error{"could not write", "OUT", EACCES, 5};
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().host_errno, EACCES);
}

TEST(Error, TheStatusLineCutsThePathSoTheReasonStays) {
  const Error saving{"could not save", "veldrix.tag", ENOSPC, 29};
  // With npos as the last argument the path stays whole and the line runs to 72 characters.
  EXPECT_EQ(StatusLine(saving, ", kept for this run", std::string::npos),
            "could not save veldrix.tag, kept for this run: no space left on device..");
  // Uncut, this would be 119 characters. The path gives way, keeping 17 of its 82, and 15 + 17 + 2
  // + 18 + 2 makes 54.
  EXPECT_EQ(StatusLine({"could not read", "a/" + std::string(80, 'x'), EIO, 30}, ""),
            "could not read a/" + std::string(15, 'x') + ": input/output error..");
  EXPECT_EQ(StatusLine({"could not read", "caf\xC3\xA9", 0, 0}, ""),
            "could not read caf\x82..");                                     // as the screen shows names
  EXPECT_EQ(StatusLine(saving, std::string(60, '-')).size(), kStatusCells);  // too long even without the path
  EXPECT_EQ(StatusLine({"nothing to do", "", 0, 0}, ""), "nothing to do..");
}

TEST(Error, TheRuntimeErrorEndNamesTheDosNumberAndTheStep) {
  // The line feed and carriage return in the path come out as the glyphs of bytes 0Ah and 0Dh, so
  // a file name cannot break the message into more lines.
  EXPECT_EQ(RuntimeEnd({"could not delete", "/x/\n\rY", ENOENT, 3}, "PackageSection"),
            "Runtime error 3 at PackageSection.\n-- could not delete /x/\u25D9\u266AY: No such file or directory\n");
  EXPECT_EQ(RuntimeEnd({"could not read the current directory", "", 0, 100}, "Start"),
            "Runtime error 100 at Start.\n-- could not read the current directory\n");
}

TEST(Error, StandardErrorQuotesThePathAndAlwaysGivesAReason) {
  EXPECT_EQ(StandardError({"cannot read", "a\x1b.ans", ENOENT, 2}),
            "veldrix: cannot read 'a\u2190.ans': No such file or directory\n");
  // With a path but neither errno nor reason, the text falls back to an input/output error; the
  // next case, holding only an operation, ends without one.
  EXPECT_EQ(StandardError({"cannot write", "out", 0, 0}), "veldrix: cannot write 'out': Input/output error\n");
  EXPECT_EQ(StandardError({"--sauce-out goes with a .bin output"}), "veldrix: --sauce-out goes with a .bin output\n");
  EXPECT_EQ(Sentence({"cannot read the current directory", "", EACCES, 5}),
            "cannot read the current directory: Permission denied");
}

// A library's words (an archive reader's, the module loader's) are the reason wherever the host gave no errno,
// and the host's errno wins where it gave one.
TEST(Error, ALibrarysWordsAreTheReasonWhereTheHostGaveNone) {
  const Error damaged{.operation = "cannot read", .path = "PACK.ZIP", .reason = "Truncated input file"};
  EXPECT_EQ(StatusLine(damaged, ""), "cannot read PACK.ZIP: Truncated input file..");
  EXPECT_EQ(RuntimeEnd({"could not read", "PACK.ZIP", 0, 30, "bad\ncrc"}, "CopyFile"),
            "Runtime error 30 at CopyFile.\n-- could not read PACK.ZIP: bad\u25D9crc\n");
  EXPECT_EQ(StandardError(damaged), "veldrix: cannot read 'PACK.ZIP': Truncated input file\n");
  EXPECT_EQ(Sentence({.operation = "cannot load", .reason = "no entry point"}), "cannot load: no entry point");
  EXPECT_EQ(Sentence({"cannot open", "X.ZIP", ENOENT, 0, "ignored"}), "cannot open 'X.ZIP': No such file or directory");
}

}  // namespace
}  // namespace error
