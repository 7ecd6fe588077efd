#include "dictionary/store/service.hpp"

#include <chrono>
#include <limits>

#include "dictionary/content/mdx_importer.hpp"
#include "dictionary/content/media_types.hpp"
#include "dictionary/content/query_forms.hpp"
#include "dictionary/content/resource_lookup.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

DictionaryService::DictionaryService(DictionaryDatabase database, parallel::Executor* executor,
                                     WallClock clock)
    : DictionaryService(std::move(database), std::make_unique<MdictDictionaryImporter>(), executor,
                        std::move(clock)) {}

DictionaryService::DictionaryService(DictionaryDatabase database,
                                     std::unique_ptr<DictionaryImporter> importer,
                                     parallel::Executor* executor, WallClock clock)
    : database_(std::move(database)),
      importer_(std::move(importer)),
      executor_(executor),
      clock_(clock ? std::move(clock) : WallClock(repository::now_ms)) {}

Result<DictionaryInspection> DictionaryService::inspect_dictionary(std::string_view path) {
  return importer_->inspect(path);
}

Result<DictionaryImportReport> DictionaryService::import_dictionary(
    const DictionaryImportRequest& request) {
  if (!request.force_reimport) {
    auto registered = repository::is_source_path_registered(database_, request.path);
    if (!registered) return fail(registered.error());
    if (*registered) {
      // The same path: an unchanged file is answered without parsing it.
      auto sha256 = importer_->fingerprint(request.path);
      if (!sha256) return fail(sha256.error());
      auto unchanged = repository::find_unchanged_import(database_, request.path, *sha256);
      if (!unchanged) return fail(unchanged.error());
      if (*unchanged) {
        resources_.clear();
        return std::move(**unchanged);
      }
    }
  }
  // The import that follows reads the file the inspection already hashed and parsed.
  auto inspection = importer_->inspect_for_import(request.path);
  struct DiscardKept {
    DictionaryImporter& importer;
    ~DiscardKept() { importer.discard_kept(); }
  } discard_kept{*importer_};
  if (!inspection) return fail(inspection.error());
  if (!request.force_reimport) {
    // The same bytes at another path: the catalogued dictionary moves here.
    auto reused = repository::reuse_imported_dictionary(database_, *inspection);
    if (!reused) return fail(reused.error());
    if (*reused) {
      resources_.clear();
      return std::move(**reused);
    }
  }
  const auto started = std::chrono::steady_clock::now();
  auto registration = repository::register_dictionary(database_, *inspection, *importer_, request,
                                                      clock_(), executor_);
  if (!registration) return fail(registration.error());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

  DictionaryImportReport report;
  report.dictionary_id = inspection->id;
  report.title = inspection->title;
  report.entry_count = registration->entry_count;
  report.content_entry_count = registration->content_entry_count;
  report.redirect_entry_count = registration->redirect_entry_count;
  report.elapsed_ms = ms < 0 ? 0 : static_cast<uint64_t>(ms);
  report.unchanged = false;
  report.warnings = std::move(inspection->warnings);
  for (auto& warning : registration->warnings) report.warnings.push_back(std::move(warning));
  if (inspection->entry_count != registration->entry_count) {
    report.warnings.push_back("词典声明包含 " + std::to_string(inspection->entry_count) +
                              " 个条目，实际导入 " + std::to_string(registration->entry_count) +
                              " 个条目");
  }
  resources_.clear();
  return report;
}

Result<DictionaryQueryResolution> DictionaryService::resolve_dictionary_query(
    std::string_view query) {
  DictionaryQueryResolution resolution{std::string(query), {}};
  const bool single_word =
      !query.empty() && query.size() <= 32 && std::all_of(query.begin(), query.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  if (!single_word) return resolution;
  std::string word(query);
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  const auto stage =
      [this](std::vector<std::string> spellings,
             DictionaryQueryMatchKind kind) -> Result<std::vector<DictionaryQueryCandidate>> {
    std::vector<std::pair<std::string, DictionaryQueryMatchKind>> marked;
    marked.reserve(spellings.size());
    for (auto& spelling : spellings) marked.emplace_back(std::move(spelling), kind);
    return repository::find_query_candidates(database_, marked, 10);
  };
  auto exact = stage({word}, DictionaryQueryMatchKind::ExactOrAlias);
  if (!exact) return fail(exact.error());
  if (exact->empty()) {
    exact = stage(search::inflection_stems(word), DictionaryQueryMatchKind::Lemma);
    if (!exact) return fail(exact.error());
  }
  if (exact->empty()) {
    auto variants = search::query_variants(word);
    std::sort(variants.begin(), variants.end());
    exact = stage(std::move(variants), DictionaryQueryMatchKind::Spelling);
    if (!exact) return fail(exact.error());
  }
  resolution.candidates = std::move(*exact);
  return resolution;
}

Result<std::optional<DictionaryResource>> DictionaryService::lookup_dictionary_resource(
    std::string_view dictionary_id, std::string_view resource_key) {
  // The catalogue row is read first on every call, so a dictionary removed on another thread is
  // answered as not imported before any cached reader is used.
  auto source = repository::find_dictionary_source(database_, dictionary_id);
  if (!source) return fail(source.error());
  if (!*source) return fail(repository::dictionary_not_imported_error(dictionary_id));
  auto found = resource::lookup_resource(resources_, dictionary_id, (*source)->path,
                                         (*source)->sha256, resource_key);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<DictionaryResource>();
  DictionaryResource resource;
  resource.dictionary_id = std::string(dictionary_id);
  resource.mime_type = std::string(resource::mime_type_for_key((*found)->key));
  resource.resource_key = std::move((*found)->key);
  resource.bytes.assign((*found)->bytes.begin(), (*found)->bytes.end());
  return std::optional<DictionaryResource>(std::move(resource));
}

Result<std::vector<DictionaryResourceDiagnostic>>
DictionaryService::list_dictionary_resource_diagnostics() {
  auto sources = repository::list_resource_sources(database_);
  if (!sources) return fail(sources.error());
  std::vector<DictionaryResourceDiagnostic> diagnostics;
  diagnostics.reserve(sources->size());
  for (const auto& source : *sources) {
    diagnostics.push_back(resource::diagnose_dictionary(resources_, source));
  }
  return diagnostics;
}

Result<DictionaryDescription> DictionaryService::remove_dictionary(std::string_view dictionary_id) {
  auto removed = repository::remove_dictionary(database_, dictionary_id);
  if (!removed) return fail(removed.error());
  resources_.clear();
  return removed;
}

}  // namespace korvale::dictionary
