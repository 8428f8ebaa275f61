#pragma once
// The catalogue of the current directory, kept in the scratch file VELDRIX.SWP.
#include <string>

namespace catalogue {

inline constexpr const char* kFileName = "VELDRIX.SWP";

// Creates the catalogue file empty at `path`, for the whole run.
void AcquireCatalogue(const std::string& path);
// Closes and deletes it.
void ReleaseCatalogue();
bool CatalogueOpen();

}  // namespace catalogue
