/*
 * Feeds file names and in-memory bytes straight to the preview code and checks which ones yield a
 * picture, how many rows it keeps and how its first cell is coloured.
 */
#include "browser/preview.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/sauce_files.hpp"

namespace browser {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A picture's top rows by the art files' rules; nothing for a file that holds none.
TEST(Preview, TheTopRowsOfWhatIsAPictureAndNothingOfTheRest) {
  std::string tall;
  for (int row = 0; row < 100; ++row) tall += "row\r\n";
  // The 160 bytes of PIC.BIN are 80 cells of two bytes, so one row. NOTES has no extension and
  // counts as a picture through its SAUCE record; README has neither and gives none.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<int> rows;  // nothing: no picture
  } cases[] = {
      {"TALL.ANS", tall, kPreviewRows},
      {"LOGO.ans", "\x1b[1;31mlogo", 1},
      {"PIC.BIN", std::string(160, 'x'), 1},
      {"README", "plain words", std::nullopt},
      {"NOTES", test_support::WithSauce("with a record", "title", "author"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = PreviewOf(c.name, Bytes(c.bytes), false);
    ASSERT_EQ(picture != nullptr, c.rows.has_value());
    if (!c.rows) continue;
    EXPECT_EQ(picture->rows, *c.rows);
    EXPECT_EQ(picture::StoredRows(*picture), *c.rows);
  }
  const auto logo = PreviewOf("LOGO.ans", Bytes("\x1b[1;31mlogo"), false);
  EXPECT_EQ(logo->cells[0].character, 'l');
  // Red is 4 in the attribute's low bits and bold adds 8, which makes 0x0C.
  EXPECT_EQ(logo->cells[0].attribute, 0x0C);
}

}  // namespace
}  // namespace browser
