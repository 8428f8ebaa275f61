#include "display/output_thread.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <string_view>

#include "display/graphics_files.hpp"
#include "display/pixel_writer.hpp"
#include "display/sixel_writer.hpp"

namespace display::terminal {
namespace {

// Cuts the thread's blocking write short. Its default is to be ignored, so one sent from elsewhere changes
// nothing. With SA_RESTART the cut write starts again, and finds standard output non-blocking by then.
constexpr int kInterruptSignal = SIGURG;

// The terminal's memory the row images may take: a few screens' worth at large scales, and at the usual
// ones as many rows as a long scroll shows again.
constexpr size_t kImageMemoryBytes = 32 << 20;

// The files sent for the terminal to read that are looked after: more than a frame's uploads.
constexpr size_t kFilesKept = 256;

// How long a write waits on a terminal that was non-blocking before the program came.
constexpr int kRetryWaitMs = 100;

std::atomic<bool> stopped_by_signal{false};
std::atomic<pid_t> writer_tid{0};

extern "C" void OnInterrupt(int) {}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(kInterruptSignal, &action, nullptr);
}

void Interrupt(pid_t tid) {
  if (tid > 0) syscall(SYS_tgkill, getpid(), tid, kInterruptSignal);
}

}  // namespace

struct OutputThread::Shared {
  struct Item {
    enum class Kind : uint8_t { kText, kInvalidate, kFrame, kPixels, kClearPixels, kThen };
    Kind kind;
    std::string text;
    terminal::Frame frame;
    std::function<void()> then;
    PixelFrame pixels;
    std::shared_ptr<const BesideCells> beside;
  };

  Shared(ColourDepth depth, uint32_t first_image_id)
      : frames(depth), beside(depth), pixel_frames(depth, first_image_id, kImageMemoryBytes) {}
  ~Shared() { ForgetFiles(); }

  void UseFiles() {
    pixel_frames.UseFiles([this](std::span<const uint8_t> bytes) {
      std::string path = WriteGraphicsFile(bytes);
      if (path.empty()) return path;
      // The terminal deletes each file once it has read it, which it does in turn; one this far back that is
      // still there will never be taken.
      if (files_sent.size() == kFilesKept) {
        unlink(files_sent.front().c_str());
        files_sent.pop_front();
      }
      files_sent.push_back(path);
      return path;
    });
  }

  void ForgetFiles() {
    for (const std::string& path : files_sent) unlink(path.c_str());
    files_sent.clear();
  }

  void ClearPixels(std::string& bytes) {
    if (sixel) {
      sixel_frames.Clear(bytes);
    } else {
      pixel_frames.Clear(bytes);
    }
  }

  bool Stopped() const { return abandoned.load() || stopped_by_signal.load(); }

  void Post(Item item) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(item));
    }
    wake.notify_all();
  }

  void PostFrame(Item item) {
    {
      std::lock_guard lock(mutex);
      const auto is_frame = [](Item::Kind k) { return k == Item::Kind::kFrame || k == Item::Kind::kPixels; };
      if (!queue.empty() && is_frame(queue.back().kind)) {
        queue.back() = std::move(item);  // the terminal has not taken the last one: send the newest instead
      } else {
        queue.push_back(std::move(item));
      }
    }
    wake.notify_all();
  }

  void WriteAll(std::string_view bytes) {
    while (!bytes.empty() && !Stopped()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EAGAIN) {
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&out, 1, kRetryWaitMs);
      } else if (errno != EINTR) {
        return;
      }
    }
  }

  void Run() {
    // Signals belong to the program's thread, where its waits see them; this one only takes the interrupt.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, kInterruptSignal);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    tid.store(gettid());
    writer_tid.store(tid.load());
    std::string bytes;
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex);
        busy = false;
        idle.notify_all();
        wake.wait(lock, [this] { return quit || !queue.empty(); });
        if (queue.empty()) break;
        item = std::move(queue.front());
        queue.pop_front();
        busy = true;
      }
      switch (item.kind) {
        case Item::Kind::kText: WriteAll(item.text); break;
        case Item::Kind::kInvalidate:
          frames.Invalidate();
          beside.Invalidate();
          pixel_frames.Invalidate();
          sixel_frames.Invalidate();
          break;
        case Item::Kind::kFrame:
          bytes.clear();
          // Cells after pixels: the pictures go, and the cells are drawn afresh over what was beneath them.
          if (pixels_shown) {
            ClearPixels(bytes);
            frames.Invalidate();
            beside.Invalidate();
            pixels_shown = false;
          }
          frames.SetScrolls(item.beside == nullptr);
          // A clear takes what was beside the screen with it, which must not then be erased over the new frame.
          if (frames.Clears(item.frame)) beside.Invalidate();
          frames.Write(item.frame, bytes);
          beside.Write(item.beside.get(), bytes);
          WriteAll(bytes);
          break;
        case Item::Kind::kPixels:
          bytes.clear();
          if (!pixels_shown) {
            pixel_frames.Invalidate();
            sixel_frames.Invalidate();
          }
          pixels_shown = true;
          if (sixel) {
            sixel_frames.Write(item.pixels, bytes);
          } else {
            pixel_frames.Write(item.pixels, bytes);
          }
          WriteAll(bytes);
          break;
        case Item::Kind::kClearPixels:
          bytes.clear();
          if (pixels_shown) ClearPixels(bytes);
          pixels_shown = false;
          frames.Invalidate();
          beside.Invalidate();
          WriteAll(bytes);
          ForgetFiles();
          break;
        case Item::Kind::kThen:
          if (!Stopped()) item.then();
          break;
      }
    }
    std::lock_guard lock(mutex);
    finished = true;
    idle.notify_all();
  }

  FrameWriter frames;
  BesideWriter beside;
  PixelWriter pixel_frames;
  SixelWriter sixel_frames;
  bool sixel = false;  // pixel frames as sixel images, not kitty's
  bool pixels_shown = false;
  std::deque<std::string> files_sent;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Item> queue;
  bool busy = false;
  bool quit = false;
  bool finished = false;
  std::atomic<bool> abandoned{false};
  std::atomic<pid_t> tid{0};
};

OutputThread::OutputThread(ColourDepth depth, uint32_t first_image_id)
    : shared_(std::make_shared<Shared>(depth, first_image_id)) {
  InstallInterruptHandler();
  // Started with every signal blocked, so that none lands on it before it has set its own mask.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([shared = shared_] { shared->Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

OutputThread::~OutputThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
  }
  shared_->wake.notify_all();
  std::unique_lock lock(shared_->mutex);
  if (shared_->idle.wait_for(lock, std::chrono::seconds(1), [this] { return shared_->finished; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();
  }
}

void OutputThread::Text(std::string text) {
  if (text.empty()) return;
  shared_->Post({Shared::Item::Kind::kText, std::move(text), {}, {}, {}, {}});
}

void OutputThread::Invalidate() { shared_->Post({Shared::Item::Kind::kInvalidate, {}, {}, {}, {}, {}}); }

void OutputThread::SendPixelsThroughFiles() {
  Then([shared = shared_.get()] { shared->UseFiles(); });
}

void OutputThread::SendPixelsAsSixel(int colour_registers) {
  Then([shared = shared_.get(), colour_registers] {
    shared->sixel = true;
    shared->sixel_frames = SixelWriter(colour_registers);
  });
}

void OutputThread::ClearPixels() { shared_->Post({Shared::Item::Kind::kClearPixels, {}, {}, {}, {}, {}}); }

void OutputThread::Then(std::function<void()> then) {
  shared_->Post({Shared::Item::Kind::kThen, {}, {}, std::move(then), {}, {}});
}

void OutputThread::Frame(const terminal::Frame& frame, std::shared_ptr<const BesideCells> beside) {
  Shared::Item item{Shared::Item::Kind::kFrame, {}, frame, {}, {}, std::move(beside)};
  shared_->PostFrame(std::move(item));
}

void OutputThread::Pixels(const PixelFrame& frame) {
  Shared::Item item{Shared::Item::Kind::kPixels, {}, {}, {}, frame, {}};
  shared_->PostFrame(std::move(item));
}

bool OutputThread::Drain(Clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_until(lock, deadline, [this] { return shared_->queue.empty() && !shared_->busy; });
}

void OutputThread::Abandon(Clock::time_point deadline) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->queue.clear();
    shared_->abandoned.store(true);
  }
  shared_->wake.notify_all();
  Interrupt(shared_->tid.load());
  std::unique_lock lock(shared_->mutex);
  if (shared_->idle.wait_until(lock, deadline, [this] { return shared_->finished; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool OutputThread::Abandoned() const { return shared_->abandoned.load(); }

void StopOutputFromSignalHandler() {
  stopped_by_signal.store(true);
  Interrupt(writer_tid.load());
}

}  // namespace display::terminal
