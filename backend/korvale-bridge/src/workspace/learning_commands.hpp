// The learning-item and wordbook commands. Each runs on the foreground lane against the workspace
// thread's learning store and sees the wordbook that the last SetWordbookScope before it chose.
//
// Requests and replies are the learning store's own records, carried unchanged: the arm calls one
// store operation and moves its result into the reply. Commands of several plain arguments carry
// them in a Request struct in the order of the call's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "learning/batch_import.hpp"
#include "learning/item_commands.hpp"
#include "learning/views.hpp"
#include "learning/wordbook_listing.hpp"
#include "workspace/command.hpp"

namespace korvale::workspace::commands {

namespace repository = learning::repository;

struct SampleKnownWords {
  static constexpr CommandKind kind = CommandKind::SampleKnownWords;
  struct Request {
    uint32_t sample = 0;
    uint64_t seed = 0;
    std::vector<std::string> excludedWords;
  };
  using Response = std::vector<std::string>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct GetLearningItemStateCounts {
  static constexpr CommandKind kind = CommandKind::GetLearningItemStateCounts;
  using Request = NoRequest;
  using Response = repository::LearningItemStateCounts;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListWordbookEntries {
  static constexpr CommandKind kind = CommandKind::ListWordbookEntries;
  struct Request {
    std::string query;
    uint32_t limit = 0;
    std::optional<std::string> cursor;
  };
  using Response = repository::WordbookEntryPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct FindWordbookItem {
  static constexpr CommandKind kind = CommandKind::FindWordbookItem;
  using Request = std::string;  // the text to find
  using Response = std::optional<learning::LearningItemView>;
  static Result<Response> run(WorkerStores& stores, Request& text);
};

struct EnsureWordbookWords {
  static constexpr CommandKind kind = CommandKind::EnsureWordbookWords;
  struct Request {
    std::vector<std::string> words;
    int64_t nowMs = 0;
  };
  using Response = repository::LearningItemImportBatchReport;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SetWordbookScope {
  static constexpr CommandKind kind = CommandKind::SetWordbookScope;
  using Request = std::string;  // the wordbook id; "" is the default collection
  using Response = void;
  static Status run(WorkerStores& stores, Request& wordbook_id);
};

struct CollectLearningItem {
  static constexpr CommandKind kind = CommandKind::CollectLearningItem;
  using Request = repository::CollectLearningItemRequest;
  using Response = learning::LearningItemView;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ImportLearningItemsBatch {
  static constexpr CommandKind kind = CommandKind::ImportLearningItemsBatch;
  using Request = std::vector<repository::ImportLearningItemRequest>;
  using Response = repository::LearningItemImportBatchReport;
  static Result<Response> run(WorkerStores& stores, Request& requests);
};

struct ArchiveLearningItem {
  static constexpr CommandKind kind = CommandKind::ArchiveLearningItem;
  using Request = repository::ArchiveLearningItemRequest;
  using Response = learning::LearningItemView;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct UpdateLearningItem {
  static constexpr CommandKind kind = CommandKind::UpdateLearningItem;
  using Request = repository::UpdateLearningItemRequest;
  using Response = learning::LearningItemView;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListLearningItems {
  static constexpr CommandKind kind = CommandKind::ListLearningItems;
  using Request = repository::LearningItemQuery;
  using Response = repository::LearningItemPage;
  static Result<Response> run(WorkerStores& stores, Request& query);
};

struct ListCollectedWordTexts {
  static constexpr CommandKind kind = CommandKind::ListCollectedWordTexts;
  struct Request {
    uint32_t limit = 0;
    std::optional<std::string> cursor;
  };
  using Response = repository::CollectedWordTextPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

}  // namespace korvale::workspace::commands
