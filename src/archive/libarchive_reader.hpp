#pragma once
// The archive reader through libarchive: every format the scene's packs came in, read by one streaming
// library. The program reaches it only through the module veldrix-archive.so, so that a run that never looks
// into an archive never loads libarchive and what it links.
#include "archive/archive.hpp"

namespace archive_reader {

class Libarchive : public Reader {
 public:
  error::Result<bool> IsArchive(const Source& source) override;
  using Reader::List;
  error::Result<std::vector<Member>> List(const Source& source,
                                          const std::function<bool(std::string_view path)>& look_into,
                                          uint64_t sauce_budget_bytes) override;
  error::Result<std::unique_ptr<MemberReader>> OpenMember(const Source& source, std::string_view path,
                                                          uint64_t limit_bytes) override;
};

}  // namespace archive_reader
