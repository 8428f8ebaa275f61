#include "shell/collection.hpp"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "console/file_services.hpp"
#include "picture/formats.hpp"
#include "picture/sauce.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dos.hpp"
#include "platform/signals.hpp"
#include "shell/render.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace collection {
namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxJobs = 1024;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string Shown(const std::string& path) { return "'" + text::PrintableText(path) + "'"; }

bool EndsWithInAnyCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.ends_with('/') ? directory + name : directory + "/" + name;
}

// A file with another name is art when its last 128 bytes are a SAUCE record.
bool EndsInSauce(const std::string& path) {
  std::array<uint8_t, 128> tail{};
  size_t done = 0;
  uint64_t size = 0;
  return dos::ReadTail(path, tail.data(), tail.size(), done, size).ok() && done == tail.size() &&
         sauce::ReadSauceRecord(tail).has_value();
}

unsigned CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// One file to draw, or one that cannot be, with its reason.
struct Job {
  std::string source;     // the file as the user's path leads to it, for messages
  dos::Handle root = -1;  // the folder given that it was found in; none for a file named by the user
  std::string inside;     // its path inside that folder, or the path named
  std::string folder;     // the picture's folder inside the output folder, empty for the output folder itself
  std::string name;       // the picture's name in its folder
  std::string output;     // the picture's path, for messages
  std::string failure;
};

// The output folder `relative` inside the open output folder `top` (called `top_shown`), reached one folder
// at a time without following a link, so that a link put in the way at any time is not written through; each
// is made first when `make` says. Why it cannot be had, or nothing.
std::string OpenOutputFolder(dos::Handle top, const std::string& top_shown, const std::string& relative, bool make,
                             file_services::File& folder) {
  if (const error::Result<> s = dos::Duplicate(top, folder.handle); !s.ok()) return std::strerror(error::HostErrno(s));
  std::string shown = top_shown;
  for (size_t from = 0; from < relative.size();) {
    const size_t slash = std::min(relative.find('/', from), relative.size());
    const std::string name = relative.substr(from, slash - from);
    from = slash + 1;
    shown = Joined(shown, name);
    if (const error::Result<> s = dos::MakeFolder(folder.handle, name);
        make && !s.ok() && error::HostErrno(s) != EEXIST) {
      return std::strerror(error::HostErrno(s) != 0 ? error::HostErrno(s) : EIO);
    }
    dos::Handle inner = -1;
    if (const error::Result<> s = dos::OpenFolder(folder.handle, name, inner); !s.ok()) {
      if (error::HostErrno(s) == ELOOP || error::HostErrno(s) == ENOTDIR) {
        return Shown(shown) + " is in the way and is not a folder";
      }
      return std::strerror(error::HostErrno(s) != 0 ? error::HostErrno(s) : EIO);
    }
    dos::Close(std::exchange(folder.handle, inner));
  }
  return {};
}

// The files of a run, found before any is drawn, and the output folders made for them.
class Finder {
 public:
  Finder(std::string output_dir, dos::Handle output) : output_dir_(std::move(output_dir)), output_(output) {}

  void AddPath(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
      const fs::path real = fs::canonical(path, error);
      if (error) return Fail("cannot read the folder " + Shown(path) + ": " + error.message());
      // The files are opened inside the folder this handle holds, wherever its name leads later.
      file_services::File& root = roots_.emplace_back();
      if (const error::Result<> s = dos::OpenDirectory(path, root.handle); !s.ok()) {
        return Fail("cannot read the folder " + Shown(path) + ": " + std::strerror(error::HostErrno(s)));
      }
      Walk(path, "", real.string(), root.handle);
    } else if (error) {
      Fail("cannot open " + Shown(path) + ": " + error.message());
    } else if (!fs::is_regular_file(status)) {
      Fail("cannot open " + Shown(path) + ": it is not a file");
    } else {
      // A file named by the user is drawn whatever its name, under its own name.
      std::string name = path;
      while (name.size() > 1 && name.ends_with('/')) name.pop_back();
      Add(path, -1, path, name.substr(name.find_last_of('/') + 1));
    }
  }

  std::vector<Job> jobs;
  std::vector<std::string> notes;  // files passed over, said but not counted

 private:
  void Fail(std::string why) {
    Job failed;
    failed.failure = std::move(why);
    jobs.push_back(std::move(failed));
  }

  // A folder's entries in name order. A link to a folder is not followed, so no loop is walked into, and a
  // link to a file only when the file lies inside the tree, so a pack cannot have a file from elsewhere drawn.
  // `root` is the real path of the folder given, `given` the handle its files are opened through.
  void Walk(const std::string& directory, const std::string& relative, const std::string& root, dos::Handle given) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) Fail("cannot read the folder " + Shown(directory) + ": " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
      if (platform::signals::Pending()) return;  // a stop during a long search ends it too
      const std::string name = entry.path().filename().string();
      const std::string source = Joined(directory, name);
      const std::string inside = relative.empty() ? name : relative + "/" + name;
      const fs::file_status status = entry.symlink_status(error);
      if (error) continue;
      if (fs::is_directory(status)) {
        Walk(source, inside, root, given);
      } else if (fs::is_regular_file(status)) {
        if (formats::HasArtExtension(name) || EndsInSauce(source)) Add(source, given, inside, inside);
      } else if (fs::is_symlink(status) && formats::HasArtExtension(name) &&
                 fs::is_regular_file(fs::status(source, error))) {
        const std::string target = fs::canonical(source, error).string();
        if (!error && target.starts_with(Joined(root, ""))) {
          Add(source, given, inside, inside);
        } else {
          notes.push_back("passed over " + Shown(source) + ": it links to a file outside the folder given");
        }
      }
    }
  }

  // `source` is found at `path` inside the folder `root` holds (or at `path` itself), its picture at `inside`
  // in the output folder.
  void Add(const std::string& source, dos::Handle root, const std::string& path, const std::string& inside) {
    const std::string output = Joined(output_dir_, inside) + ".png";
    const auto [taken, fresh] = drawn_from_.try_emplace(output, source);
    if (!fresh) {
      if (taken->second != source) {
        Fail("cannot write " + Shown(output) + " for " + Shown(source) + ": it is the picture of " +
             Shown(taken->second));
      }
      return;
    }
    const size_t slash = inside.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : inside.substr(0, slash);
    const std::string failure = folder.empty() ? "" : MakeFolders(folder);
    jobs.push_back({source, root, path, folder, inside.substr(slash + 1) + ".png", output,
                    failure.empty() ? "" : "cannot write " + Shown(output) + ": " + failure});
  }

  // The folders from the output folder down to `relative`, each made unless it is there already, and swept
  // of what killed runs left there; a link in the way is not followed, so nothing is written outside the
  // output folder. The reason when one fails.
  std::string MakeFolders(const std::string& relative) {
    if (const auto known = folders_.find(relative); known != folders_.end()) return known->second;
    const size_t slash = relative.find_last_of('/');
    std::string failure = slash == std::string::npos ? "" : MakeFolders(relative.substr(0, slash));
    if (failure.empty()) {
      file_services::File folder;
      failure = OpenOutputFolder(output_, output_dir_, relative, true, folder);
      if (failure.empty()) platform::EraseLeftoverParts(folder.handle);
    }
    return folders_[relative] = failure;
  }

  std::string output_dir_;
  dos::Handle output_;
  std::deque<file_services::File> roots_;          // the folders given, open for the whole run
  std::map<std::string, std::string> drawn_from_;  // output path -> source
  std::map<std::string, std::string> folders_;     // relative folder -> why it could not be made, or ""
};

// Standard error while the run goes: on a terminal one bar line rewritten in place, else a line a file.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), terminal_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void Started(const std::string& source) { current_ = source; }

  void Finished(const std::string& source, const std::string& failure) {
    ++done_;
    if (!failure.empty()) {
      ++failed_;
      Line("veldrix: " + failure);
    } else if (!terminal_) {
      Line("[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + text::PrintableText(source));
    }
  }

  void Line(const std::string& line) {
    Put((terminal_ && bar_shown_ ? "\r\x1b[K" : "") + line + "\n");
    bar_shown_ = false;
  }

  void Redraw() {
    if (!terminal_ || Clock::now() - drawn_at_ < kRedrawEvery) return;
    drawn_at_ = Clock::now();
    constexpr size_t kBarWidth = 20;
    const size_t filled = total_ == 0 ? kBarWidth : done_ * kBarWidth / total_;
    char figures[64];
    std::snprintf(figures, sizeof figures, "] %zu/%zu %.1f files/s ", done_, total_, Rate());
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + figures;
    // The name's end says the most, so a long one loses its start; one column is kept free so the line
    // never wraps.
    const std::string name = text::PrintableText(current_);
    const size_t room = TerminalWidth() > bar.size() + 2 ? TerminalWidth() - bar.size() - 1 : 0;
    bar += Tail(name, room);
    Put("\r" + bar + "\x1b[K");
    bar_shown_ = true;
  }

  size_t done() const { return done_; }
  size_t failed() const { return failed_; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  double Rate() const { return Seconds() > 0 ? static_cast<double>(done_) / Seconds() : 0; }

  static size_t TerminalWidth() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  }

  // The last `room` characters of UTF-8 text, led by an ellipsis when some are cut.
  static std::string Tail(const std::string& text, size_t room) {
    size_t characters = 0;
    for (const char c : text) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    if (characters <= room) return text;
    if (room == 0) return "";
    size_t at = text.size();
    for (size_t kept = 0; kept < room - 1 && at > 0;) {
      --at;
      kept += (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80;
    }
    return "\u2026" + text.substr(at);
  }

  static void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

  size_t total_;
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point drawn_at_{};
  size_t done_ = 0;
  size_t failed_ = 0;
  std::string current_;
  bool bar_shown_ = false;
};

// What the workers tell the thread that shows the progress.
struct Event {
  size_t job;
  bool finished;
  render::Outcome outcome;
};

// The output folder of a run, open for all of it, and what messages call it.
struct OutputFolder {
  dos::Handle handle;
  const std::string& shown;
};

// One file drawn: the file it names opened, and its picture's folder, as they are when its turn comes.
render::Outcome Draw(const Job& job, const OutputFolder& output, const render::PngSettings& settings,
                     render::ConsoleFonts& fonts) {
  file_services::File input;
  render::Source source{-1, 0, job.source};
  const error::Result<> opened = job.root >= 0 ? dos::OpenInside(job.root, job.inside, input.handle, source.size)
                                               : dos::Open(job.inside, dos::Access::kRead, input.handle, source.size);
  if (!opened.ok()) {
    const std::string why = error::HostErrno(opened) == EXDEV
                                ? "it links to a file outside the folder given"
                                : std::strerror(error::HostErrno(opened) != 0 ? error::HostErrno(opened) : EIO);
    return {false, "cannot open " + Shown(job.source) + ": " + why, {}};
  }
  source.handle = input.handle;
  file_services::File folder;
  if (const std::string why = OpenOutputFolder(output.handle, output.shown, job.folder, false, folder); !why.empty()) {
    return {false, "cannot write " + Shown(job.output) + ": " + why, {}};
  }
  return render::RenderPng(source, {folder.handle, job.name, job.output}, settings, fonts);
}

// The pool: workers take the next file until none is left or a signal is pending; the calling thread shows
// what they report.
void DrawAll(const std::vector<Job>& jobs, const std::vector<size_t>& to_draw, unsigned threads,
             const OutputFolder& output, const render::PngSettings& settings, render::ConsoleFonts& fonts,
             Progress& progress) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  unsigned running = threads;
  std::atomic<size_t> next{0};
  auto report = [&](Event event) {
    const std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_one();
  };
  std::vector<std::jthread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < to_draw.size() && !platform::signals::Pending(); i = next++) {
        const Job& job = jobs[to_draw[i]];
        report({to_draw[i], false, {}});
        report({to_draw[i], true, Draw(job, output, settings, fonts)});
      }
      const std::lock_guard lock(mutex);
      --running;
      changed.notify_one();
    });
  }
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait_for(lock, kRedrawEvery, [&] { return !events.empty() || running == 0; });
    const bool last = running == 0;
    std::vector<Event> batch = std::move(events);
    events.clear();
    lock.unlock();
    for (const Event& event : batch) {
      const Job& job = jobs[event.job];
      if (!event.finished) {
        progress.Started(job.source);
      } else if (!event.outcome.interrupted) {
        if (!event.outcome.note.empty()) progress.Line("veldrix: " + event.outcome.note);
        progress.Finished(job.source, event.outcome.failure);
      }
    }
    if (last) break;
    progress.Redraw();
    lock.lock();
  }
}

std::optional<unsigned> ParseJobs(const std::optional<std::string>& text) {
  if (!text) return CoreCount();
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || at != end || value < 1 || value > kMaxJobs) return std::nullopt;
  return value;
}

}  // namespace

bool IsCollection(const std::vector<std::string>& paths, const std::string& output) {
  if (EndsWithInAnyCase(output, ".bin")) return false;
  std::error_code error;
  if (paths.size() > 1 || (paths.size() == 1 && fs::is_directory(paths[0], error))) return true;
  return !EndsWithInAnyCase(output, ".png") && (output.ends_with('/') || fs::is_directory(output, error));
}

int RunCollection(const Request& request) {
  render::PngSettings settings;
  render::Request options;
  options.columns = request.columns;
  options.font_width = request.font_width;
  options.scale = request.scale;
  options.aspect = request.aspect;
  options.sauce = request.sauce;
  options.sauce_out = request.sauce_out;
  options.font = request.font;
  std::optional<std::string> wrong = render::CheckPngSettings(options, settings);
  const std::optional<unsigned> jobs = ParseJobs(request.jobs);
  if (!wrong && !jobs) {
    wrong = "--jobs takes a count of files from 1 to 1024, not '" + text::PrintableText(*request.jobs) + "'";
  }
  std::error_code error;
  // Several files into one picture's name is a slip, not a wish for a folder of that name.
  if (!wrong && EndsWithInAnyCase(request.output_dir, ".png") && !fs::is_directory(request.output_dir, error)) {
    wrong = "cannot write " + Shown(request.output_dir) + ": a collection goes into a folder, not one .png file";
  }
  if (wrong) {
    std::fprintf(stderr, "veldrix: %s\n", wrong->c_str());
    return render::kExitUsage;
  }
  fs::create_directories(request.output_dir, error);
  if (!fs::is_directory(request.output_dir, error)) {
    std::fprintf(stderr, "veldrix: cannot write %s: %s\n", Shown(request.output_dir).c_str(),
                 (error ? error.message() : std::string("it is not a folder")).c_str());
    return render::kExitFailed;
  }
  file_services::File output;
  if (const error::Result<> s = dos::OpenDirectory(request.output_dir, output.handle); !s.ok()) {
    std::fputs(
        error::StandardError({"cannot write", request.output_dir, error::HostErrno(s), error::DosCode(s)}).c_str(),
        stderr);
    return render::kExitFailed;
  }
  platform::EraseLeftoverParts(output.handle);
  platform::signals::Install();

  Finder finder(request.output_dir, output.handle);
  for (const std::string& path : request.paths) finder.AddPath(path);
  Progress progress(finder.jobs.size());
  for (const std::string& note : finder.notes) progress.Line("veldrix: " + note);
  std::vector<size_t> to_draw;
  for (size_t i = 0; i < finder.jobs.size(); ++i) {
    if (finder.jobs[i].failure.empty()) {
      to_draw.push_back(i);
    } else {
      progress.Finished(finder.jobs[i].source, finder.jobs[i].failure);
    }
  }
  render::ConsoleFonts fonts;
  const auto threads = static_cast<unsigned>(std::min<size_t>(*jobs, to_draw.size()));
  // Files drawn side by side already share the cores; each compresses on its own thread alone.
  if (threads > 1) settings.compressing_threads = 1;
  DrawAll(finder.jobs, to_draw, threads, {output.handle, request.output_dir}, settings, fonts, progress);

  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", progress.Seconds());
  const size_t drawn = progress.done() - progress.failed();
  const std::string tally = std::to_string(drawn) + " of " + std::to_string(finder.jobs.size()) + " files";
  if (const int signal_number = platform::signals::TakePending(); signal_number != 0) {
    progress.Line("veldrix: interrupted after rendering " + tally);
    return render::SignalExitCode(signal_number);
  }
  if (finder.jobs.empty()) {
    progress.Line("veldrix: no art files found");
    return 0;
  }
  progress.Line("veldrix: rendered " + tally + " in " + seconds +
                (progress.failed() == 0 ? "" : ", " + std::to_string(progress.failed()) + " failed"));
  return progress.failed() == 0 ? 0 : render::kExitFailed;
}

}  // namespace collection
