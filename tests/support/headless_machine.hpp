#pragma once
// A fresh machine with a headless display for every test, and readable views of its screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/headless_display.hpp"
#include "platform/machine.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class HeadlessMachine : public ::testing::Test {
 protected:
  HeadlessMachine() { Install(platform::XmsDriver::kDefaultFreeKb); }
  ~HeadlessMachine() override { platform::RemoveMachine(); }

  // Replaces the machine, e.g. with less extended memory.
  void Install(uint32_t xms_free_kb);
  // The same with a display of the test's own making.
  void Install(std::unique_ptr<display::HeadlessDisplay> display, uint32_t xms_free_kb);

  platform::Machine& machine() { return platform::TheMachine(); }
  platform::Vga& vga() { return machine().vga; }
  display::HeadlessDisplay& display() { return *display_; }

  // Row `row` (1-based) of the 80x25 screen as text, trailing blanks removed.
  std::string Row(int row);
  // The attributes of a row's cells as two hex digits each, e.g. "07 07 08".
  std::string Attributes(int row, int first_column, int last_column);
  uint8_t AttributeAt(int column, int row);
  // All 25 rows, trailing blanks removed, trailing empty rows dropped, joined by '\n'.
  std::string Screen();

 private:
  display::HeadlessDisplay* display_ = nullptr;
};

}  // namespace test_support
