/*
 * Puts a machine with a headless display in place for a test and reads its text screen back
 * through the VGA's visible cells. Callers count rows and columns from 1 while Visible counts from
 * 0, hence the subtractions.
 */
#include "support/headless_machine.hpp"

#include <cstdio>

#include "platform/signals.hpp"

namespace test_support {

void HeadlessMachine::Install(uint32_t xms_free_kb) {
  Install(std::make_unique<display::HeadlessDisplay>(), xms_free_kb);
}

void HeadlessMachine::Install(std::unique_ptr<display::HeadlessDisplay> display, uint32_t xms_free_kb) {
  // The pointer must be taken before the move below empties `display`; display_ only observes, it
  // does not own.
  display_ = display.get();
  platform::InstallMachine(std::make_unique<platform::Machine>(std::move(display), xms_free_kb));
  platform::signals::Install();
}

std::string HeadlessMachine::Row(int row) {
  std::string text;
  for (int c = 0; c < platform::kScreenColumns; ++c)
    text.push_back(static_cast<char>(vga().Visible(c, row - 1).character));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string HeadlessMachine::Attributes(int row, int first_column, int last_column) {
  std::string out;
  for (int c = first_column; c <= last_column; ++c) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", AttributeAt(c, row));
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

uint8_t HeadlessMachine::AttributeAt(int column, int row) { return vga().Visible(column - 1, row - 1).attribute; }

std::string HeadlessMachine::Screen() {
  std::string out;
  // `keep` marks the end of the last row with text, so blank rows between texts stay as bare
  // newlines.
  size_t keep = 0;
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    if (r > 1) out += '\n';
    out += Row(r);
    if (!Row(r).empty()) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace test_support
