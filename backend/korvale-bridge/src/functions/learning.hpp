// The learning-item and wordbook functions. Each runs on the foreground lane against the
// workspace thread's learning store and sees the wordbook that the last set_wordbook_scope before
// it chose; requests and replies are the learning store's own records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/function.hpp"
#include "learning/batch_import.hpp"
#include "learning/item_commands.hpp"
#include "learning/views.hpp"
#include "learning/wordbook_listing.hpp"
#include "records/learning_item_records.hpp"

namespace korvale::bridge::functions {

namespace repository = learning::repository;

// sample_known_words: up to `sample` known words of the wordbook, drawn with the seed.
template <>
struct Function<calls::SampleKnownWords> {
  static Result<std::vector<std::string>> run(WorkerStores& stores, uint32_t sample, uint64_t seed,
                                              const std::vector<std::string>& excluded_words);
};

template <>
struct Function<calls::GetLearningItemStateCounts> {
  static Result<repository::LearningItemStateCounts> run(WorkerStores& stores);
};

template <>
struct Function<calls::ListWordbookEntries> {
  static Result<repository::WordbookEntryPage> run(WorkerStores& stores, const std::string& query,
                                                   uint32_t limit,
                                                   const std::optional<std::string>& cursor);
};

template <>
struct Function<calls::FindWordbookItem> {
  static Result<std::optional<learning::LearningItemView>> run(WorkerStores& stores,
                                                               const std::string& text);
};

template <>
struct Function<calls::EnsureWordbookWords> {
  static Result<repository::LearningItemImportBatchReport> run(
      WorkerStores& stores, const std::vector<std::string>& words, int64_t now_ms);
};

// set_wordbook_scope: the wordbook later commands see; "" is the default collection.
template <>
struct Function<calls::SetWordbookScope> {
  static Status run(WorkerStores& stores, const std::string& wordbook_id);
};

template <>
struct Function<calls::CollectLearningItem> {
  static Result<learning::LearningItemView> run(
      WorkerStores& stores, const repository::CollectLearningItemRequest& request);
};

template <>
struct Function<calls::ImportLearningItemsBatch> {
  static Result<repository::LearningItemImportBatchReport> run(
      WorkerStores& stores, const std::vector<repository::ImportLearningItemRequest>& requests);
};

template <>
struct Function<calls::ArchiveLearningItem> {
  static Result<learning::LearningItemView> run(
      WorkerStores& stores, const repository::ArchiveLearningItemRequest& request);
};

template <>
struct Function<calls::UpdateLearningItem> {
  static Result<learning::LearningItemView> run(
      WorkerStores& stores, const repository::UpdateLearningItemRequest& request);
};

template <>
struct Function<calls::ListLearningItems> {
  static Result<repository::LearningItemPage> run(WorkerStores& stores,
                                                  const repository::LearningItemQuery& query);
};

template <>
struct Function<calls::ListCollectedWordTexts> {
  static Result<repository::CollectedWordTextPage> run(WorkerStores& stores, uint32_t limit,
                                                       const std::optional<std::string>& cursor);
};

}  // namespace korvale::bridge::functions
