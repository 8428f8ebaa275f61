#include "screens/config_screen_image.hpp"

#include <string>
#include <string_view>

#include "platform/cp437.hpp"

namespace screens {
namespace {

constexpr int kColumns = 80;
constexpr uint8_t kDarkGrey = 0x08;
constexpr uint8_t kLightGrey = 0x07;
constexpr uint8_t kWhite = 0x0F;
constexpr uint8_t kHelpBar = 0x70;

// A piece of one row: text in code page 437 glyphs, written as UTF-8, from a 1-based column on.
struct Run {
  int row;
  int column;
  std::string_view text;
  uint8_t attribute;
};

constexpr std::string_view kTopEdge = "┌─┐─────────────────────────────────────────────────────┐";
constexpr std::string_view kBottomEdge = "└─┘─────────────────────────────────────────────────────┘";
constexpr std::string_view kMarkerBox = "│■│";
constexpr std::string_view kRightEdge = "│";
constexpr std::string_view kValueField = "                                 ";  // columns 33 to 65
constexpr std::string_view kHelp =
    " [up/down] move selection bar                [enter] edit value / select option ";

constexpr std::string_view kSectionLabels[] = {
    "section 1 title ::", "section 2 title ::", "section 3 title ::", "section 4 title ::", "section 5 title ::",
    "section 6 title ::", "section 7 title ::", "section 8 title ::", "section 9 title ::"};

std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void Put(ScreenImage& image, const Run& run) {
  size_t offset = kHeaderBytes + (size_t(run.row - 1) * kColumns + size_t(run.column - 1)) * 2;
  for (const char32_t cp : Decode(run.text)) {
    image.bytes[offset] = platform::cp437::FromUnicode(cp).value_or('?');
    image.bytes[offset + 1] = run.attribute;
    offset += 2;
  }
}

ScreenImage Build() {
  ScreenImage image;
  const auto put16 = [&](size_t at, uint16_t value) {
    image.bytes[at] = static_cast<uint8_t>(value & 0xFF);
    image.bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put16(0, kColumns);
  put16(2, 25);
  put16(4, kCellBytes);
  for (size_t i = kHeaderBytes; i < image.bytes.size(); i += 2) {
    image.bytes[i] = ' ';
    image.bytes[i + 1] = kLightGrey;
  }

  Put(image, {2, 8, "m o r l e x   p a c k e r   p r o   c o n f i g u r a t i o n", kLightGrey});
  Put(image, {4, 10, kTopEdge, kDarkGrey});
  for (int n = 1; n <= 9; ++n) {
    Put(image, {n + 4, 10, kMarkerBox, kDarkGrey});
    Put(image, {n + 4, 14, kSectionLabels[n - 1], kLightGrey});
  }
  Put(image, {14, 10, kMarkerBox, kDarkGrey});
  Put(image, {14, 14, "destination dir ::", kLightGrey});
  for (int row = 5; row <= 14; ++row) Put(image, {row, 33, kValueField, kWhite});
  Put(image, {15, 10, "│ │", kDarkGrey});
  Put(image, {16, 10, kMarkerBox, kDarkGrey});
  Put(image, {16, 14, "save and quit", kLightGrey});
  Put(image, {17, 10, kMarkerBox, kDarkGrey});
  Put(image, {17, 14, "abort and quit", kLightGrey});
  for (int row = 5; row <= 17; ++row) Put(image, {row, 66, kRightEdge, kDarkGrey});
  Put(image, {18, 10, kBottomEdge, kDarkGrey});
  Put(image, {25, 1, kHelp, kHelpBar});
  return image;
}

}  // namespace

const ScreenImage& ConfigScreen() {
  static const ScreenImage image = Build();
  return image;
}

}  // namespace screens
