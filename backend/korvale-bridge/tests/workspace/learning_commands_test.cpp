// The learning-item, wordbook and preference commands through a real workspace: the store's
// records come back unchanged, and its errors as ApiErrors with their code, message and details.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "command_fixtures.hpp"
#include "probe_commands.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using learning::LearningItemState;
using learning::LearningItemView;
namespace repository = learning::repository;

nlohmann::json details_of(const ApiError& error) {
  return nlohmann::json::parse(error.details);
}

class LearningCommands : public StartedWorkspace {
 protected:
  LearningItemView collected(const std::string& text) {
    auto item = handle_->collect_learning_item(requests::collect(text));
    EXPECT_TRUE(item) << (item ? "" : item.error().message);
    return item ? *item : LearningItemView{};
  }
  std::vector<std::string> listed_surfaces() {
    auto page = handle_->list_learning_items({.pageSize = 50});
    EXPECT_TRUE(page);
    std::vector<std::string> surfaces;
    for (const auto& item : page->items) surfaces.push_back(item.surface);
    std::sort(surfaces.begin(), surfaces.end());
    return surfaces;
  }
};

TEST_F(LearningCommands, CollectFindUpdateArchiveAndList) {
  const auto item = collected("look");
  EXPECT_EQ(item.state, LearningItemState::Learning);
  EXPECT_EQ(item.revision, 0u);

  auto found = handle_->find_wordbook_item("  look ");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, item.id);
  auto missing = handle_->find_wordbook_item("absent");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);  // nothing found is an absent value, not an error

  repository::UpdateLearningItemRequest update{
      .clientRequestId = ids::new_uuid_v7(),
      .itemId = item.id,
      .expectedRevision = 5,
      .userMeaning = "看",
      .state = LearningItemState::Learning,
      .enabledReviewKinds = item.reviewCards.empty() ? std::vector<learning::ReviewKind>{}
                                                     : std::vector{item.reviewCards[0].kind},
      .updatedAtMs = requests::kNowMs};
  auto stale = handle_->update_learning_item(update);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "INVALID_ARGUMENT");
  EXPECT_EQ(stale.error().message, "数据已在其他操作中更新");
  EXPECT_EQ(details_of(stale.error()), (nlohmann::json{{"actualRevision", 0},
                                                       {"entityId", item.id},
                                                       {"entityType", "LEARNING_ITEM"},
                                                       {"expectedRevision", 5},
                                                       {"reason", "REVISION_CONFLICT"}}));

  update.expectedRevision = 0;
  auto updated = handle_->update_learning_item(update);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->userMeaning, "看");
  EXPECT_EQ(updated->revision, 1u);

  auto archived =
      handle_->archive_learning_item({ids::new_uuid_v7(), item.id, 1, requests::kNowMs});
  ASSERT_TRUE(archived) << archived.error().message;
  EXPECT_EQ(archived->state, LearningItemState::Archived);

  auto counts = handle_->get_learning_item_state_counts();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->archived, 1u);
  EXPECT_EQ(counts->learning, 0u);
  auto texts = handle_->list_collected_word_texts(10, std::nullopt);
  ASSERT_TRUE(texts);
  EXPECT_TRUE(texts->texts.empty());
}

struct CollectRefusal {
  const char* name;
  void (*spoil)(repository::CollectLearningItemRequest&);
  const char* field;
  const char* message;
};

const CollectRefusal kCollectRefusals[] = {
    {"client request id", [](auto& r) { r.clientRequestId = "x"; }, "clientRequestId",
     "必须是 UUID"},
    {"blank target", [](auto& r) { r.target.text = "  "; }, "target", "内容不能为空"},
    {"importance", [](auto& r) { r.importance = 6; }, "importance", "星级必须在 1 到 5 之间"},
    {"no review kinds", [](auto& r) { r.reviewKinds.clear(); }, "reviewKinds",
     "至少选择一种复习卡型"},
};

TEST_F(LearningCommands, ACollectThatFailsItsChecksNamesTheFieldAndWritesNothing) {
  for (const auto& refusal : kCollectRefusals) {
    auto request = requests::collect("word");
    refusal.spoil(request);
    auto collected_item = handle_->collect_learning_item(std::move(request));
    ASSERT_FALSE(collected_item) << refusal.name;
    EXPECT_EQ(collected_item.error().code, "INVALID_ARGUMENT") << refusal.name;
    EXPECT_EQ(collected_item.error().message, refusal.message) << refusal.name;
    EXPECT_EQ(details_of(collected_item.error()), (nlohmann::json{{"field", refusal.field}}))
        << refusal.name;
  }
  EXPECT_TRUE(listed_surfaces().empty());
}

TEST_F(LearningCommands, TheWordbookScopeDecidesWhatLaterCommandsSee) {
  collected("alpha");
  ASSERT_TRUE(handle_->set_wordbook_scope("cet-4"));
  collected("beta");
  EXPECT_EQ(listed_surfaces(), std::vector<std::string>{"beta"});

  auto ensured = handle_->ensure_wordbook_words({"gamma", "beta", "gamma"}, requests::kNowMs);
  ASSERT_TRUE(ensured) << ensured.error().message;
  auto entries = handle_->list_wordbook_entries("", 10, std::nullopt);
  ASSERT_TRUE(entries);
  std::vector<std::string> surfaces;
  for (const auto& entry : entries->entries) surfaces.push_back(entry.surface);
  EXPECT_EQ(surfaces, (std::vector<std::string>{"beta", "gamma"}));

  auto refused = handle_->set_wordbook_scope("not a wordbook!");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "单词本标识无效");
  EXPECT_EQ(details_of(refused.error()), (nlohmann::json{{"field", "wordbookId"}}));
  EXPECT_EQ(listed_surfaces(), (std::vector<std::string>{"beta", "gamma"}));  // scope kept

  ASSERT_TRUE(handle_->set_wordbook_scope(""));
  EXPECT_EQ(listed_surfaces(), std::vector<std::string>{"alpha"});
}

TEST_F(LearningCommands, KnownWordsImportedInABatchCanBeSampled) {
  std::vector<repository::ImportLearningItemRequest> batch;
  for (const char* word : {"apple", "pear", "plum"}) {
    batch.push_back({requests::collect(word), LearningItemState::Known, requests::kNowMs, false});
  }
  auto report = handle_->import_learning_items_batch(std::move(batch));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->created, 3u);

  auto sample = handle_->sample_known_words(2, 7, {"apple"});
  ASSERT_TRUE(sample) << sample.error().message;
  EXPECT_EQ(sample->size(), 2u);
  EXPECT_EQ(handle_->sample_known_words(2, 7, {"apple"}), sample);  // one seed, one sample

  auto refused = handle_->sample_known_words(0, 7, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(details_of(refused.error()), (nlohmann::json{{"field", "sample"}}));
}

TEST_F(LearningCommands, PreferencesAreReadPagedAndSaved) {
  auto none = handle_->list_user_preferences();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto zero_page = handle_->list_user_preferences_page({.pageSize = 0});
  ASSERT_FALSE(zero_page);
  EXPECT_EQ(zero_page.error().message, "分页大小必须在 1 到 100 之间");

  auto saved = handle_->save_user_preference(requests::preference("korvale.theme", "\"dark\""));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->valueJson, "\"dark\"");
  auto page = handle_->list_user_preferences_page({.pageSize = 10});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->totalCount, 1u);
  EXPECT_EQ(page->items, std::vector{*saved});

  auto defaults = handle_->get_review_preferences();
  ASSERT_TRUE(defaults);
  repository::SaveReviewPreferencesRequest save{.clientRequestId = ids::new_uuid_v7(),
                                                .expectedRevision = defaults->revision,
                                                .dailyNewLimit = 30,
                                                .dailyReviewLimit = 300,
                                                .desiredRetention = 0.85,
                                                .maxIntervalDays = 365,
                                                .queueOrder = learning::ReviewQueueOrder::DueFirst,
                                                .burySiblings = true,
                                                .leechThreshold = 8,
                                                .updatedAtMs = requests::kNowMs};
  auto stored = handle_->save_review_preferences(save);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->dailyNewLimit, 30u);
  EXPECT_EQ(stored->revision, defaults->revision + 1);
  EXPECT_EQ(handle_->save_review_preferences(save), stored);  // the same request replays
  EXPECT_EQ(handle_->get_review_preferences(), stored);
}

// Every request method of these areas answers a closed workspace without reaching a store.
TEST(ClosedWorkspace, EveryLearningReviewAndPreferenceMethodAnswersClosed) {
  auto handle = start_workspace({":memory:"});
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->close());
  const auto& h = *handle;
  const auto closed = [](const auto& reply) {
    return !reply && reply.error().code == "WORKSPACE_CLOSED";
  };
  const learning::ReviewCardView card{.id = ids::new_uuid_v7()};
  EXPECT_TRUE(closed(h.sample_known_words(1, 1, {})));
  EXPECT_TRUE(closed(h.get_learning_item_state_counts()));
  EXPECT_TRUE(closed(h.list_wordbook_entries("", 1, std::nullopt)));
  EXPECT_TRUE(closed(h.find_wordbook_item("a")));
  EXPECT_TRUE(closed(h.ensure_wordbook_words({}, 0)));
  EXPECT_TRUE(closed(h.set_wordbook_scope("")));
  EXPECT_TRUE(closed(h.collect_learning_item(requests::collect("a"))));
  EXPECT_TRUE(closed(h.import_learning_items_batch({})));
  EXPECT_TRUE(closed(h.archive_learning_item({})));
  EXPECT_TRUE(closed(h.update_learning_item({})));
  EXPECT_TRUE(closed(h.list_learning_items({})));
  EXPECT_TRUE(closed(h.list_collected_word_texts(1, std::nullopt)));
  EXPECT_TRUE(closed(h.get_review_queue({})));
  EXPECT_TRUE(closed(h.get_review_day_plan(0, 0)));
  EXPECT_TRUE(closed(h.list_review_day_plans(0, 0, 0)));
  EXPECT_TRUE(closed(h.save_review_day_plan({})));
  EXPECT_TRUE(closed(h.submit_makeup_review(requests::answer(card, {}, 0), 0)));
  EXPECT_TRUE(closed(h.get_reserved_review_item_ids(0)));
  EXPECT_TRUE(closed(h.get_makeup_study_queue(requests::study_queue())));
  EXPECT_TRUE(closed(h.get_study_queue(requests::study_queue())));
  EXPECT_TRUE(closed(h.get_today_review_summary(0)));
  EXPECT_TRUE(closed(h.get_review_dashboard({})));
  EXPECT_TRUE(closed(h.preview_review_intervals(card.id, 0)));
  EXPECT_TRUE(closed(h.submit_review(requests::answer(card, {}, 0))));
  EXPECT_TRUE(closed(h.get_review_preferences()));
  EXPECT_TRUE(closed(h.save_review_preferences({})));
  EXPECT_TRUE(closed(h.list_user_preferences()));
  EXPECT_TRUE(closed(h.list_user_preferences_page({})));
  EXPECT_TRUE(closed(h.save_user_preference({})));
}

}  // namespace
}  // namespace korvale::workspace
