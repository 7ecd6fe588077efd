#include "workspace/dictionary_lookup_commands.hpp"

#include "dictionary/store/service.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

namespace commands {

using dict::DictionaryService;

Result<Lookup::Response> Lookup::run(WorkerStores& stores, Request& request) {
  return with_store(stores.dictionary,
                    [&](DictionaryService& service) { return service.lookup_dictionary(request); });
}

Result<LookupDictionaryGroup::Response> LookupDictionaryGroup::run(WorkerStores& stores,
                                                                   Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.lookup_dictionary_group(request);
  });
}

Result<SuggestDictionaryHeadwords::Response> SuggestDictionaryHeadwords::run(WorkerStores& stores,
                                                                             Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.suggest_dictionary_headwords(request);
  });
}

Result<SuggestDictionaryGroupHeadwords::Response> SuggestDictionaryGroupHeadwords::run(
    WorkerStores& stores, Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.suggest_dictionary_group_headwords(request);
  });
}

Result<SearchDictionaryFullText::Response> SearchDictionaryFullText::run(WorkerStores& stores,
                                                                         Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.search_dictionary_full_text(request);
  });
}

Result<SearchDictionaryGroupFullText::Response> SearchDictionaryGroupFullText::run(
    WorkerStores& stores, Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.search_dictionary_group_full_text(request);
  });
}

Result<ResolveDictionaryQuery::Response> ResolveDictionaryQuery::run(WorkerStores& stores,
                                                                     Request& query) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.resolve_dictionary_query(query);
  });
}

Result<LookupDictionaryResource::Response> LookupDictionaryResource::run(WorkerStores& stores,
                                                                         Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.lookup_dictionary_resource(request.dictionaryId, request.resourceKey);
  });
}

Result<ListDictionaryResourceDiagnostics::Response> ListDictionaryResourceDiagnostics::run(
    WorkerStores& stores, Request&) {
  return with_store(stores.dictionary, [](DictionaryService& service) {
    return service.list_dictionary_resource_diagnostics();
  });
}

}  // namespace commands

// --- request methods ------------------------------------------------------------------------

Reply<dictionary::DictionaryLookupResult> WorkspaceHandle::lookup_dictionary(
    dictionary::DictionaryLookupRequest request_record) const {
  return request<commands::Lookup>(std::move(request_record));
}

Reply<dictionary::DictionaryLookupResult> WorkspaceHandle::lookup_dictionary_group(
    dictionary::DictionaryGroupLookupRequest request_record) const {
  return request<commands::LookupDictionaryGroup>(std::move(request_record));
}

Reply<dictionary::DictionaryHeadwordSuggestionPage> WorkspaceHandle::suggest_dictionary_headwords(
    dictionary::DictionaryHeadwordSuggestionRequest request_record) const {
  return request<commands::SuggestDictionaryHeadwords>(std::move(request_record));
}

Reply<dictionary::DictionaryHeadwordSuggestionPage>
WorkspaceHandle::suggest_dictionary_group_headwords(
    dictionary::DictionaryGroupHeadwordSuggestionRequest request_record) const {
  return request<commands::SuggestDictionaryGroupHeadwords>(std::move(request_record));
}

Reply<dictionary::DictionaryFullTextSearchPage> WorkspaceHandle::search_dictionary_full_text(
    dictionary::DictionaryFullTextSearchRequest request_record) const {
  return request<commands::SearchDictionaryFullText>(std::move(request_record));
}

Reply<dictionary::DictionaryFullTextSearchPage> WorkspaceHandle::search_dictionary_group_full_text(
    dictionary::DictionaryGroupFullTextSearchRequest request_record) const {
  return request<commands::SearchDictionaryGroupFullText>(std::move(request_record));
}

Reply<dictionary::DictionaryQueryResolution> WorkspaceHandle::resolve_dictionary_query(
    std::string query) const {
  return request<commands::ResolveDictionaryQuery>(std::move(query));
}

Reply<std::optional<dictionary::DictionaryResource>> WorkspaceHandle::lookup_dictionary_resource(
    std::string dictionary_id, std::string resource_key) const {
  return request<commands::LookupDictionaryResource>(
      {std::move(dictionary_id), std::move(resource_key)});
}

Reply<std::vector<dictionary::DictionaryResourceDiagnostic>>
WorkspaceHandle::list_dictionary_resource_diagnostics() const {
  return request<commands::ListDictionaryResourceDiagnostics>({});
}

}  // namespace korvale::workspace
