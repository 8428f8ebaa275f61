#pragma once
// What the end-to-end tests of veldrix share: a pack directory with its configuration file, a private base for
// the program's scratch directory, sessions of the real binary run there, and the readings they assert on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include "config/config_record.hpp"
#include "e2e/harness/pty_session.hpp"
#include "support/temp_dir.hpp"

namespace e2e {

// The section titles of the pack's VELDRIX.CFG.
inline constexpr std::array<const char*, config_record::kSectionCount> kPackTitles = {
    "UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};

// The user (nobody) whom tests run veldrix as where root's powers would hide what a user meets.
inline constexpr int kNobody = 65534;

inline std::string RecordBytes(const config_record::ConfigRecord& record) {
  return {reinterpret_cast<const char*>(&record), sizeof record};
}

// Cells `first` to `last` of a row, their glyphs joined, trailing blanks removed.
inline std::string Cells(const PtySession& s, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += s.Cell(column, row).text;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The glyphs and colours of the cells `columns` x `rows` from (left, top) cells off the top left, as text: two
// screens equal where these are equal.
inline std::string ShownCells(const PtySession& s, int columns = 80, int rows = 25, int left = 0, int top = 0) {
  std::ostringstream out;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const CellInfo cell = s.Cell(left + column, top + row);
      out << cell.text << '{' << cell.fg << (cell.fg_default ? "d" : "") << ' ' << cell.bg
          << (cell.bg_default ? "d" : "") << (cell.blink ? " blink" : "") << '}';
    }
    out << '\n';
  }
  return out.str();
}

class VeldrixTest : public ::testing::Test {
 protected:
  VeldrixTest() {
    std::filesystem::create_directory(pack / "out");
    test_support::WriteFile(pack / "VELDRIX.CFG", RecordBytes(PackConfig()));
  }

  config_record::ConfigRecord PackConfig() const {
    config_record::ConfigRecord record{};
    for (size_t k = 0; k < kPackTitles.size(); ++k) record.section_titles[k].Assign(kPackTitles[k]);
    record.destination.Assign(pack.path().string() + "/out/");
    return record;
  }

  SessionOptions Options(int columns = 80, int rows = 25) const {
    SessionOptions o;
    o.binary = VeldrixBinary();
    o.cwd = pack.path().string();
    o.columns = columns;
    o.rows = rows;
    o.env["XDG_RUNTIME_DIR"] = scratch.path().string();
    return o;
  }

  // The same run as nobody: tests run as root, for whom no directory is read-only. The pack is opened to
  // everyone and the scratch base given to nobody.
  SessionOptions Unprivileged(int columns = 80, int rows = 25) const {
    SessionOptions o = Options(columns, rows);
    o.args.insert(o.args.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                   "--clear-groups", o.binary});
    o.binary = "/usr/bin/setpriv";
    chmod(pack.path().c_str(), 0755);
    EXPECT_EQ(chown(scratch.path().c_str(), kNobody, kNobody), 0);
    return o;
  }

  // The browser has faded in and takes keys (it drops those typed during the fade): the legend's light green,
  // among the last colours to arrive, is there (on the screen centred in a larger terminal). In true colour only:
  // in 256 the last steps look alike.
  static void WaitStarted(PtySession& s) {
    const int left = (s.Screen().Columns() - 80) / 2, top = (s.Screen().Rows() - 25) / 2;
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      return p.AltScreen() && p.Cell(left + kLastLegendColumn, top + 3).fg == Rgb{0x55, 0xFF, 0x55};
    })) << s.Describe();
  }

  static void ExpectRestored(const PtySession& s) {
    EXPECT_EQ(TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
    EXPECT_EQ(s.SlaveStatusFlags() & O_NONBLOCK, 0);
    EXPECT_FALSE(s.AltScreen());
    EXPECT_TRUE(s.CursorVisible());
  }

  bool ScratchLeft() const { return !std::filesystem::is_empty(scratch.path()); }

  static constexpr int kLastLegendColumn = 61;  // the "9" of "section quick colors ::"

  test_support::TempDir pack;
  test_support::TempDir scratch;
};

}  // namespace e2e
