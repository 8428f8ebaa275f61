#pragma once
// A connection to an X server for tests of programs that open windows there: a top-level window found by its
// name, its pixels read back from the server, and the close request a window manager sends. Xlib's macros stay
// in the .cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga.hpp"

namespace e2e {

// 8-bit RGB, row-major.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<platform::Rgb8> pixels;
  platform::Rgb8 At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class XDisplay {
 public:
  // Not Connected() when the server cannot be reached.
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // A mapped top-level window named `name`, given the keyboard's focus (there is no window manager to give
  // it); 0 when there is none.
  uint64_t FindWindow(const std::string& name);
  Shot Screenshot(uint64_t window);
  // As a window manager resizes a window (there is none to refuse it).
  void Resize(uint64_t window, int width, int height);
  // As a window manager closes a window: it asks the program, through WM_DELETE_WINDOW.
  void Close(uint64_t window);

 private:
  void* display_ = nullptr;
};

}  // namespace e2e
