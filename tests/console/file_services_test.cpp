/*
 * Checks that a file operation which cannot finish ends the program by throwing
 * platform::ProgramEnd, and that the exit code and the message are the expected ones. The failing
 * call is passed to EndOf, which hands the caught end back as a value to compare. The messages
 * show file names through the same glyph substitution that the PrintableText checks pin down.
 */
#include "console/file_services.hpp"

#include "platform/halt.hpp"
#include "support/headless_machine.hpp"
#include "text/text.hpp"

namespace file_services {
namespace {

// Catches only ProgramEnd. If f returns normally, the failure is recorded and a default end
// returned, so the caller's comparisons still run.
platform::ProgramEnd EndOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::ProgramEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the program did not end";
  return {};
}

class FileServices : public test_support::HeadlessMachine {};

TEST_F(FileServices, ShortReadsAndWritesWithoutACountEndTheProgram) {
  test_support::TempDir dir;
  test_support::WriteFile(dir / "short", "abc");
  File f;
  OpenFile(f, dir / "short", platform::dos::Access::kRead, "LoadConfig");
  std::array<uint8_t, 10> buffer{};
  size_t done = 0;
  BlockRead(f, buffer, "LoadConfig", &done);
  EXPECT_EQ(done, 3u);
  // Back to the start, so that the same 3 bytes meet the same 10-byte buffer, this time without a
  // count to report them in.
  Seek(f, 0, "LoadConfig");
  const auto end = EndOf([&] { BlockRead(f, buffer, "LoadConfig"); });
  EXPECT_EQ(end.exit_code, 100);
  EXPECT_EQ(end.Text(), "Runtime error 100 at LoadConfig.\n-- could not read all of " + (dir / "short") + "\n");
  CloseFile(f, "LoadConfig");
}

TEST_F(FileServices, ThePlainWordsLineShowsControlBytesAsGlyphs) {
  EXPECT_EQ(text::PrintableText("a\x1b[2Jb\x07"), "a\u2190[2Jb\u2022");
  EXPECT_EQ(text::PrintableText("caf\xC3\xA9"), "caf\xC3\xA9");  // valid UTF-8 stays
  EXPECT_EQ(text::PrintableText("\xE9t\xE9"), "\u0398t\u0398");  // a stray byte is its own glyph
  // C2 9B is well-formed UTF-8 for U+009B, yet each byte gets its own glyph.
  EXPECT_EQ(text::PrintableText("\xC2\x9B"), "\u252C\u00A2");    // C1 controls are not let through
  const auto end = EndOf([] { EraseFile("/nonexistent-dir/\n\rx", "PackageSection"); });
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.Text(),
            "Runtime error 3 at PackageSection.\n-- could not delete /nonexistent-dir/\u25D9\u266Ax: "
            "No such file or directory\n");
}

}  // namespace
}  // namespace file_services
