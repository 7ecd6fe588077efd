// The folder scan before an import: walks a folder tree without following links and reports every
// folder that holds MDX main files or their companion files, with sorted file lists and warnings.
// It reads names and attributes only, never file contents, touches no database, and stops at the
// first of its limits, which bound a careless choice such as a whole drive.
#pragma once

#include <string_view>

#include "dictionary/records.hpp"
#include "error/core_error.hpp"

namespace korvale::dictionary::discovery {

Result<DictionaryDirectoryScanReport> scan_dictionary_directory(std::string_view root_path);

}  // namespace korvale::dictionary::discovery
