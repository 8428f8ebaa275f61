#pragma once
// The thread that writes to the terminal, so that the program's own timing never waits for it. It takes text
// (never dropped) and frames (only the newest one kept: a frame the terminal has not taken yet is replaced)
// in the order they were posted, and writes them to standard output with blocking writes.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/beside.hpp"
#include "display/colour_depth.hpp"
#include "display/frame_writer.hpp"
#include "display/pixel_frame.hpp"

namespace display::terminal {

class OutputThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Pixel frames use images with ids from `first_image_id` on (see PixelWriter).
  OutputThread(ColourDepth depth, uint32_t first_image_id);
  // Joins the thread once it has written what it holds, or leaves it behind after a second.
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  void Text(std::string text);
  void Invalidate();
  // A frame of cells, with the cells beside it (none: nothing there).
  void Frame(const terminal::Frame& frame, std::shared_ptr<const BesideCells> beside = nullptr);
  // A frame as pixels; a frame of either kind not yet written is replaced by the newest of either.
  void Pixels(const PixelFrame& frame);
  // Deletes the images the pixel frames left in the terminal, and the files of theirs it has not taken.
  void ClearPixels();
  // Pixels go through temporary files from now on: the terminal reads them on this machine.
  void SendPixelsThroughFiles();
  // Pixels go as sixel images from now on, in as many colour registers as the terminal has.
  void SendPixelsAsSixel(int colour_registers);
  // Runs `then` on the thread once everything posted before it has been written; never once it is stopped.
  void Then(std::function<void()> then);

  // Waits until everything posted has been written; false if the terminal has not taken it all by `deadline`.
  bool Drain(Clock::time_point deadline);

  // Stops the thread: nothing more is written, and a write the terminal keeps waiting is cut short. The caller
  // has made standard output non-blocking, so that no write can begin to wait again. Joins the thread by
  // `deadline`, or leaves it behind with what it owns.
  void Abandon(Clock::time_point deadline);
  bool Abandoned() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // the thread's too, so that an abandoned thread keeps what it uses
  std::thread thread_;
};

// For the crash handler (async-signal-safe): the thread writes nothing more, and its write in progress is
// cut short once standard output is non-blocking.
void StopOutputFromSignalHandler();

}  // namespace display::terminal
