#include "functions/learning.hpp"

#include "learning/core_database.hpp"
#include "learning/known_word_sample.hpp"
#include "learning/wordbook_scope.hpp"

namespace korvale::bridge::functions {

using learning::CoreDatabase;
using workspace::with_store;

Result<std::vector<std::string>> Function<calls::SampleKnownWords>::run(
    WorkerStores& stores, uint32_t sample, uint64_t seed,
    const std::vector<std::string>& excluded_words) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return learning::known_word_sample::sample_known_words(
        database.connection, database.wordbook_scope, sample, seed, excluded_words);
  });
}

Result<repository::LearningItemStateCounts> Function<calls::GetLearningItemStateCounts>::run(
    WorkerStores& stores) {
  return with_store(stores.learning,
                    [](CoreDatabase& database) { return repository::get_state_counts(database); });
}

Result<repository::WordbookEntryPage> Function<calls::ListWordbookEntries>::run(
    WorkerStores& stores, const std::string& query, uint32_t limit,
    const std::optional<std::string>& cursor) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_wordbook_entries(database, query, limit, cursor);
  });
}

Result<std::optional<learning::LearningItemView>> Function<calls::FindWordbookItem>::run(
    WorkerStores& stores, const std::string& text) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::find_wordbook_item(database, text);
  });
}

Result<repository::LearningItemImportBatchReport> Function<calls::EnsureWordbookWords>::run(
    WorkerStores& stores, const std::vector<std::string>& words, int64_t now_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::ensure_wordbook_words(database, words, now_ms);
  });
}

Status Function<calls::SetWordbookScope>::run(WorkerStores& stores,
                                              const std::string& wordbook_id) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::set_wordbook_scope(database, wordbook_id);
  });
}

Result<learning::LearningItemView> Function<calls::CollectLearningItem>::run(
    WorkerStores& stores, const repository::CollectLearningItemRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::collect_learning_item(database, request);
  });
}

Result<repository::LearningItemImportBatchReport> Function<calls::ImportLearningItemsBatch>::run(
    WorkerStores& stores, const std::vector<repository::ImportLearningItemRequest>& requests) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::import_learning_items_batch(database, requests);
  });
}

Result<learning::LearningItemView> Function<calls::ArchiveLearningItem>::run(
    WorkerStores& stores, const repository::ArchiveLearningItemRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::archive_learning_item(database, request);
  });
}

Result<learning::LearningItemView> Function<calls::UpdateLearningItem>::run(
    WorkerStores& stores, const repository::UpdateLearningItemRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::update_learning_item(database, request);
  });
}

Result<repository::LearningItemPage> Function<calls::ListLearningItems>::run(
    WorkerStores& stores, const repository::LearningItemQuery& query) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_learning_items(database, query);
  });
}

Result<repository::CollectedWordTextPage> Function<calls::ListCollectedWordTexts>::run(
    WorkerStores& stores, uint32_t limit, const std::optional<std::string>& cursor) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_collected_word_texts(database, limit, cursor);
  });
}

}  // namespace korvale::bridge::functions
