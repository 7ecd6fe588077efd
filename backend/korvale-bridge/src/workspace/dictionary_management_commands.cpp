#include "workspace/dictionary_management_commands.hpp"

#include "dictionary/store/service.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

namespace commands {

using dict::DictionaryService;

Result<Inspect::Response> Inspect::run(WorkerStores& stores, Request& path) {
  return with_store(stores.dictionary,
                    [&](DictionaryService& service) { return service.inspect_dictionary(path); });
}

Result<Import::Response> Import::run(WorkerStores& stores, Request& request) {
  return with_store(stores.dictionary,
                    [&](DictionaryService& service) { return service.import_dictionary(request); });
}

Result<RebindDictionarySources::Response> RebindDictionarySources::run(WorkerStores& stores,
                                                                       Request& manifest) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.rebind_dictionary_sources(manifest);
  });
}

Result<ListDictionaries::Response> ListDictionaries::run(WorkerStores& stores, Request&) {
  return with_store(stores.dictionary,
                    [](DictionaryService& service) { return service.list_dictionaries(); });
}

Result<ReorderDictionaries::Response> ReorderDictionaries::run(WorkerStores& stores,
                                                               Request& ordered_ids) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.reorder_dictionaries(ordered_ids);
  });
}

Result<SetDictionaryEnabled::Response> SetDictionaryEnabled::run(WorkerStores& stores,
                                                                 Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.set_dictionary_enabled(request.dictionaryId, request.enabled);
  });
}

Result<RemoveDictionary::Response> RemoveDictionary::run(WorkerStores& stores,
                                                         Request& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.remove_dictionary(dictionary_id);
  });
}

Result<ListDictionaryGroups::Response> ListDictionaryGroups::run(WorkerStores& stores, Request&) {
  return with_store(stores.dictionary,
                    [](DictionaryService& service) { return service.list_dictionary_groups(); });
}

Result<UpsertDictionaryGroup::Response> UpsertDictionaryGroup::run(WorkerStores& stores,
                                                                   Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.upsert_dictionary_group(request);
  });
}

Result<RemoveDictionaryGroup::Response> RemoveDictionaryGroup::run(WorkerStores& stores,
                                                                   Request& group_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.remove_dictionary_group(group_id);
  });
}

Result<ListDictionarySearchIndexStates::Response> ListDictionarySearchIndexStates::run(
    WorkerStores& stores, Request&) {
  return with_store(stores.dictionary, [](DictionaryService& service) {
    return service.list_dictionary_search_index_states();
  });
}

Result<BuildDictionarySearchIndexChunk::Response> BuildDictionarySearchIndexChunk::run(
    WorkerStores& stores, Request& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.build_dictionary_search_index_chunk(request.dictionaryId, request.batchSize);
  });
}

Result<PauseDictionarySearchIndex::Response> PauseDictionarySearchIndex::run(
    WorkerStores& stores, Request& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.pause_dictionary_search_index(dictionary_id);
  });
}

Result<ResetDictionarySearchIndex::Response> ResetDictionarySearchIndex::run(
    WorkerStores& stores, Request& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.reset_dictionary_search_index(dictionary_id);
  });
}

}  // namespace commands

// --- request methods ------------------------------------------------------------------------

Reply<dictionary::DictionaryInspection> WorkspaceHandle::inspect_dictionary(
    std::string path) const {
  return request<commands::Inspect>(std::move(path));
}

Reply<dictionary::DictionaryImportReport> WorkspaceHandle::import_dictionary(
    dictionary::DictionaryImportRequest request_record) const {
  return request<commands::Import>(std::move(request_record));
}

Reply<dictionary::DictionarySourceRebindReport> WorkspaceHandle::rebind_dictionary_sources(
    dictionary::DictionarySourceManifest manifest) const {
  return request<commands::RebindDictionarySources>(std::move(manifest));
}

Reply<std::vector<dictionary::DictionaryDescription>> WorkspaceHandle::list_dictionaries() const {
  return request<commands::ListDictionaries>({});
}

Reply<std::vector<dictionary::DictionaryDescription>> WorkspaceHandle::reorder_dictionaries(
    std::vector<std::string> ordered_dictionary_ids) const {
  return request<commands::ReorderDictionaries>(std::move(ordered_dictionary_ids));
}

Reply<dictionary::DictionaryDescription> WorkspaceHandle::set_dictionary_enabled(
    std::string dictionary_id, bool enabled) const {
  return request<commands::SetDictionaryEnabled>({std::move(dictionary_id), enabled});
}

Reply<dictionary::DictionaryDescription> WorkspaceHandle::remove_dictionary(
    std::string dictionary_id) const {
  return request<commands::RemoveDictionary>(std::move(dictionary_id));
}

Reply<std::vector<dictionary::DictionaryGroup>> WorkspaceHandle::list_dictionary_groups() const {
  return request<commands::ListDictionaryGroups>({});
}

Reply<dictionary::DictionaryGroup> WorkspaceHandle::upsert_dictionary_group(
    dictionary::DictionaryGroupUpsertRequest request_record) const {
  return request<commands::UpsertDictionaryGroup>(std::move(request_record));
}

Reply<dictionary::DictionaryGroup> WorkspaceHandle::remove_dictionary_group(
    std::string group_id) const {
  return request<commands::RemoveDictionaryGroup>(std::move(group_id));
}

Reply<std::vector<dictionary::DictionarySearchIndexState>>
WorkspaceHandle::list_dictionary_search_index_states() const {
  return request<commands::ListDictionarySearchIndexStates>({});
}

Reply<dictionary::DictionarySearchIndexState> WorkspaceHandle::build_dictionary_search_index_chunk(
    std::string dictionary_id, uint32_t batch_size) const {
  return request<commands::BuildDictionarySearchIndexChunk>({std::move(dictionary_id), batch_size});
}

Reply<dictionary::DictionarySearchIndexState> WorkspaceHandle::pause_dictionary_search_index(
    std::string dictionary_id) const {
  return request<commands::PauseDictionarySearchIndex>(std::move(dictionary_id));
}

Reply<dictionary::DictionarySearchIndexState> WorkspaceHandle::reset_dictionary_search_index(
    std::string dictionary_id) const {
  return request<commands::ResetDictionarySearchIndex>(std::move(dictionary_id));
}

}  // namespace korvale::workspace
