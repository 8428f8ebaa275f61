#pragma once
// The ZIP writer through libzip, reached by the program only as the module veldrix-zip.so.
#include "packager/zip_pack.hpp"

namespace zip_pack {

class Libzip : public Writer {
 public:
  error::Result<> Ready() override { return {}; }
  void Write(platform::dos::Handle out, const std::string& archive_path, const std::vector<Entry>& entries,
             const Hooks& hooks, std::string_view where, archive_reader::Reader& members) override;
};

}  // namespace zip_pack
