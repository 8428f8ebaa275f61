/*
 * Talks to the X server over one Xlib connection, opened in the constructor and closed in the
 * destructor. FindWindow yields the window id that the other calls take, and each of those is a
 * fresh request about it. Connected() has to hold first, since only the destructor checks the
 * handle for null. A request that fails on a vanished window comes back as 0 or an empty Shot.
 */
#include "e2e/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

Display* Of(void* display) { return static_cast<Display*>(display); }

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. A zero mask gives 0;
// without that test the loop would never end.
int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

bool IsMappedWindowNamed(Display* x, Window window, const std::string& name) {
  char* found = nullptr;
  if (XFetchName(x, window, &found) == 0 || found == nullptr) return false;
  const bool same = name == found;
  XFree(found);
  XWindowAttributes attributes{};
  return same && XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Windows come and go while the test looks at them (the program's window between its listing and a question
// about it): a request about one that is gone fails, where Xlib's own handler would end the test's process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Xlib keeps one error handler for the whole process, so this one covers other connections too and
// outlasts this object.
XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) { XSetErrorHandler(IgnoreError); }

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(Of(display_));
}

uint64_t XDisplay::FindWindow(const std::string& name) {
  Display* x = Of(display_);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  // Only direct children of the root are looked at, and the first match wins.
  for (unsigned k = 0; k < count && found == 0; ++k) {
    if (IsMappedWindowNamed(x, children[k], name)) found = children[k];
  }
  if (children != nullptr) XFree(children);
  if (found != 0) {
    XSetInputFocus(x, found, RevertToParent, CurrentTime);
    XSync(x, False);
  }
  return found;
}

Shot XDisplay::Screenshot(uint64_t window) {
  Display* x = Of(display_);
  Shot shot;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) == 0) return shot;
  // The server refuses an image reaching past the screen's edge, so a window partly off it gives
  // an empty Shot.
  XImage* image =
      XGetImage(x, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.pixels.reserve(size_t(shot.width) * size_t(shot.height));
  const int red = Shift(image->red_mask), green = Shift(image->green_mask), blue = Shift(image->blue_mask);
  for (int y = 0; y < shot.height; ++y) {
    for (int column = 0; column < shot.width; ++column) {
      const unsigned long p = XGetPixel(image, column, y);
      // With a red mask of 0xFF0000, pixel 0xAA5500 gives 0xAA0000 >> 16 = 0xAA.
      shot.pixels.push_back({static_cast<uint8_t>((p & image->red_mask) >> red),
                             static_cast<uint8_t>((p & image->green_mask) >> green),
                             static_cast<uint8_t>((p & image->blue_mask) >> blue)});
    }
  }
  XDestroyImage(image);
  return shot;
}

void XDisplay::Resize(uint64_t window, int width, int height) {
  XResizeWindow(Of(display_), window, unsigned(width), unsigned(height));
  // Returns once the server has handled the resize; the program may not have redrawn yet.
  XSync(Of(display_), False);
}

void XDisplay::Close(uint64_t window) {
  Display* x = Of(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
}

}  // namespace e2e
