/*
 * Startup takes the run from its command line to a session ready for use, SetupStorage takes or
 * gives back the storage, and ShowExitScreen leaves a plain text screen behind. The order in
 * Startup matters: the first argument decides whether the viewer is on and which directory to work
 * in, SetupStorage then records that directory as start_directory, and the paths of the
 * configuration and the tags are built from it. A file argument returns early, before a
 * configuration is generated, a destination made or tags loaded.
 */
#include "shell/startup.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archive/archive.hpp"
#include "catalogue/catalogue.hpp"
#include "config/config_file.hpp"
#include "config/tag_store.hpp"
#include "console/file_services.hpp"
#include "console/pipe_writer.hpp"
#include "console/screen_services.hpp"
#include "console/text_console.hpp"
#include "platform/dos.hpp"
#include "platform/halt.hpp"
#include "platform/scratch_dir.hpp"
#include "shell/first_run.hpp"
#include "shell/session.hpp"
#include "text/error.hpp"
#include "text/text.hpp"
#include "xms/xms.hpp"

namespace startup {
namespace {

namespace dos = platform::dos;

constexpr int kNoExtendedMemory = 5;

// Just these two spellings count: "/NoViewer" is tried as a path instead.
bool IsViewerSwitch(const std::string& argument) { return argument == "/NOVIEWER" || argument == "/noviewer"; }

// The last character stays, so the root "/" is not turned into an empty path.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void MakeMissingDestination(const session::Session& session) {
  // An archive is made by the packager, and its folder is never made.
  const std::string& start_directory = session.start_directory;
  if (config_file::NamesArchive(session.config.Config().destination.Text())) return;
  const std::string destination =
      config_file::ResolveDestination(session.config.Config().destination.Text(), start_directory);
  if (DirectoryExists(destination)) return;
  pipe_writer::WritePipe("|08-- |07destination directory does not exist, creating it..|CR");
  // One level, as asked: a missing parent is reported, not made.
  if (!dos::MakeDirectory(WithoutTrailingSeparators(destination)).ok()) {
    pipe_writer::WritePipe("|08-- |07could not create it..|CR");
  }
}

// The tags of earlier runs, and whether this run's can be kept.
void LoadTags(session::Session& session) {
  const std::string& start_directory = session.start_directory;
  tag_store::TagStore& tags = session.tags;
  const std::string path = start_directory + (start_directory.ends_with('/') ? "" : "/") + tag_store::kFileName;
  config_file::RemoveLeftoversBeside(path);
  tags.Reset(start_directory, path);
  // `dropped` counts the tags outside the directory too, hence the subtraction: 5 dropped with 2
  // outside reads "dropped 3 tags of files that are gone, 2 outside this directory..".
  const size_t dropped = tags.Load();
  const size_t outside = tags.DroppedOutside();
  std::string note;
  if (dropped > outside) note = "dropped " + std::to_string(dropped - outside) + " tags of files that are gone";
  if (outside > 0) {
    note += (note.empty() ? "dropped " + std::to_string(outside) + " tags of files" : ", " + std::to_string(outside)) +
            " outside this directory";
  }
  if (!note.empty()) session.browser.SetNote(note + "..");
  // A failed test is only told, and the run goes on. npos as the width keeps StatusLine from
  // cutting the message.
  if (const error::Result<> s = tags.CheckWritable(); !s.ok()) {
    const error::Error saving{"could not save", "veldrix.tag", error::HostErrno(s), error::DosCode(s)};
    pipe_writer::WritePipe("|08-- |07" + error::StatusLine(saving, ", tags kept for this run only", std::string::npos) +
                           "|CR");
  }
}

}  // namespace

// Directories and volume labels do not count, and a failed attribute call reads as no file.
bool FileExists(const std::string& name) {
  uint8_t attributes = 0;
  if (!dos::GetAttributes(name, attributes).ok()) return false;
  return (attributes & (dos::attribute::kDirectory | dos::attribute::kVolumeLabel)) == 0;
}

bool DirectoryExists(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  // The root "/" loses its slash above and becomes "/." here; "art/" becomes "art/.". An empty
  // path gives "/." as well, so callers must rule it out first.
  p += "/.";
  uint8_t attributes = 0;
  return dos::GetAttributes(p, attributes).ok() && (attributes & dos::attribute::kDirectory) != 0;
}

void Startup(session::Session& session, const std::vector<std::string>& arguments) {
  pipe_writer::WritePipe("|CR|08-- |07veldrix pro, by the morlex cult, 1998|CR");

  const std::string first = arguments.empty() ? std::string() : arguments.front();
  // Set before SetupStorage, which reads it to decide on the XMS block. With the switch given, the
  // argument is not tried as a path.
  session.view.enabled = !IsViewerSwitch(first);
  std::string file;
  if (session.view.enabled && !first.empty() && DirectoryExists(first)) {
    file_services::ChangeDirectory(first, "Startup");
  } else if (session.view.enabled && FileExists(first)) {
    const size_t slash = first.find_last_of('/');
    // The folder is all before the last slash: "art/a.ans" gives "art". For "/a.ans" the slash is
    // at 0, and the max keeps one character, "/", where a length of 0 would give an empty path.
    if (slash != std::string::npos) {
      file_services::ChangeDirectory(first.substr(0, std::max<size_t>(slash, 1)), "Startup");
    }
    // Without a slash, npos + 1 wraps to 0 and the whole name is taken.
    file = first.substr(slash + 1);
  }

  SetupStorage(session, true);

  const std::string& start_directory = session.start_directory;
  const std::string config_path =
      start_directory + (start_directory.ends_with('/') ? "" : "/") + config_file::kFileName;
  session.config.SetConfigPath(config_path);
  if (!file.empty()) {
    // A pack's configuration is read where there is one, and nothing is asked, made or removed.
    if (FileExists(config_path)) {
      session.config.LoadConfig(config_path);
    } else {
      session.config.StoreDefaultTitles();
    }
    // No path is given and Load is not called, so no tag file is read.
    session.tags.Reset(start_directory, {});
    if (const error::Result<bool> archive = session.archives.IsArchive(file); archive.ok() && archive.value()) {
      session.browser.ListOnlyArchive(file);
    } else {
      session.start_file = file;
    }
    return;
  }
  pipe_writer::WritePipe("|08-- |07initializing main configuration variables..|CR");
  config_file::RemoveLeftoversBeside(config_path);
  if (FileExists(config_path)) {
    session.config.LoadConfig(config_path);
    pipe_writer::WritePipe("|08-- |07configuration loaded succesfully..|CR");
  } else {
    first_run::GenerateConfig(session.config, config_path);
  }
  MakeMissingDestination(session);
  LoadTags(session);
}

std::string FirstArgumentError(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "";
  const std::string& first = arguments.front();
  // An empty name would read as the root directory.
  if (IsViewerSwitch(first) || (!first.empty() && (DirectoryExists(first) || FileExists(first)))) return "";
  return "veldrix: no such directory: " + text::PrintableText(first) + "\n";
}

void SetupStorage(session::Session& session, bool acquire) {
  if (acquire) {
    if (session.view.enabled) {
      pipe_writer::WritePipe("|08-- |07initializing 4096k of xms for viewing buffer..|CR");
      session.view.handle = xms::XmsAlloc(xms::kViewBufferKb);
      // A handle of 0 means no block was given; the run halts with kNoExtendedMemory rather than
      // going on without a viewer.
      if (session.view.handle == 0) {
        pipe_writer::WritePipe("|08-- |07error, xms cannot be allocation .. use /NOVIEWER to disable viewing/xms..|CR");
        platform::Halt(kNoExtendedMemory);
      }
    } else {
      pipe_writer::WritePipe("|08-- |07skipping XMS allocation, viewer de-activated..|CR");
    }
    pipe_writer::WritePipe("|08-- |07initializing low memory (not xms)..|CR");
    session.config.ClearConfig();
    pipe_writer::WritePipe("|08-- |07initializing swap file (veldrix.swp)..|CR");
    if (const int e = session.scratch.Create(); e != 0) {
      file_services::RuntimeError({"could not make the scratch directory", "", e, dos::ErrorFor(e)}, "SetupStorage");
    }
    // The catalogue's file lies in the scratch directory, so Create has to come first.
    session.catalogue.AcquireCatalogue(
        session.scratch.PathOf(catalogue::kFileName),
        {config_file::kFileName, catalogue::kFileName, screen_services::kStashFileName, tag_store::kFileName});
    session.start_directory = file_services::CurrentDirectory("SetupStorage");
    return;
  }
  // Gives back the view block and the catalogue; the scratch directory is not removed here. The
  // handle is zeroed so that it no longer names the freed block.
  if (session.view.enabled) {
    xms::XmsFree(session.view.handle);
    session.view.handle = 0;
  }
  session.catalogue.ReleaseCatalogue();
}

void ShowExitScreen(const session::Session& session, std::string_view note) {
  text_console::SetCurrentAttribute(0x07);
  // Read before the fade, while the colours are still whole, and handed to FadeIn at the end; the
  // lines between are written while the screen is dark.
  const screen_services::Palette palette = screen_services::ReadPalette();
  screen_services::FadeOut();
  text_console::ClearScreen();
  text_console::EnterLineMode();
  // The work is done: a start directory that has gone away changes nothing.
  dos::ChangeDirectory(session.start_directory);
  if (!note.empty()) {
    pipe_writer::WritePipe("|08-- |07");
    // Not through WritePipe, where a '|' in the note would be read as a code.
    text_console::WriteText(note);
    pipe_writer::WritePipe("|CR");
  }
  pipe_writer::WritePipe("|08-- |07morlex packer pro v.04b, by the morlex cult, 1998|CR");
  pipe_writer::WritePipe("|08-- |07suggestions, comments, death threats, etc - " VELDRIX_CONTACT "..|CR|CR");
  screen_services::ShowCursor();
  screen_services::FadeIn(palette);
}

}  // namespace startup
