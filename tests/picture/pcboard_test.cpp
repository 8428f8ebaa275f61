// The PCBoard loader: its "@" codes for colour and clearing, every other "@" as text, and the ANSI
// interpreter for the rest.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "picture/ansi.hpp"
#include "picture/pcboard.hpp"

namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Row 1's cells as "character attribute" pairs, up to the last one written.
std::string FirstRow(const picture::Picture& p) {
  std::string text;
  for (size_t i = 0; i < p.columns && i < p.cells.size(); ++i) {
    if (p.cells[i].character == 0 && p.cells[i].attribute == 0) break;
    text.push_back(static_cast<char>(p.cells[i].character));
    text.push_back(static_cast<char>(p.cells[i].attribute));
  }
  return text;
}

TEST(Pcboard, ColourCodesAndTheAtSignsThatAreText) {
  struct Case {
    std::string file;
    std::string row;  // (character, attribute) pairs
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"@X1Fab", "a\x1f" "b\x1f"},
      {"a@X4eb@Xc0c", "a\x07" "b\x4e" "c\xc0"},            // lower-case digits; C: a bright background
      {"@X07@X70x", std::string("x\x70", 2)},
      {"@x1Fa", "@\x07x\x07" "1\x07" "F\x07" "a\x07"},     // only a capital X
      {"@X1Ga", "@\x07X\x07" "1\x07" "G\x07" "a\x07"},     // not two hexadecimal digits
      {"@X@X1Fa", "@\x07X\x07" "a\x1f"},                   // a code straight after a broken one
      {"@POS:5@", "@\x07P\x07O\x07S\x07:\x07" "5\x07@\x07"},
      {"@CL@", "@\x07" "C\x07L\x07@\x07"},
      {"a@", "a\x07@\x07"},                                // a code cut off by the end
      {"a@X1", "a\x07@\x07X\x07" "1\x07"},
      {"\x1b[31m@X1Fa\x1b[1mb", "a\x1f" "b\x1f"},          // colour codes and SGR act on one attribute
      {"\x1b@X1Fa", "\x1b\x07" "a\x1f"},                   // a lone ESC is its glyph, then the code acts
      {"\x1b[31m\x1b[1@X1Fa", "X\x04" "1\x04" "F\x04" "a\x04"},  // inside a sequence "@" is its final byte
      {"\x1b[?25l@X1Fa", "a\x1f"},                     // after a sequence the interpreter does not act on
      {"ab\x1a@X1Fc", "a\x07" "b\x07"},                    // nothing after the end mark
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(FirstRow(pcboard::LoadPcboard(Bytes(c.file), 80, 100)), c.row) << c.file;
  }
}

TEST(Pcboard, ClearingBlanksEveryCellAndStartsAgainAtTheTop) {
  const picture::Picture p = pcboard::LoadPcboard(Bytes("@X1Fone\r\ntwo\r\nthree@CLS@X\r\nY"), 80, 100);
  EXPECT_EQ(p.rows, 2);
  EXPECT_EQ(FirstRow(p), "X\x1f");
  ASSERT_EQ(p.cells.size(), 160u);
  EXPECT_EQ(p.cells[80].character, 'Y');
  EXPECT_EQ(p.cells[81], picture::Cell{});
  // With nothing after it, no rows are left.
  EXPECT_EQ(pcboard::LoadPcboard(Bytes("a\r\nb@CLS@"), 80, 100).rows, 0);
}

TEST(Pcboard, TheSamePictureInPiecesCutAnywhere) {
  const std::string file = "\x1b[1;33m@X1Fa@CL@CLS@b@X7\x1b[0mc@X4Ed\r\n\x1b@X12e@\x1b[2;3Hf\x1a@X00";
  const picture::Picture whole = pcboard::LoadPcboard(Bytes(file), 80, 100);
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    pcboard::PcboardState state;
    pcboard::StartPcboard(state, 80, 100);
    if (pcboard::FeedPcboard(state, Bytes(file).first(cut))) pcboard::FeedPcboard(state, Bytes(file).subspan(cut));
    const picture::Picture pieces = pcboard::FinishPcboard(state);
    EXPECT_EQ(pieces.rows, whole.rows);
    EXPECT_TRUE(pieces.cells == whole.cells);
  }
}

TEST(Pcboard, WithoutCodesItIsTheAnsiPicture) {
  const std::string file =
      "\x1b[44mAB\tC\r\n\x1b[5;79HDEF\x1b[s\x1b[1;1H\x1b[uG\x1b[K\x08\x1a"
      "after";
  const picture::Picture a = ansi::LoadAnsi(Bytes(file), 80, 10);
  const picture::Picture p = pcboard::LoadPcboard(Bytes(file), 80, 10);
  EXPECT_EQ(p.rows, a.rows);
  EXPECT_TRUE(p.cells == a.cells);
}

}  // namespace
