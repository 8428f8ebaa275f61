/*
 * Tests the viewer from the call to ViewFile until the browser's screen is back, on an emulated
 * machine whose keys are scheduled by frame number. A typical test writes a picture, draws a
 * browser screen, installs a handler that samples the display in each frame, schedules the key
 * that will leave, and only then calls ViewFile, which returns once that key has been read. What
 * the handler kept is compared afterwards, since the display has been reset by then. Frame numbers
 * run on through a test, so loops schedule relative to the current count. The width menu is tested
 * both by itself and on the way into a picture.
 */
#include "viewer/viewer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "picture/adf.hpp"
#include "picture/xbin.hpp"
#include "platform/halt.hpp"
#include "support/sauce_files.hpp"
#include "support/unprivileged.hpp"
#include "viewer/bin_adf.hpp"
#include "viewer_fixture.hpp"

namespace viewer {
namespace {

namespace scan = platform::scan;
using platform::KeyPair;

// A pair is the character and then the scan code; the arrow keys have no character and carry 0.
constexpr KeyPair kEnterKey{13, scan::kEnter};
constexpr KeyPair kEscKey{27, scan::kEsc};
constexpr KeyPair kUpKey{0, scan::kUp};
constexpr KeyPair kDownKey{0, scan::kDown};

// Adds to the emulated machine a browser screen to return to, a recorder for the first frame, and
// test pictures whose cells tell their row and column.
class ViewFileTest : public viewer_test::ViewerMachine {
 protected:
  // A screen as the browser leaves it: bright backgrounds, no cursor, a pattern of every attribute.
  std::vector<uint8_t> DrawBrowser() {
    // This is the screen memory itself, so the loop draws directly on it; the return statement
    // makes the copy that ExpectBrowserBack compares with later.
    auto screen = text_console::Screen();
    for (size_t i = 0; i < screen.size(); i += 2) {
      screen[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
      // The attribute is the cell number cut to a byte: cell 255 has FF and cell 256 starts again
      // at 00, so a screen of 2000 cells holds all 256 values.
      screen[i + 1] = static_cast<uint8_t>(i / 2);
    }
    screen_services::SetBrightBackground();
    screen_services::HideCursor();
    return {screen.begin(), screen.end()};
  }

  // Checks the cells and also the state a view changes: blinking, cursor, keyboard hook, scrolling
  // registers and character width. A key left waiting fails too, as the browser would read it as
  // its own, and so does a stash file left in the scratch directory.
  void ExpectBrowserBack(const std::vector<uint8_t>& browser) {
    const auto screen = text_console::Screen();
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), browser.begin(), browser.end()));
    EXPECT_FALSE(vga().attributes.BlinkEnabled());
    EXPECT_EQ(vga().cursor.shape, text_console::kCursorHidden);
    EXPECT_FALSE(machine().keyboard.KeyWaiting());
    EXPECT_FALSE(machine().keyboard.HookInstalled());
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf(screen_services::kStashFileName)));
    // 40 is the offset for rows of 80 columns; a wider picture's value left here would shear the
    // browser's screen.
    EXPECT_EQ(vga().crtc.Register(platform::Crtc::kOffset), 40);
    EXPECT_EQ(vga().PresetRowScan(), 0);
    EXPECT_EQ(vga().clocking.CharacterWidth(), 9);
  }

  // The rows of the first frame shown, and whether every cell of it was black (zero bytes).
  struct FirstFrame {
    // Index 0 is screen row 1.
    std::vector<std::string> rows;
    std::vector<std::string> attributes;  // of columns 1 to 6
    // Starts false, so a view that showed no frame at all doesn't pass for a black one.
    bool black = false;
  };
  // Call it before ViewFile, and before wrapping on_frame in a handler of the test's own. The
  // reference returned is to the one record the fixture has: the next call empties it, so results
  // of an earlier view must be read first.
  const FirstFrame& WatchFirstFrame() {
    first_frame_ = {};
    watcher().on_frame = [this](uint64_t) {
      FirstFrame& first = first_frame_;
      // The rows double as the mark that a frame was recorded; later frames, perhaps scrolled,
      // leave the record alone.
      if (!first.rows.empty()) return;
      first.black = true;
      for (int r = 1; r <= platform::kScreenRows; ++r) {
        first.rows.push_back(Row(r));
        first.attributes.push_back(Attributes(r, 1, 6));
        for (int c = 0; c < platform::kScreenColumns; ++c) {
          const platform::VisibleCell cell = vga().Visible(c, r - 1);
          // Character and attribute must both be zero: a blank drawn as a space in grey on black
          // doesn't count as black.
          first.black = first.black && cell.character == 0 && cell.attribute == 0;
        }
      }
    };
    return first_frame_;
  }

  // Row r, column c of a test picture: the letter 'A' + r − 1 in column 1, the last digit of c elsewhere.
  static char BinChar(int row, int column) {
    // Row 3 of a wide picture begins "C23456789012", so the letter gives the row and the digits
    // show a window that is off by a few columns. A shift by exactly ten columns looks the same
    // away from column 1.
    return column == 1 ? static_cast<char>('A' + row - 1) : static_cast<char>('0' + column % 10);
  }
  // The bytes of a raw picture, character then 1F, without header or row ends: the width is known
  // only to whoever reads it.
  static std::string BinRows(int rows, int columns) {
    std::string bytes;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        bytes.push_back(BinChar(r, c));
        bytes.push_back(static_cast<char>(0x1F));
      }
    }
    return bytes;
  }
  // The 80 characters the screen shows of a picture row from `first_column` on.
  static std::string BinRowText(int row, int columns, int first_column) {
    // A row that ends inside the window gives a shorter text. For row 1 of 160 columns from column
    // 81 the text runs "1234567890..." up to column 160, with no letter in it.
    std::string text;
    for (int c = first_column; c < first_column + 80 && c <= columns; ++c) text.push_back(BinChar(row, c));
    return text;
  }

 private:
  FirstFrame first_frame_;
};

TEST_F(ViewFileTest, AnAnsiPictureIsShownAndTheBrowserComesBackAsItWas) {
  // Bold, red and blue background make 1C: blue 1 in the high half, red 4 plus 8 for bold in the
  // low half. After the reset, blink sets bit 7 and turns 07 into 87.
  WriteFile("pic.ans", "\x1b[1;31;44mHELLO\r\n\x1b[0mworld\x1b[5m!");
  const std::vector<uint8_t> browser = DrawBrowser();
  // This key is in the buffer before the viewer starts; it must neither end the view nor be left
  // for the browser.
  machine().keyboard.Make(0x1E, 'a');  // typed while the picture was rendered
  const FirstFrame& first = WatchFirstFrame();
  bool blinking_seen = false;
  uint16_t cursor_seen = 0;
  // The capture copies the handler WatchFirstFrame installed before this assignment replaces it.
  // Without the call to watch, the first frame would not be recorded and first.rows[0] would be
  // out of range.
  watcher().on_frame = [&, watch = watcher().on_frame](uint64_t frame) {
    watch(frame);
    blinking_seen = blinking_seen || vga().attributes.BlinkEnabled();
    cursor_seen = vga().cursor.shape;
  };
  // A letter and an arrow key don't leave; Esc made in frame 20 does, hence the count of 20 frames
  // below.
  HoldKey(0x2D, 3, 2, 'x');
  HoldKey(scan::kDown, 6, 3);
  HoldKey(scan::kEsc, 20, 1, 27);
  ViewFile("pic.ans");
  EXPECT_EQ(first.rows[0], "HELLO");
  EXPECT_EQ(first.attributes[0], "1C 1C 1C 1C 1C 00");
  EXPECT_EQ(first.rows[1], "world!");
  EXPECT_EQ(first.attributes[1], "07 07 07 07 07 87");
  EXPECT_FALSE(blinking_seen);  // bit 7 shows a bright background
  EXPECT_EQ(cursor_seen, text_console::kCursorOff);
  EXPECT_EQ(watcher().FrameCount(), 20u);
  ExpectBrowserBack(browser);
}

// The makes at frames 1, 20, 30 and 40 are one long press with its repeats, let go in frame 50.
// Only the new press in frame 80 may close the view, so the frame count tells which Enter did it.
TEST_F(ViewFileTest, EnterHeldFromTheBrowserDoesNotCloseTheViewer) {
  WriteFile("pic.ans", "X");
  using Kind = display::HeadlessDisplay::Event::Kind;
  for (const uint64_t frame : {1, 20, 30, 40}) watcher().Schedule({frame, Kind::kMake, scan::kEnter, 13, 0});
  watcher().Schedule({50, Kind::kBreak, scan::kEnter, 0, 0});
  HoldKey(scan::kEnter, 80, 1, 13);
  // Takes the first make as the browser would, so the viewer starts with the key down but its
  // character already read.
  ASSERT_EQ(text_console::ReadKey(), 13);  // the browser's Enter, still held
  ViewFile("pic.ans");
  EXPECT_EQ(watcher().FrameCount(), 80u);
  EXPECT_FALSE(machine().keyboard.KeyWaiting());
}

TEST_F(ViewFileTest, TheMessageStaysWhenTheBufferRefusesItsMoves) {
  WriteFile("pic.ans", "X");
  // Takes the place of the fixture's handle, so the picture can't come from the block, and the
  // first frame still shows the message drawn before it.
  view.handle = 999;
  const FirstFrame& first = WatchFirstFrame();
  HoldKey(scan::kEsc, 2, 1);
  ViewFile("pic.ans");
  EXPECT_EQ(first.rows[0], "man fucking chill, clearing the xms..");
  EXPECT_EQ(first.attributes[0], "0F 07 07 07 0F 07");
}

// With the viewer disabled the call returns without a single frame, so no key is scheduled to
// leave it.
TEST_F(ViewFileTest, NothingHappensWithTheViewerOff) {
  WriteFile("pic.ans", "X");
  view.enabled = false;
  const std::vector<uint8_t> browser = DrawBrowser();
  ViewFile("pic.ans");
  EXPECT_EQ(watcher().FrameCount(), 0u);
  ExpectBrowserBack(browser);
}

// Three files that don't exist and one ADF too short to use give a black view that Esc closes as
// usual. For the missing .bin no menu keys are scheduled, as the width isn't asked.
TEST_F(ViewFileTest, WhatCannotBeShownIsBlackAndTheProgramGoesOn) {
  // Filled with 3F so that a palette taken from it would show: colour 1 would be 63, 63, 63
  // instead of the standard blue checked below.
  WriteFile("short.adf", std::string(4288, '\x3f'));
  for (const char* name : {"gone.bin", "gone.adf", "gone.ans", "short.adf"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> browser = DrawBrowser();
    const FirstFrame& first = WatchFirstFrame();
    platform::Rgb6 colour_one{};
    watcher().on_frame = [&, watch = watcher().on_frame](uint64_t frame) {
      watch(frame);
      colour_one = vga().dac.Entry(1);
    };
    // The frame count carries over from the previous name, so Esc is placed three frames on from
    // wherever it stands.
    HoldKey(scan::kEsc, watcher().FrameCount() + 3, 1, 27);
    ViewFile(name);  // no width menu, no runtime error
    EXPECT_TRUE(first.black);
    EXPECT_EQ(colour_one, (platform::Rgb6{0, 0, 42}));  // the standard palette
    ExpectBrowserBack(browser);
  }
}

// A name listed as a file that has become a FIFO or a directory since the scan: the viewer neither waits
// on the FIFO for a writer nor ends on reading the directory, and shows black.
TEST_F(ViewFileTest, ANameThatIsNoLongerAFileShowsBlack) {
  ASSERT_EQ(mkfifo("then.ans", 0644), 0);
  std::filesystem::create_directory("then.bin");
  for (const char* name : {"then.ans", "then.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> browser = DrawBrowser();
    const FirstFrame& first = WatchFirstFrame();
    HoldKey(scan::kEsc, watcher().FrameCount() + 3, 1, 27);
    ViewFile(name);
    EXPECT_TRUE(first.black);
    ExpectBrowserBack(browser);
  }
}

TEST_F(ViewFileTest, ClearingTakesTheWholeBlock) {
  // Filled with ones first, so a byte the clearing missed, at either end of the block, is found.
  const std::vector<uint8_t> ones(xms::kViewBufferBytes, 0xFF);
  ASSERT_TRUE(xms::XmsStore(view.handle, 0, xms::kViewBufferBytes, ones.data()));
  ClearViewBuffer(view.handle);
  EXPECT_TRUE(std::all_of(Block().begin(), Block().end(), [](uint8_t b) { return b == 0; }));
}

// Drives the menu that asks for a .bin file's width. The keys are queued before the call because
// AskBinWidth returns only after an item has been picked. It answers in bytes a row, two for each
// column: 80 columns give 160.
class WidthMenu : public ViewFileTest {
 protected:
  uint16_t Ask(const std::vector<KeyPair>& keys) {
    for (const KeyPair k : keys) watcher().Press(k);
    return bin_adf::AskBinWidth();
  }
  // The third item, and a width typed into it.
  uint16_t AskTyped(std::string_view typed) {
    // Two Downs reach the third item and Enter opens its field; the second Enter ends the typing.
    for (const KeyPair k : {kDownKey, kDownKey, kEnterKey}) watcher().Press(k);
    watcher().Type(typed);
    watcher().Press(kEnterKey);
    return bin_adf::AskBinWidth();
  }
};

TEST_F(WidthMenu, KeysPickAnItem) {
  struct Case {
    const char* what;
    std::vector<KeyPair> keys;
    uint16_t row_bytes;
  };
  // The stops at both ends are seen through the result: three Downs go 1, 2, 3, 3, then Up gives
  // item 2 and 320, which a bar that wrapped round would miss. P and H match the arrows because
  // the arrows' scan codes, 50 and 48 hex, are the character codes of those letters.
  const std::vector<Case> cases = {
      {"Enter on the first item", {kEnterKey}, 160},
      {"Esc picks as Enter does", {kEscKey}, 160},
      {"Down, Enter", {kDownKey, kEnterKey}, 320},
      {"Esc on the second item", {kDownKey, kEscKey}, 320},
      {"Up on the first item does nothing", {kUpKey, kEnterKey}, 160},
      {"Down on the last item does nothing", {kDownKey, kDownKey, kDownKey, kUpKey, kEnterKey}, 320},
      {"P and H read as Down and Up", {{'P', 0x19}, {'P', 0x19}, {'H', 0x23}, kEnterKey}, 320},
      {"other keys are ignored", {{'x', 0x2D}, {0, scan::kRight}, {' ', scan::kSpace}, kEnterKey}, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ask(c.keys), c.row_bytes);
  }
}

TEST_F(WidthMenu, TypedWidths) {
  struct Case {
    const char* typed;
    uint16_t row_bytes;
  };
  // The menu itself doesn't check the range: 79 comes back as 158, and text that is no number as
  // 0. A dollar sign means hexadecimal, so $A0 is 160 columns and 320 bytes. The answer is
  // unsigned, so -5 columns come back as 65526.
  for (const Case c : {Case{"80", 160}, Case{" 90", 180}, Case{"$A0", 320}, Case{"79", 158}, Case{"abc", 0},
                       Case{"", 0}, Case{"-5", static_cast<uint16_t>(-10)}, Case{"999", 1998}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(AskTyped(c.typed), c.row_bytes);
    // Pads the typed text to the field's three characters. A case longer than three would make the
    // count wrap to a huge number.
    const std::string field = c.typed + std::string(3 - std::string_view(c.typed).size(), ' ');
    EXPECT_EQ(Row(2), std::string(35, ' ') + "[ " + field + " ]");
  }
}

TEST_F(WidthMenu, TheMenuAsDrawn) {
  // The screen is read after the menu has returned, so it shows the final state: the bar on the
  // second item and that item's width in the field.
  Ask({kDownKey, kEnterKey});
  EXPECT_EQ(Screen(),
            "         .. SO i AM THiNKiN, WHY DONT YA JUST SELECT THA BiNARY WiDTH  ..\n"
            "                                   [ 160 ]\n"
            "\n"
            "                             view with 8o_ columnz!@!\n"
            "                             view with 16o columnz!@!\n"
            "                             enter irregular width!@!");
  EXPECT_EQ(Row(1).size(), 73u);
  EXPECT_EQ(AttributeAt(10, 1), 0x08);
  EXPECT_EQ(AttributeAt(16, 1), 0x0F);  // the bright i
  // The high half of an attribute is the background. The item's text starts in column 30, so the
  // bar reaches two cells further left.
  for (int c = 28; c <= 54; ++c) {
    EXPECT_EQ(AttributeAt(c, 4) >> 4, 0) << c;
    EXPECT_EQ(AttributeAt(c, 5) >> 4, 1) << c;  // the bar, 27 cells
  }
  EXPECT_EQ(AttributeAt(55, 5) >> 4, 0);
  EXPECT_EQ(AttributeAt(40, 4), 0x0F);  // "8" of "8o_"
}

// The check that AskBinWidth leaves out is made on the way into the picture: 79 brings the menu up
// again with the bar on its first item, which is why both rounds need the same two Downs.
TEST_F(WidthMenu, AWidthOutOfRangeAsksAgain) {
  WriteFile("pic.bin", BinRows(30, 80));
  for (const char* typed : {"79", "80"}) {
    for (const KeyPair k : {kDownKey, kDownKey, kEnterKey}) watcher().Press(k);
    watcher().Type(typed);
    watcher().Press(kEnterKey);
  }
  const FirstFrame& first = WatchFirstFrame();
  watcher().Press(kEscKey);
  ViewFile("pic.bin");
  EXPECT_EQ(first.rows[0], BinRowText(1, 80, 1));
  // At 79 columns this row would begin 24 cells early, so it shows more clearly than row 1 that
  // the second answer was used.
  EXPECT_EQ(first.rows[24], BinRowText(25, 80, 1));
}

TEST_F(WidthMenu, ABinAt160ColumnsScrollsRightToItsLastColumn) {
  // The 200 bytes at the end don't fill a row of 320; they must not disturb the rows before them.
  WriteFile("wide.bin", BinRows(30, 160) + std::string(200, 'S'));
  std::vector<std::string> last_rows;
  watcher().on_frame = [&](uint64_t) { last_rows = {Row(1), Row(25)}; };
  watcher().Press(kDownKey);
  watcher().Press(kEnterKey);
  // The menu keys take up frames of their own, so scrolling is counted from the last of them.
  const uint64_t start = watcher().LastScheduledFrame();
  HoldKey(scan::kRight, start + 1, 100);
  HoldKey(scan::kEsc, start + 120, 1);
  ViewFile("wide.bin");
  EXPECT_EQ(last_rows[0], BinRowText(1, 160, 81));
  EXPECT_EQ(last_rows[1], BinRowText(25, 160, 81));
}

TEST_F(ViewFileTest, AnAdfBringsItsPaletteAndFontForTheViewOnly) {
  std::string adf(adf::kPictureOffset, '\0');
  adf[adf::kVersionOffset] = 1;
  // Each colour gets three different levels within the DAC's range of 0 to 63, so swapped channels
  // or shifted entries would show.
  for (size_t i = 0; i < adf::kPaletteEntries; ++i) {
    adf[adf::kPaletteOffset + 3 * i] = static_cast<char>(i);
    adf[adf::kPaletteOffset + 3 * i + 1] = static_cast<char>(63 - i);
    adf[adf::kPaletteOffset + 3 * i + 2] = static_cast<char>(i / 2);
  }
  for (size_t i = 0; i < adf::kFontBytes; ++i) {
    adf[adf::kFontOffset + i] = static_cast<char>(i * 7);
  }
  WriteFile("pic.adf", adf + BinRows(25, 80) + "SAUCE00" + std::string(122, ' '));
  const FirstFrame& first = WatchFirstFrame();
  std::array<platform::Rgb6, 64> palette{};
  std::vector<uint8_t> glyph_a;
  int character_width = 0;
  // Starts as the opposite of what is expected, so the check can't pass unless a frame was
  // sampled.
  bool blinking = true;
  watcher().on_frame = [&, watch = watcher().on_frame](uint64_t frame) {
    watch(frame);
    for (uint8_t i = 0; i < 64; ++i) palette[i] = vga().dac.Entry(i);
    const auto glyph = vga().font.Glyph('A');
    glyph_a.assign(glyph.begin(), glyph.end());
    character_width = vga().clocking.CharacterWidth();
    blinking = vga().attributes.BlinkEnabled();
  };
  HoldKey(scan::kEsc, 2, 1);
  ViewFile("pic.adf");
  for (uint8_t i = 0; i < 64; ++i) {
    EXPECT_EQ(palette[i], (platform::Rgb6{i, static_cast<uint8_t>(63 - i), static_cast<uint8_t>(i / 2)})) << int(i);
  }
  ASSERT_EQ(glyph_a.size(), 16u);
  for (size_t line = 0; line < 16; ++line) {
    EXPECT_EQ(glyph_a[line], static_cast<uint8_t>((size_t{'A'} * 16 + line) * 7)) << line;
  }
  // The picture's font is shown in cells 8 dots wide, the browser's in cells of 9.
  EXPECT_EQ(character_width, 8);
  EXPECT_FALSE(blinking);
  EXPECT_EQ(first.rows[0], BinRowText(1, 80, 1));
  EXPECT_EQ(first.rows[24], BinRowText(25, 80, 1));
  // The mode reset gave the standard colours and font back.
  platform::Vga standard;
  // Compared with a newly made adapter, since the values sampled during the view were the file's.
  for (uint8_t i = 0; i < 64; ++i) EXPECT_EQ(vga().dac.Entry(i), standard.dac.Entry(i)) << int(i);
  const auto glyph = vga().font.Glyph('A');
  EXPECT_TRUE(std::equal(glyph.begin(), glyph.end(), standard.font.Glyph('A').begin()));
}

TEST_F(ViewFileTest, AReadOnlyPictureCanBeViewed) {
  WriteFile("locked.bin", BinRows(25, 80));
  WriteFile("locked.ans", "HI");
  ASSERT_EQ(chmod((pictures / "locked.bin").c_str(), 0444), 0);
  ASSERT_EQ(chmod((pictures / "locked.ans").c_str(), 0444), 0);
  // Another user must be able to enter the directory and read the files, yet not write to them.
  ASSERT_EQ(chmod(pictures.path().c_str(), 0755), 0);
  // The outcome comes back as a number: 0 when both pictures were shown, 1 when one was not, 2
  // when something was thrown.
  const int result = test_support::RunUnprivileged([this] {
    try {
      scratch.Create();  // one this user may write to
      const FirstFrame& first = WatchFirstFrame();
      watcher().Press(kEnterKey);  // 80 columns
      HoldKey(scan::kEsc, watcher().LastScheduledFrame() + 3, 1);
      ViewFile("locked.bin");
      // Must be worked out before the next WatchFirstFrame, because first and second refer to the
      // same record. The test for empty rows turns a view without frames into a plain failure.
      const bool bin_shown = !first.rows.empty() && first.rows[0] == BinRowText(1, 80, 1);
      const FirstFrame& second = WatchFirstFrame();
      HoldKey(scan::kEsc, watcher().LastScheduledFrame() + 3, 1);
      ViewFile("locked.ans");
      const bool ans_shown = !second.rows.empty() && second.rows[0] == "HI";
      scratch.Remove();
      return bin_shown && ans_shown ? 0 : 1;
    } catch (...) {
      return 2;
    }
  });
  EXPECT_EQ(result, 0);
}

// With the record honoured, a 132-column ANSI is 132 wide: the window scrolls right to its column 53 and down
// to its last row, and blinks where iCE colours are off. Without, it wraps at 80 as it always has. The cursor
// wraps past the last character, so the picture has one empty row more: screen row 24 shows the last one drawn.
TEST_F(ViewFileTest, TheSauceRecordGivesTheWidthAndTheBlinking) {
  std::string art;
  for (int r = 1; r <= 40; ++r) {
    for (int c = 1; c <= 132; ++c) art.push_back(BinChar(r, c));
  }
  struct Case {
    bool honour;
    uint8_t flags;
    std::string first_row, last_row;
    bool blinking;
  };
  // At 132 columns there are 40 rows and the empty one, so the lowest window starts at row 41 - 24
  // = 17 and its row 24 is row 40. At 80 columns the 5280 characters make 66 rows and the empty
  // one: the window starts at row 43, after 42 * 80 characters, and its row 24 is row 66.
  const std::vector<Case> cases = {
      {true, 0x01, BinRowText(17, 132, 53), BinRowText(40, 132, 53), false},
      {true, 0x00, BinRowText(17, 132, 53), BinRowText(40, 132, 53), true},
      {false, 0x00, art.substr(42 * 80, 80), art.substr(65 * 80, 80), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.honour) + " " + std::to_string(c.flags));
    const std::string record = test_support::SauceRecordBytes("wide", "a");
    WriteFile("wide.ans", art + '\x1A' + test_support::TypedRecord(record, 1, 1, 132, c.flags));
    const std::vector<uint8_t> browser = DrawBrowser();
    std::vector<std::string> last_rows;
    bool blinking_seen = false;
    watcher().on_frame = [&](uint64_t) {
      last_rows = {Row(1), Row(24)};
      blinking_seen = blinking_seen || vga().attributes.BlinkEnabled();
    };
    const uint64_t start = watcher().FrameCount();
    HoldKey(scan::kRight, start + 1, 100);
    // End and Right go down together: one sets the row, the other moves the window the 52 columns
    // to the right edge.
    HoldKey(scan::kEnd, start + 1, 2);
    HoldKey(scan::kEsc, start + 120, 1);
    EXPECT_EQ(ViewFile("wide.ans", c.honour), "");
    ASSERT_EQ(last_rows.size(), 2u);
    EXPECT_EQ(last_rows[0], c.first_row);
    EXPECT_EQ(last_rows[1], c.last_row);
    EXPECT_EQ(blinking_seen, c.blinking);
    ExpectBrowserBack(browser);
  }
}

TEST_F(ViewFileTest, APictureNarrowerThanTheScreenKeepsItsRowsApart) {
  // The y is the 41st character, so a width of 40 puts it at the start of row 2. Were rows laid
  // end to end in the 80-column screen, it would stand in row 1 beside the x's.
  WriteFile("narrow.ans", std::string(40, 'x') + "y\x1A" +
                              test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 40, 0x01));
  const FirstFrame& first = WatchFirstFrame();
  HoldKey(scan::kEsc, 3, 1);
  ViewFile("narrow.ans", true);
  EXPECT_EQ(first.rows[0], std::string(40, 'x'));
  EXPECT_EQ(first.rows[1], "y");
  EXPECT_EQ(first.attributes[1], "07 00 00 00 00 00");
}

TEST_F(ViewFileTest, ABinaryTextRecordSkipsTheWidthMenu) {
  // For binary text the record's file type holds half the width, so 80 means 160 columns. With no
  // menu to answer, scrolling can start in frame 1.
  WriteFile("wide.bin", BinRows(30, 160) + '\x1A' +
                            test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 5, 80, 0, 0x01));
  std::vector<std::string> last_rows;
  watcher().on_frame = [&](uint64_t) { last_rows = {Row(1), Row(25)}; };
  HoldKey(scan::kRight, 1, 100);
  HoldKey(scan::kEsc, 120, 1);
  ViewFile("wide.bin", true);
  EXPECT_EQ(last_rows[0], BinRowText(1, 160, 81));
  EXPECT_EQ(last_rows[1], BinRowText(25, 160, 81));
}

TEST_F(ViewFileTest, AFontTheViewerCannotShowIsNoted) {
  struct Case {
    std::string font;
    std::string note;
  };
  // VGA50 and EGA are known fonts of another height, 866 has the right height but another code
  // page, and the last is no known name. Each calls for its own wording.
  const std::vector<Case> cases = {
      {"IBM VGA", ""},
      {"IBM VGA50", "font IBM VGA50 asked for: the viewer keeps its 8x16 font.."},
      {"IBM EGA", "font IBM EGA asked for: the viewer keeps its 8x16 font.."},
      {"IBM VGA 866", "font IBM VGA 866 asked for: the viewer keeps its code page 437 font.."},
      {"Amiga Topaz 1", "unknown font 'Amiga Topaz 1': shown in the default font.."},
  };
  for (const Case& c : cases) {
    WriteFile("pic.ans",
              "art\x1A" + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 1, 1, 80, 0x01, c.font));
    HoldKey(scan::kEsc, watcher().FrameCount() + 2, 1);
    EXPECT_EQ(ViewFile("pic.ans", true), c.note) << c.font;
    // The same file again with the record not honoured: the font it names must then bring no note.
    HoldKey(scan::kEsc, watcher().FrameCount() + 2, 1);
    EXPECT_EQ(ViewFile("pic.ans", false), "") << c.font;
  }
}

namespace xbin_files {

// An XBin of `cells` (character, attribute bytes) in raw runs of up to 64.
std::string Xbin(uint16_t width, uint16_t height, uint8_t font_height, uint8_t flags, const std::string& palette,
                 const std::string& font, const std::string& cells) {
  std::string file = "XBIN\x1a";
  for (const uint16_t v : {width, height}) {
    // Width and height are stored low byte first.
    file.push_back(static_cast<char>(v & 0xFF));
    file.push_back(static_cast<char>(v >> 8));
  }
  file.push_back(static_cast<char>(font_height));
  file.push_back(static_cast<char>(flags | xbin::kCompressed));
  file += palette + font;
  for (size_t at = 0; at < cells.size(); at += 128) {
    const size_t run = std::min<size_t>(128, cells.size() - at);
    // The count byte holds the cells less one, with the top two bits clear for a raw run: a full
    // run of 128 bytes is 64 cells and gives 63. A picture of 100 by 30 has 6000 bytes, which
    // makes 46 full runs and one of 56 cells, count 55.
    file.push_back(static_cast<char>(run / 2 - 1));
    file += cells.substr(at, run);
  }
  return file;
}

}  // namespace xbin_files

TEST_F(ViewFileTest, AnXbinIsShownAtItsWidthWithItsPaletteAndFont) {
  std::string palette;
  // Falling levels make entry i the triple 63 - 3i, 62 - 3i, 61 - 3i, from 63, 62, 61 down to 18,
  // 17, 16.
  for (int i = 0; i < 48; ++i) palette.push_back(static_cast<char>(63 - i));
  std::string font(256 * 16, '\0');
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i * 5);
  WriteFile("PIC.XB", xbin_files::Xbin(100, 30, 16, xbin::kHasPalette | xbin::kHasFont | xbin::kNonBlink, palette, font,
                                       BinRows(30, 100)));
  const FirstFrame& first = WatchFirstFrame();
  std::array<platform::Rgb6, 16> shown{};
  std::vector<uint8_t> glyph_a;
  int character_width = 0;
  bool blinking = true;
  std::vector<std::string> last_rows;
  watcher().on_frame = [&, watch = watcher().on_frame](uint64_t frame) {
    watch(frame);
    // Asked for by text colour, not by DAC entry: on a VGA in its standard setup the two numbers
    // differ for colour 6 and for 8 to 15.
    for (uint8_t i = 0; i < 16; ++i) shown[i] = vga().ColourOf(i);
    const auto glyph = vga().font.Glyph('A');
    glyph_a.assign(glyph.begin(), glyph.end());
    character_width = vga().clocking.CharacterWidth();
    blinking = vga().attributes.BlinkEnabled();
    last_rows = {Row(1), Row(25)};
  };
  // Right goes down only in frame 2, so the first frame still shows the picture from column 1; 60
  // frames are ample for the 20 columns to its right edge.
  HoldKey(scan::kRight, 2, 60);
  HoldKey(scan::kEsc, 80, 1);
  const std::vector<uint8_t> browser = DrawBrowser();
  EXPECT_EQ(ViewFile("PIC.XB"), "");
  for (uint8_t i = 0; i < 16; ++i) {
    const auto level = static_cast<uint8_t>(63 - 3 * i);
    EXPECT_EQ(shown[i], (platform::Rgb6{level, uint8_t(level - 1), uint8_t(level - 2)})) << int(i);
  }
  ASSERT_EQ(glyph_a.size(), 16u);
  // 65 * 16 * 5 = 5200, which leaves 80 in a byte.
  EXPECT_EQ(glyph_a[0], static_cast<uint8_t>('A' * 16 * 5));
  EXPECT_EQ(character_width, 8);
  EXPECT_FALSE(blinking);
  ASSERT_FALSE(first.rows.empty());
  EXPECT_EQ(first.rows[0], BinRowText(1, 100, 1));
  EXPECT_EQ(first.rows[24], BinRowText(25, 100, 1));
  EXPECT_EQ(last_rows[0], BinRowText(1, 100, 21));  // as far right as its 100 columns go
  ExpectBrowserBack(browser);
}

TEST_F(ViewFileTest, AnXbinFontTheAdapterCannotTakeIsLeftToRenderWithANote) {
  struct Case {
    uint8_t font_height;
    uint8_t flags;
    const char* note;
  };
  // The first font has the wrong height, the second too many glyphs; either is enough for the
  // viewer to keep its default font and say so in the note returned.
  const std::vector<Case> cases = {
      {8, xbin::kHasFont, "its font (256 glyphs of 8 lines) is drawn by --render only; the default here.."},
      {16, xbin::kHasFont | xbin::kFont512,
       "its font (512 glyphs of 16 lines) is drawn by --render only; the default here.."},
  };
  const platform::Vga standard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // The font's size must agree with the flags, 2048 bytes in the first case and 8192 in the
    // second, or the cells after it would be read from the wrong place.
    const size_t glyphs = (c.flags & xbin::kFont512) != 0 ? 512 : 256;
    // A font of solid blocks, so a single glyph of it loaded by mistake could not be taken for the
    // standard 'A'.
    WriteFile("pic.xb", xbin_files::Xbin(80, 25, c.font_height, c.flags, "",
                                         std::string(glyphs * c.font_height, '\xff'), BinRows(25, 80)));
    const FirstFrame& first = WatchFirstFrame();
    std::vector<uint8_t> glyph_a;
    bool blinking = false;
    int character_width = 0;
    watcher().on_frame = [&, watch = watcher().on_frame](uint64_t frame) {
      watch(frame);
      const auto glyph = vga().font.Glyph('A');
      glyph_a.assign(glyph.begin(), glyph.end());
      blinking = vga().attributes.BlinkEnabled();
      character_width = vga().clocking.CharacterWidth();
    };
    HoldKey(scan::kEsc, watcher().FrameCount() + 3, 1);
    EXPECT_EQ(ViewFile("pic.xb"), c.note);
    const auto standard_a = standard.font.Glyph('A');
    EXPECT_TRUE(std::equal(glyph_a.begin(), glyph_a.end(), standard_a.begin(), standard_a.end()));
    EXPECT_EQ(character_width, 9);  // the default font's cells
    EXPECT_TRUE(blinking);          // without the non-blink flag its bit 7 blinks
    ASSERT_FALSE(first.rows.empty());
    EXPECT_EQ(first.rows[0], BinRowText(1, 80, 1));
  }
}

}  // namespace
}  // namespace viewer
