/*
 * Builds a ZIP archive by giving libzip two callbacks: one writes the archive into the caller's
 * open handle, the other supplies an entry's data from a file, an archive member or bytes in
 * memory. Write first registers the entries with their names, times and attributes; their data is
 * opened and read later, inside zip_close. The callbacks share one Writing record, where a failure
 * or a hook's exception waits until libzip has released the archive. Write then rethrows or
 * reports it.
 */
#include "packager/zip_write.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <utility>

#include "archive/archive.hpp"
#include "console/file_services.hpp"

namespace zip_pack {
namespace {

namespace dos = platform::dos;

// Every entry a regular file that its owner may write and everyone read, as a new file here is made.
constexpr uint32_t kEntryMode = S_IFREG | 0644;
// The upper 16 bits of the external attributes hold the Unix mode, so 0100644 (0x81A4) is stored
// as 0x81A40000.
constexpr unsigned kUnixModeShift = 16;

// The state of one Write call. It borrows its references and is itself borrowed by libzip as
// callback state, so it must outlive the archive handle.
struct Writing {
  const Hooks& hooks;
  archive_reader::Reader& members;
  const std::string& archive_path;
  dos::Handle out = -1;
  // The archive source's own error, which libzip fetches with ZIP_SOURCE_ERROR after a callback
  // returns -1.
  zip_error_t error{};
  error::Error failure;  // what stopped the writing in one of our callbacks, told once libzip has let go
  std::exception_ptr thrown;
};

// One entry's data as libzip reads it.
struct EntryReader {
  Writing* writer = nullptr;
  const Entry* entry = nullptr;
  size_t index = 0;
  dos::Handle handle = -1;
  std::unique_ptr<archive_reader::MemberReader> member;
  size_t offset = 0;  // into the entry's bytes
  // A file's size when it was opened, and how much of it has been read since.
  uint64_t file_bytes = 0;
  // Compared with file_bytes after each read to notice a file whose length changed.
  uint64_t file_read = 0;
  zip_error_t error{};

  // Harmless to repeat: the handle goes back to -1 and the member to null, so ZIP_SOURCE_FREE can
  // follow ZIP_SOURCE_CLOSE without closing twice.
  void Close() {
    if (handle >= 0) dos::Close(handle);
    handle = -1;
    member.reset();
  }
};

// A hook's exception is kept for later: it must not pass through libzip's frames.
template <typename Call>
bool Guarded(Writing& writer, zip_error_t& error, Call call) {
  try {
    call();
    return true;
  } catch (...) {
    writer.thrown = std::current_exception();
    // The cancel code just makes libzip give up; Write looks at `thrown` first, so this code is
    // not what the user is told.
    zip_error_set(&error, ZIP_ER_CANCELLED, 0);
    return false;
  }
}

// Keeps the first failure, since later ones may merely follow from it, and returns the -1 a
// callback answers with. The libzip error carries the kept failure's errno, even when this call
// brought another.
zip_int64_t Fail(Writing& writer, zip_error_t& error, int zip_code, error::Error failure) {
  if (writer.failure.dos_code == dos::code::kNone) writer.failure = std::move(failure);
  zip_error_set(&error, zip_code, writer.failure.host_errno);
  return -1;
}

dos::Origin OriginOf(int whence) {
  return whence == SEEK_SET ? dos::Origin::kStart : whence == SEEK_CUR ? dos::Origin::kCurrent : dos::Origin::kEnd;
}

// The archive: a new file, written once from its start, never read back.
zip_int64_t ArchiveCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Writing& w = *static_cast<Writing*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    // A read error with ENOENT is how libzip recognises an archive that does not exist yet, which
    // ZIP_CREATE then lets it make.
    case ZIP_SOURCE_STAT:
      // Nothing to keep of an archive of that name: it is replaced whole.
      zip_error_set(&w.error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&w.error, data, length);
    case ZIP_SOURCE_WRITE: {
      size_t done = 0;
      const error::Result<> s = dos::Write(w.out, data, size_t(length), done);
      if (dos::Failed(s))
        return Fail(w, w.error, ZIP_ER_WRITE,
                    {"could not write", w.archive_path, error::HostErrno(s), error::DosCode(s)});
      // A write can succeed in part: 4096 bytes asked and 1000 done ends here with the short write
      // code, not as progress libzip should continue from.
      if (done < length) {
        return Fail(w, w.error, ZIP_ER_WRITE,
                    {"disk write error, could not write all of", w.archive_path, error::HostErrno(s),
                     file_services::kShortWrite});
      }
      return zip_int64_t(done);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      // The macro checks that `length` is large enough for the argument struct, and sets the error
      // and yields null when it is not.
      const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &w.error);
      if (args == nullptr) return -1;
      int64_t position = 0;
      const error::Result<> s = dos::Seek(w.out, args->offset, OriginOf(args->whence), position);
      if (!s.ok())
        return Fail(w, w.error, ZIP_ER_SEEK,
                    {"could not write", w.archive_path, error::HostErrno(s), error::DosCode(s)});
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      int64_t position = 0;
      // Seeking by 0 from the current position reports the offset without moving it.
      const error::Result<> s = dos::Seek(w.out, 0, dos::Origin::kCurrent, position);
      if (!s.ok())
        return Fail(w, w.error, ZIP_ER_TELL,
                    {"could not write", w.archive_path, error::HostErrno(s), error::DosCode(s)});
      return position;
    }
    // The file is the caller's: it puts it in place, or removes it, once libzip is done.
    case ZIP_SOURCE_BEGIN_WRITE:
    // Writes went straight to the handle, so a commit has nothing left to carry over, and a
    // rollback leaves the bytes already written in the file.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE: return 0;
    default: zip_error_set(&w.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Serves one entry through libzip's sequence of stat, open, reads until 0, close and free. The
// kind of data is chosen by the entry: a member if `member` is set, else a file if `source` is not
// empty, else `bytes`, which may be empty and then gives an empty entry.
zip_int64_t EntryCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  EntryReader& r = *static_cast<EntryReader*>(state);
  Writing& w = *r.writer;
  const Entry& entry = *r.entry;
  const bool from_file = !entry.source.empty() && !entry.member;
  // A member the run's checks read through whole: should it fail now, the archive changed under the run.
  const auto member_failed = [&](int zip_code, const error::Error& e) {
    return Fail(w, r.error, zip_code,
                {"could not read", entry.source_name, archive_reader::HostErrno(e), dos::code::kReadFault});
  };
  switch (command) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &r.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      // The size tells libzip whether the entry needs the 64-bit fields, which older readers lack.
      uint64_t size = entry.bytes.size();
      uint8_t attributes = 0;
      if (from_file) {
        // This size is taken by name before the file is opened. The check on reading uses the size
        // found at opening instead.
        const error::Result<> s = dos::GetAttributes(entry.source, attributes, size);
        if (!s.ok())
          return Fail(w, r.error, ZIP_ER_OPEN,
                      {"could not open", entry.source_name, error::HostErrno(s), error::DosCode(s)});
      } else if (entry.member) {
        // This reader is opened for its declared size and dropped at the end of the block;
        // ZIP_SOURCE_OPEN opens another to read from.
        const error::Result<std::unique_ptr<archive_reader::MemberReader>> opened =
            w.members.OpenMember(entry.source, *entry.member, entry.member_limit_bytes);
        if (!opened.ok()) return member_failed(ZIP_ER_OPEN, opened.error());
        size = opened.value()->declared_bytes;
      }
      st->size = size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: {
      // Runs before anything is opened, so a hook that throws leaves no handle behind.
      if (w.hooks.entry_begins && !Guarded(w, r.error, [&] { w.hooks.entry_begins(r.index); })) return -1;
      // Starting over at each open lets the same source be read again from its beginning.
      r.offset = 0;
      r.file_read = 0;
      if (from_file) {
        const error::Result<> s = dos::Open(entry.source, dos::Access::kRead, r.handle, r.file_bytes);
        if (!s.ok())
          return Fail(w, r.error, ZIP_ER_OPEN,
                      {"could not open", entry.source_name, error::HostErrno(s), error::DosCode(s)});
        // The file that was opened is judged, not the name checked before: a link may have been put there since.
        if (!entry.inside.empty() && !dos::LiesInside(r.handle, entry.inside)) {
          // The handle stays in the reader on this path and is closed when libzip frees the
          // source.
          return Fail(w, r.error, ZIP_ER_OPEN,
                      {"tagged file", entry.source_name + std::string(kLinksOut), 0, dos::code::kAccessDenied});
        }
      } else if (entry.member) {
        error::Result<std::unique_ptr<archive_reader::MemberReader>> opened =
            w.members.OpenMember(entry.source, *entry.member, entry.member_limit_bytes);
        if (!opened.ok()) return member_failed(ZIP_ER_OPEN, opened.error());
        r.member = std::move(opened.value());
      }
      return 0;
    }
    case ZIP_SOURCE_READ: {
      // Runs before each block, whichever kind of data follows, so a long entry can be interrupted
      // between reads.
      if (w.hooks.between_blocks && !Guarded(w, r.error, [&] { w.hooks.between_blocks(); })) return -1;
      if (r.member) {
        const error::Result<size_t> done = r.member->ReadSome(std::span(static_cast<uint8_t*>(data), size_t(length)));
        if (!done.ok()) return member_failed(ZIP_ER_READ, done.error());
        return zip_int64_t(done.value());
      }
      if (!from_file) {
        // Ten bytes read in blocks of four come out as 4, 4, 2 and then 0, which libzip takes as
        // the end of the data.
        const size_t n = std::min(size_t(length), entry.bytes.size() - r.offset);
        std::memcpy(data, entry.bytes.data() + r.offset, n);
        r.offset += n;
        return zip_int64_t(n);
      }
      size_t done = 0;
      const error::Result<> s = dos::Read(r.handle, data, size_t(length), done);
      if (!s.ok())
        return Fail(w, r.error, ZIP_ER_READ,
                    {"could not read", entry.source_name, error::HostErrno(s), error::DosCode(s)});
      // A file that grew or shrank while it was read would make an entry that is no version of it.
      r.file_read += done;
      // With 100 bytes at opening, reads of 60, 40 and 0 pass. Reads of 60 and 50 exceed the size,
      // and 60 followed by 0 falls short; both fail the entry.
      if (r.file_read > r.file_bytes || (done == 0 && r.file_read < r.file_bytes)) {
        return Fail(w, r.error, ZIP_ER_READ,
                    {std::string(file_services::kSizeChanged), entry.source_name, 0, file_services::kShortRead});
      }
      return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE:
      // Released before the hook is called, so an exception from the hook cannot keep the file or
      // member open.
      r.Close();
      if (w.hooks.entry_done && !Guarded(w, r.error, [&] { w.hooks.entry_done(r.index); })) return -1;
      return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&r.error, data, length);
    case ZIP_SOURCE_FREE: r.Close(); return 0;
    default: zip_error_set(&r.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Frees an archive without writing it, for the paths where zip_close has not succeeded.
struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Reports an error that libzip itself raised, for which no callback left a more exact failure. The
// errno is passed on just when libzip marks the error as a system one; otherwise it is 0.
[[noreturn]] void LibraryFailure(const zip_error_t* error, const std::string& archive_path, std::string_view where) {
  zip_error_t copy;
  // The copy carries the libzip code alone, so its text leaves out the system error, which travels
  // separately as host_errno.
  zip_error_init_with_code(&copy, zip_error_code_zip(error));
  const int host_errno = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  // The text belongs to `copy`, so it must be taken into a string before zip_error_fini frees it.
  const std::string step = std::string("could not write (") + zip_error_strerror(&copy) + ")";
  zip_error_fini(&copy);
  file_services::RuntimeError({step, archive_path, host_errno, dos::code::kWriteFault}, where);
}

}  // namespace

void Libzip::Write(dos::Handle out, const std::string& archive_path, const std::vector<Entry>& entries,
                   const Hooks& hooks, std::string_view where, archive_reader::Reader& members) {
  Writing writer{hooks, members, archive_path, out, {}, {}, {}};
  zip_error_init(&writer.error);
  // Sized once and never grown, because libzip keeps pointers to the elements. Declared before
  // `archive`, like `writer`, so that both still exist when discarding the archive calls back to
  // free the sources.
  std::vector<EntryReader> readers(entries.size());

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ArchiveCallback, &writer, &error);
  zip_t* opened = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (opened == nullptr) {
    // libzip takes over the source only when the open succeeds, so after a failure it has to be
    // freed here.
    if (source != nullptr) zip_source_free(source);
    LibraryFailure(&error, archive_path, where);
  }
  std::unique_ptr<zip_t, Discard> archive(opened);

  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    // These must be set before the source is created: libzip asks ZIP_SOURCE_SUPPORTS during
    // creation, and EntryCallback follows both pointers before it looks at the command.
    readers[i].writer = &writer;
    readers[i].entry = &entry;
    readers[i].index = i;
    zip_error_init(&readers[i].error);
    zip_source_t* data = zip_source_function_create(EntryCallback, &readers[i], &error);
    if (data == nullptr) LibraryFailure(&error, archive_path, where);
    // A name such as "é.txt" in UTF-8 gets the flag; "a.txt" and names that are not valid UTF-8 go
    // in raw, so libzip does not guess an encoding or convert them.
    const zip_flags_t encoding = FlagsUtf8(entry.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    // Without ZIP_FL_OVERWRITE a name already in the archive is an error, so duplicate names end
    // the run here. On success the archive owns `data`.
    const zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), data, encoding);
    if (index < 0) {
      zip_source_free(data);
      LibraryFailure(zip_get_error(archive.get()), archive_path, where);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const std::string ntfs = NtfsTimes(entry.time_ns);
    const std::string stamp = Timestamp(entry.time_ns);
    constexpr zip_flags_t kBothHeaders = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;
    // The first call that fails stops the chain, leaving its error in the archive for the report.
    // libzip copies the extra field bytes, so `ntfs` and `stamp` need not outlive this pass.
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_mtime(archive.get(), at, static_cast<time_t>(Seconds(entry.time_ns)), 0) != 0 ||
        zip_file_extra_field_set(archive.get(), at, kNtfsTimesId, ZIP_EXTRA_FIELD_NEW,
                                 reinterpret_cast<const zip_uint8_t*>(ntfs.data()), zip_uint16_t(ntfs.size()),
                                 kBothHeaders) != 0 ||
        zip_file_extra_field_set(archive.get(), at, kTimestampId, ZIP_EXTRA_FIELD_NEW,
                                 reinterpret_cast<const zip_uint8_t*>(stamp.data()), zip_uint16_t(stamp.size()),
                                 kBothHeaders) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, kEntryMode << kUnixModeShift) != 0) {
      LibraryFailure(zip_get_error(archive.get()), archive_path, where);
    }
  }

  // libzip stops at the next entry once a hook has thrown, even where it takes no notice of a failed close.
  zip_register_cancel_callback_with_state(
      archive.get(), [](zip_t*, void* state) { return static_cast<Writing*>(state)->thrown ? 1 : 0; }, nullptr,
      &writer);
  // Holds the codes of a failed close, because the archive's own error is freed along with it
  // before anything is reported.
  zip_error_t closing;
  zip_error_init(&closing);
  // The entry callbacks open and read the data during this call. Success frees the archive, so the
  // pointer is released rather than discarded a second time; failure leaves it allocated, and
  // reset() discards it.
  if (zip_close(archive.get()) == 0) {
    archive.release();
  } else {
    zip_error_set(&closing, zip_error_code_zip(zip_get_error(archive.get())),
                  zip_error_code_system(zip_get_error(archive.get())));
    archive.reset();
  }
  // The order goes from most to least exact: a hook's exception, then the failure a callback
  // recorded, then libzip's own code. A full disk also leaves a write error in `closing`, but the
  // recorded short write is told first. The first two are checked even after a successful close,
  // since libzip may ignore a callback's failure.
  if (writer.thrown) std::rethrow_exception(writer.thrown);
  if (writer.failure.dos_code != dos::code::kNone) file_services::RuntimeError(writer.failure, where);
  if (zip_error_code_zip(&closing) != ZIP_ER_OK) LibraryFailure(&closing, archive_path, where);
}

}  // namespace zip_pack
