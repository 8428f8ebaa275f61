#pragma once
// The archive reader and the ZIP writer of a run: the modules veldrix-archive.so and veldrix-zip.so, each
// loaded the first time a run needs it, so that a run that never looks at an archive starts without libarchive
// and libzip. A module that cannot be loaded is tried once; the reader's every read is then the error
// kNoReader and the writer is not Ready, each with the reason for the screens to say.
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.hpp"
#include "packager/zip_pack.hpp"

namespace on_demand {

class ArchiveReader : public archive_reader::Reader {
 public:
  error::Result<bool> IsArchive(const archive_reader::Source& source) override;
  using Reader::List;
  error::Result<std::vector<archive_reader::Member>> List(const archive_reader::Source& source,
                                                          const std::function<bool(std::string_view path)>& look_into,
                                                          uint64_t sauce_budget_bytes) override;
  error::Result<std::unique_ptr<archive_reader::MemberReader>> OpenMember(const archive_reader::Source& source,
                                                                          std::string_view path,
                                                                          uint64_t limit_bytes) override;

 private:
  archive_reader::Reader* Loaded();

  std::unique_ptr<archive_reader::Reader> reader_;
  std::optional<std::string> failed_;
};

class ZipWriter : public zip_pack::Writer {
 public:
  error::Result<> Ready() override;
  void Write(platform::dos::Handle out, const std::string& archive_path, const std::vector<zip_pack::Entry>& entries,
             const zip_pack::Hooks& hooks, std::string_view where, archive_reader::Reader& members) override;

 private:
  std::unique_ptr<zip_pack::Writer> writer_;
  std::optional<std::string> failed_;
};

}  // namespace on_demand
