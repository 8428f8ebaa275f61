/*
 * Stands in for the archive reader and the ZIP writer until one is really used, then passes calls
 * on to the object made by the loaded module. Both classes go through LoadOnce, which keeps either
 * the object or the reason for the failure, so later calls neither load nor try again. The reader
 * hands a failure back as an error from each call, while the writer reports it through Ready.
 */
#include "shell/on_demand.hpp"

#include <cerrno>

#include "archive/archive_module.hpp"
#include "console/file_services.hpp"
#include "platform/modules.hpp"

namespace on_demand {
namespace {

// Makes the module's object through its entry point, once; after a failure, keeps why for the user.
template <class Made, class EntryPoint>
Made* LoadOnce(std::unique_ptr<Made>& made, std::optional<std::string>& failed, const char* file_name,
               const char* entry_point) {
  // Either outcome is final: after a failure `made` is still empty, so this returns null without
  // another try.
  if (made || failed) return made.get();
  const error::Result<void*> loaded = platform::modules::Load(file_name, entry_point);
  if (!loaded.ok()) {
    // A missing file is named in plain words; for other failures the loader's own reason is kept.
    failed = loaded.error().host_errno == ENOENT ? std::string(file_name) + " is missing" : loaded.error().reason;
    return nullptr;
  }
  // The loader gives an untyped address, so `EntryPoint` must match the real signature of the
  // module's function. The object it returns is owned by `made` from here on.
  made.reset(reinterpret_cast<EntryPoint>(loaded.value())());
  return made.get();
}

// The source may hold something other than a path, and the error's path is then empty.
error::Error NoReader(const archive_reader::Source& source, const std::string& reason) {
  const auto* path = std::get_if<std::string>(&source);
  return {.operation = std::string(archive_reader::kCannotRead),
          .path = path != nullptr ? *path : std::string(),
          .host_errno = archive_reader::kNoReader,
          .reason = reason};
}

}  // namespace

archive_reader::Reader* ArchiveReader::Loaded() {
  namespace module = archive_reader::module;
  return LoadOnce<archive_reader::Reader, module::EntryPoint>(reader_, failed_, module::kFileName, module::kEntryPoint);
}

error::Result<bool> ArchiveReader::IsArchive(const archive_reader::Source& source) {
  archive_reader::Reader* reader = Loaded();
  if (reader == nullptr) return NoReader(source, *failed_);
  return reader->IsArchive(source);
}

error::Result<std::vector<archive_reader::Member>> ArchiveReader::List(
    const archive_reader::Source& source, const std::function<bool(std::string_view path)>& look_into,
    uint64_t sauce_budget_bytes) {
  archive_reader::Reader* reader = Loaded();
  if (reader == nullptr) return NoReader(source, *failed_);
  return reader->List(source, look_into, sauce_budget_bytes);
}

error::Result<std::unique_ptr<archive_reader::MemberReader>> ArchiveReader::OpenMember(
    const archive_reader::Source& source, std::string_view path, uint64_t limit_bytes) {
  archive_reader::Reader* reader = Loaded();
  if (reader == nullptr) return NoReader(source, *failed_);
  return reader->OpenMember(source, path, limit_bytes);
}

error::Result<> ZipWriter::Ready() {
  namespace module = zip_pack::module;
  // Repeated calls are cheap, as the module is loaded at most once, and a failed load gives the
  // same error each time.
  if (LoadOnce<zip_pack::Writer, module::EntryPoint>(writer_, failed_, module::kFileName, module::kEntryPoint) ==
      nullptr) {
    return error::Error{.operation = "cannot load", .path = module::kFileName, .reason = *failed_};
  }
  return {};
}

void ZipWriter::Write(platform::dos::Handle out, const std::string& archive_path,
                      const std::vector<zip_pack::Entry>& entries, const zip_pack::Hooks& hooks, std::string_view where,
                      archive_reader::Reader& members) {
  // A run's checks made it Ready before anything was written.
  if (const error::Result<> ready = Ready(); !ready.ok()) {
    // Ready sets no DOS code, so file not found is filled in here for the runtime error.
    // RuntimeError must not come back from this call, since writer_ is null after a failed load
    // and is used right below.
    error::Error missing = ready.error();
    missing.dos_code = platform::dos::code::kFileNotFound;
    file_services::RuntimeError(missing, where);
  }
  writer_->Write(out, archive_path, entries, hooks, where, members);
}

}  // namespace on_demand
