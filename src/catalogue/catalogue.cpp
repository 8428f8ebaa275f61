#include "catalogue/catalogue.hpp"

#include "console/file_services.hpp"

namespace catalogue {
namespace {
file_services::File catalogue_file;
}

void AcquireCatalogue(const std::string& path) {
  file_services::CreateFile(catalogue_file, path, "SetupStorage");
}

void ReleaseCatalogue() {
  if (!catalogue_file.IsOpen()) return;
  const std::string path = catalogue_file.path;
  file_services::CloseFile(catalogue_file, "SetupStorage");
  file_services::EraseFile(path, "SetupStorage");
}

bool CatalogueOpen() { return catalogue_file.IsOpen(); }

}  // namespace catalogue
