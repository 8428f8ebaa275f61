#pragma once
// The machine under the program: its devices and the display that shows them. One is installed at a
// time; the program's modules reach it through TheMachine().
#include <memory>

#include "platform/colour_plane.hpp"
#include "platform/console_device.hpp"
#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/vga.hpp"
#include "platform/xms_driver.hpp"

namespace platform {

class Machine {
 public:
  Machine(std::unique_ptr<Display> display, uint32_t xms_free_kb);

  Vga vga;
  ColourPlane colours;  // beside the adapter, not in it
  Keyboard keyboard;
  ConsoleDevice console;
  XmsDriver xms;
  Display& display() { return *display_; }

 private:
  std::unique_ptr<Display> display_;
};

void InstallMachine(std::unique_ptr<Machine> machine);
void RemoveMachine();
Machine& TheMachine();

}  // namespace platform
