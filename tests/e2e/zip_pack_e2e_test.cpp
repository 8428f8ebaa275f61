// A pack written as one ZIP archive through the real program in a pseudo-terminal, stopped by a signal
// while the archive is written.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Key;
using e2e::PtySession;

class ZipPack : public e2e::VeldrixTest {
 protected:
  ZipPack() {
    config_record::ConfigRecord record = PackConfig();
    record.destination.Assign(Archive().string());
    test_support::WriteFile(pack / "VELDRIX.CFG", e2e::RecordBytes(record));
    test_support::WriteFile(pack / "A.ANS", "\x1B[1;31mA\r\n");
    std::ofstream(pack / "BIG.BIN").close();
    fs::resize_file(pack / "BIG.BIN", uintmax_t(1) << 30);  // sparse: read and deflated, never stored whole
  }

  fs::path Out() const { return pack.path() / "out"; }
  fs::path Archive() const { return Out() / "PACK.ZIP"; }

  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename());
    return names;
  }
};

// A signal once the archive has begun to fill its hidden file: the program ends as the signal says and leaves
// neither an archive nor the hidden file; an archive of that name from before, whose replacing was agreed
// to, stays as it was.
TEST_F(ZipPack, ASignalWhileTheArchiveIsWrittenLeavesNoArchiveAndNoHiddenFile) {
  struct Case {
    int signal_number;
    int exit_code;
    bool earlier;
  };
  for (const Case c :
       {Case{SIGTERM, 128 + SIGTERM, false}, Case{SIGHUP, 128 + SIGHUP, true}, Case{SIGINT, 255, false}}) {
    const bool earlier = c.earlier;
    SCOPED_TRACE(std::to_string(c.signal_number) + (earlier ? " over an earlier archive" : ""));
    fs::remove(Archive());
    if (earlier) test_support::WriteFile(Archive(), "an earlier pack");
    PtySession s(Options());
    WaitStarted(s);
    for (int i = 0; i < 4; ++i) s.SendKey(Key::kDown);  // over "..", "out" and A.ANS to BIG.BIN
    s.SendText("1");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("1 / -MORLEX-") != std::string::npos; }))
        << s.Describe();
    s.SendKey(Key::kF10);
    ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
    s.SendText(" ");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 5).text == "X"; })) << s.Describe();

    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, Out().c_str(), IN_MODIFY);
    s.SendKey(Key::kEnter);
    if (earlier) {
      ASSERT_TRUE(s.WaitForText("the destination archive would be replaced: y/n")) << s.Describe();
      s.SendText("y");
    }
    bool filling = false;
    while (!filling) {
      pollfd fd{watch, POLLIN, 0};
      ASSERT_EQ(poll(&fd, 1, 20'000), 1) << s.Describe();
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch, buffer, sizeof buffer);
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && std::string_view(e->name).starts_with(".veldrix-")) filling = true;
        p += sizeof(inotify_event) + e->len;
      }
    }
    close(watch);
    s.Signal(c.signal_number);
    EXPECT_EQ(s.WaitExit(), c.exit_code) << s.Describe();
    EXPECT_EQ(OutNames(), earlier ? std::vector<std::string>{"PACK.ZIP"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(test_support::ReadFile(Archive()), "an earlier pack");
    }
  }
}

}  // namespace
