// Serving one resource of an imported dictionary: prove that the MDX on disk is still the file
// that was imported, ask its MDD volumes in order, fall back to a loose file beside it, and keep
// verified sources and parsed readers in the service's cache. Also the diagnosis of a
// dictionary's resource files for the management screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dictionary/content/resource_cache.hpp"
#include "dictionary/records.hpp"
#include "error/core_error.hpp"

namespace korvale::dictionary::resource {

struct FoundResource {
  std::string key;
  std::string bytes;
};

// Nothing when no file of the dictionary holds the key; the found key and bytes otherwise.
Result<std::optional<FoundResource>> lookup_resource(ResourceCache& cache,
                                                     std::string_view dictionary_id,
                                                     const std::filesystem::path& source_path,
                                                     std::string_view stored_sha256,
                                                     std::string_view key);

// "词典源文件与已导入索引不匹配，请重新导入" with both digests.
CoreError identity_mismatch_error(std::string_view dictionary_id,
                                  const std::filesystem::path& source_path,
                                  std::string_view expected, std::string_view actual);

// Never fails: every problem of the dictionary becomes its status and messages.
DictionaryResourceDiagnostic diagnose_dictionary(ResourceCache& cache,
                                                 const DictionarySource& source);

}  // namespace korvale::dictionary::resource
