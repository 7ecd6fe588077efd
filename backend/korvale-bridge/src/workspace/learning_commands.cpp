#include "workspace/learning_commands.hpp"

#include "learning/core_database.hpp"
#include "learning/known_word_sample.hpp"
#include "learning/wordbook_scope.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

namespace commands {

using learning::CoreDatabase;

Result<SampleKnownWords::Response> SampleKnownWords::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return learning::known_word_sample::sample_known_words(database.connection,
                                                           database.wordbook_scope, request.sample,
                                                           request.seed, request.excludedWords);
  });
}

Result<GetLearningItemStateCounts::Response> GetLearningItemStateCounts::run(WorkerStores& stores,
                                                                             Request&) {
  return with_store(stores.learning,
                    [](CoreDatabase& database) { return repository::get_state_counts(database); });
}

Result<ListWordbookEntries::Response> ListWordbookEntries::run(WorkerStores& stores,
                                                               Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_wordbook_entries(database, request.query, request.limit,
                                             request.cursor);
  });
}

Result<FindWordbookItem::Response> FindWordbookItem::run(WorkerStores& stores, Request& text) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::find_wordbook_item(database, text);
  });
}

Result<EnsureWordbookWords::Response> EnsureWordbookWords::run(WorkerStores& stores,
                                                               Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::ensure_wordbook_words(database, request.words, request.nowMs);
  });
}

Status SetWordbookScope::run(WorkerStores& stores, Request& wordbook_id) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::set_wordbook_scope(database, wordbook_id);
  });
}

Result<CollectLearningItem::Response> CollectLearningItem::run(WorkerStores& stores,
                                                               Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::collect_learning_item(database, request);
  });
}

Result<ImportLearningItemsBatch::Response> ImportLearningItemsBatch::run(WorkerStores& stores,
                                                                         Request& requests) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::import_learning_items_batch(database, requests);
  });
}

Result<ArchiveLearningItem::Response> ArchiveLearningItem::run(WorkerStores& stores,
                                                               Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::archive_learning_item(database, request);
  });
}

Result<UpdateLearningItem::Response> UpdateLearningItem::run(WorkerStores& stores,
                                                             Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::update_learning_item(database, request);
  });
}

Result<ListLearningItems::Response> ListLearningItems::run(WorkerStores& stores, Request& query) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_learning_items(database, query);
  });
}

Result<ListCollectedWordTexts::Response> ListCollectedWordTexts::run(WorkerStores& stores,
                                                                     Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_collected_word_texts(database, request.limit, request.cursor);
  });
}

}  // namespace commands

// --- request methods ------------------------------------------------------------------------

Reply<std::vector<std::string>> WorkspaceHandle::sample_known_words(
    uint32_t sample, uint64_t seed, std::vector<std::string> excluded_words) const {
  return request<commands::SampleKnownWords>({sample, seed, std::move(excluded_words)});
}

Reply<learning::repository::LearningItemStateCounts>
WorkspaceHandle::get_learning_item_state_counts() const {
  return request<commands::GetLearningItemStateCounts>({});
}

Reply<learning::repository::WordbookEntryPage> WorkspaceHandle::list_wordbook_entries(
    std::string query, uint32_t limit, std::optional<std::string> cursor) const {
  return request<commands::ListWordbookEntries>({std::move(query), limit, std::move(cursor)});
}

Reply<std::optional<learning::LearningItemView>> WorkspaceHandle::find_wordbook_item(
    std::string text) const {
  return request<commands::FindWordbookItem>(std::move(text));
}

Reply<learning::repository::LearningItemImportBatchReport> WorkspaceHandle::ensure_wordbook_words(
    std::vector<std::string> words, int64_t now_ms) const {
  return request<commands::EnsureWordbookWords>({std::move(words), now_ms});
}

Reply<void> WorkspaceHandle::set_wordbook_scope(std::string wordbook_id) const {
  return request<commands::SetWordbookScope>(std::move(wordbook_id));
}

Reply<learning::LearningItemView> WorkspaceHandle::collect_learning_item(
    learning::repository::CollectLearningItemRequest request_record) const {
  return request<commands::CollectLearningItem>(std::move(request_record));
}

Reply<learning::repository::LearningItemImportBatchReport>
WorkspaceHandle::import_learning_items_batch(
    std::vector<learning::repository::ImportLearningItemRequest> requests) const {
  return request<commands::ImportLearningItemsBatch>(std::move(requests));
}

Reply<learning::LearningItemView> WorkspaceHandle::archive_learning_item(
    learning::repository::ArchiveLearningItemRequest request_record) const {
  return request<commands::ArchiveLearningItem>(std::move(request_record));
}

Reply<learning::LearningItemView> WorkspaceHandle::update_learning_item(
    learning::repository::UpdateLearningItemRequest request_record) const {
  return request<commands::UpdateLearningItem>(std::move(request_record));
}

Reply<learning::repository::LearningItemPage> WorkspaceHandle::list_learning_items(
    learning::repository::LearningItemQuery query) const {
  return request<commands::ListLearningItems>(std::move(query));
}

Reply<learning::repository::CollectedWordTextPage> WorkspaceHandle::list_collected_word_texts(
    uint32_t limit, std::optional<std::string> cursor) const {
  return request<commands::ListCollectedWordTexts>({limit, std::move(cursor)});
}

}  // namespace korvale::workspace
