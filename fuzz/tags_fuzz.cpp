// VELDRIX.TAG with any bytes, read in a start directory that holds a file, a file in a folder, an archive, a
// link inside it, and links leading out of it to a file and a folder beside it: every tag kept is a section 1
// to 9 of a file that is there (or of a member of the archive), named by a plain path no longer than the
// longest kept, whose file (the archive's, for a member) lies inside the start directory with its links
// resolved; every other line is dropped and counted, and when any was dropped the file written back reads
// again as the same tags with nothing to drop.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>

#include "archive/libarchive_reader.hpp"
#include "config/tag_store.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

void WriteZip(const fs::path& path, const char* member) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) std::abort();
  struct archive_entry* e = archive_entry_new();
  archive_entry_copy_pathname(e, member);
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, 1);
  if (archive_write_header(a, e) != ARCHIVE_OK || archive_write_data(a, "x", 1) != 1) std::abort();
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

const fs::path& StartDirectory() {
  static const fs::path start = [] {
    const fs::path scratch = fuzz_support::ScratchDirectory();
    const fs::path dir = scratch / "start";
    fs::create_directories(dir / "SUB");
    fs::create_directories(scratch / "OUTDIR");
    const uint8_t bytes[] = {'x'};
    for (const fs::path& file : {dir / "A.ANS", dir / "SUB/B.BIN", scratch / "OUT.ANS", scratch / "OUTDIR/D.ANS"}) {
      fuzz_support::WriteWhole(file, bytes);
    }
    WriteZip(dir / "PACK.ZIP", "ART/C.ANS");
    fs::create_symlink("A.ANS", dir / "INLINK.ANS");
    fs::create_symlink("../OUT.ANS", dir / "LINK.ANS");
    fs::create_directory_symlink("../OUTDIR", dir / "OUTLINK");
    return fs::canonical(dir);
  }();
  return start;
}

// A path as the tag file may hold it: relative, with no empty, "." or ".." component, and no NUL (which
// would end the host's name early).
bool Plain(const std::string& path) {
  for (const fs::path& part : fs::path(path)) {
    if (part.empty() || part == "." || part == ".." || part == "/") return false;
  }
  return !path.empty() && !path.ends_with('/') && path.find("//") == std::string::npos &&
         path.find('\0') == std::string::npos;
}

size_t Lines(std::string_view bytes) {
  size_t lines = 0;
  for (size_t from = 0; from < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', from), bytes.size());
    lines += end > from;
    from = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& start = StartDirectory();
  const std::string file = start / tag_store::kFileName;
  fuzz_support::WriteWhole(file, {data, size});

  archive_reader::Libarchive archives;
  tag_store::TagStore tags(archives);
  tags.Reset(start.string(), file);
  const size_t dropped = tags.Load();
  const tag_store::Tags loaded = tags.All();
  const size_t lines = Lines({reinterpret_cast<const char*>(data), size});
  if (dropped > lines || loaded.size() > lines - dropped) std::abort();
  for (const auto& [path, section] : loaded) {
    if (section < 1 || section > 9 || path.empty() || path.find('\n') != std::string::npos) std::abort();
    if (!Plain(path) || path.size() > tag_store::kLongestPathBytes) std::abort();
    const std::optional<tag_store::InArchive> in_archive = tags.SplitArchivePath(path);
    const fs::path host = tags.HostPath(path);
    std::error_code error;
    if (in_archive ? in_archive->archive != "PACK.ZIP" : !fs::is_regular_file(host, error)) std::abort();
    const fs::path real = fs::canonical(in_archive ? fs::path(tags.HostPath(in_archive->archive)) : host, error);
    if (error || !real.string().starts_with(start.string() + "/")) std::abort();
  }

  const bool rewritten = fuzz_support::ReadWhole(file) != std::string_view(reinterpret_cast<const char*>(data), size);
  if (rewritten != (dropped > 0)) std::abort();
  if (dropped > 0) {
    tags.Reset(start.string(), file);
    if (tags.Load() != 0 || tags.All() != loaded) std::abort();
  }
  return 0;
}
