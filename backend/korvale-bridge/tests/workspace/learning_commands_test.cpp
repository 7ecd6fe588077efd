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
    auto item = call<calls::CollectLearningItem>(*handle_, requests::collect(text));
    EXPECT_TRUE(item) << (item ? "" : item.error().message);
    return item ? *item : LearningItemView{};
  }
  std::vector<std::string> listed_surfaces() {
    auto page = call<calls::ListLearningItems>(*handle_, {.pageSize = 50});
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

  auto found = call<calls::FindWordbookItem>(*handle_, "  look ");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, item.id);
  auto missing = call<calls::FindWordbookItem>(*handle_, "absent");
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
  auto stale = call<calls::UpdateLearningItem>(*handle_, update);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "INVALID_ARGUMENT");
  EXPECT_EQ(stale.error().message, "数据已在其他操作中更新");
  EXPECT_EQ(details_of(stale.error()), (nlohmann::json{{"actualRevision", 0},
                                                       {"entityId", item.id},
                                                       {"entityType", "LEARNING_ITEM"},
                                                       {"expectedRevision", 5},
                                                       {"reason", "REVISION_CONFLICT"}}));

  update.expectedRevision = 0;
  auto updated = call<calls::UpdateLearningItem>(*handle_, update);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->userMeaning, "看");
  EXPECT_EQ(updated->revision, 1u);

  auto archived = call<calls::ArchiveLearningItem>(
      *handle_, {ids::new_uuid_v7(), item.id, 1, requests::kNowMs});
  ASSERT_TRUE(archived) << archived.error().message;
  EXPECT_EQ(archived->state, LearningItemState::Archived);

  auto counts = call<calls::GetLearningItemStateCounts>(*handle_);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->archived, 1u);
  EXPECT_EQ(counts->learning, 0u);
  auto texts = call<calls::ListCollectedWordTexts>(*handle_, 10, std::nullopt);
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
    auto collected_item = call<calls::CollectLearningItem>(*handle_, std::move(request));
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
  ASSERT_TRUE(call<calls::SetWordbookScope>(*handle_, "cet-4"));
  collected("beta");
  EXPECT_EQ(listed_surfaces(), std::vector<std::string>{"beta"});

  auto ensured =
      call<calls::EnsureWordbookWords>(*handle_, {"gamma", "beta", "gamma"}, requests::kNowMs);
  ASSERT_TRUE(ensured) << ensured.error().message;
  auto entries = call<calls::ListWordbookEntries>(*handle_, "", 10, std::nullopt);
  ASSERT_TRUE(entries);
  std::vector<std::string> surfaces;
  for (const auto& entry : entries->entries) surfaces.push_back(entry.surface);
  EXPECT_EQ(surfaces, (std::vector<std::string>{"beta", "gamma"}));

  auto refused = call<calls::SetWordbookScope>(*handle_, "not a wordbook!");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "单词本标识无效");
  EXPECT_EQ(details_of(refused.error()), (nlohmann::json{{"field", "wordbookId"}}));
  EXPECT_EQ(listed_surfaces(), (std::vector<std::string>{"beta", "gamma"}));  // scope kept

  ASSERT_TRUE(call<calls::SetWordbookScope>(*handle_, ""));
  EXPECT_EQ(listed_surfaces(), std::vector<std::string>{"alpha"});
}

TEST_F(LearningCommands, KnownWordsImportedInABatchCanBeSampled) {
  std::vector<repository::ImportLearningItemRequest> batch;
  for (const char* word : {"apple", "pear", "plum"}) {
    batch.push_back({requests::collect(word), LearningItemState::Known, requests::kNowMs, false});
  }
  auto report = call<calls::ImportLearningItemsBatch>(*handle_, std::move(batch));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->created, 3u);

  auto sample = call<calls::SampleKnownWords>(*handle_, 2, 7, {"apple"});
  ASSERT_TRUE(sample) << sample.error().message;
  EXPECT_EQ(sample->size(), 2u);
  EXPECT_EQ(call<calls::SampleKnownWords>(*handle_, 2, 7, {"apple"}),
            sample);  // one seed, one sample

  auto refused = call<calls::SampleKnownWords>(*handle_, 0, 7, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(details_of(refused.error()), (nlohmann::json{{"field", "sample"}}));
}

TEST_F(LearningCommands, PreferencesAreReadPagedAndSaved) {
  auto none = call<calls::ListUserPreferences>(*handle_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto zero_page = call<calls::ListUserPreferencesPage>(*handle_, {.pageSize = 0});
  ASSERT_FALSE(zero_page);
  EXPECT_EQ(zero_page.error().message, "分页大小必须在 1 到 100 之间");

  auto saved =
      call<calls::SaveUserPreference>(*handle_, requests::preference("korvale.theme", "\"dark\""));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->valueJson, "\"dark\"");
  auto page = call<calls::ListUserPreferencesPage>(*handle_, {.pageSize = 10});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->totalCount, 1u);
  EXPECT_EQ(page->items, std::vector{*saved});

  auto defaults = call<calls::GetReviewPreferences>(*handle_);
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
  auto stored = call<calls::SaveReviewPreferences>(*handle_, save);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->dailyNewLimit, 30u);
  EXPECT_EQ(stored->revision, defaults->revision + 1);
  EXPECT_EQ(call<calls::SaveReviewPreferences>(*handle_, save),
            stored);  // the same request replays
  EXPECT_EQ(call<calls::GetReviewPreferences>(*handle_), stored);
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
  EXPECT_TRUE(closed(call<calls::SampleKnownWords>(h, 1, 1, {})));
  EXPECT_TRUE(closed(call<calls::GetLearningItemStateCounts>(h)));
  EXPECT_TRUE(closed(call<calls::ListWordbookEntries>(h, "", 1, std::nullopt)));
  EXPECT_TRUE(closed(call<calls::FindWordbookItem>(h, "a")));
  EXPECT_TRUE(closed(call<calls::EnsureWordbookWords>(h, {}, 0)));
  EXPECT_TRUE(closed(call<calls::SetWordbookScope>(h, "")));
  EXPECT_TRUE(closed(call<calls::CollectLearningItem>(h, requests::collect("a"))));
  EXPECT_TRUE(closed(call<calls::ImportLearningItemsBatch>(h, {})));
  EXPECT_TRUE(closed(call<calls::ArchiveLearningItem>(h, {})));
  EXPECT_TRUE(closed(call<calls::UpdateLearningItem>(h, {})));
  EXPECT_TRUE(closed(call<calls::ListLearningItems>(h, {})));
  EXPECT_TRUE(closed(call<calls::ListCollectedWordTexts>(h, 1, std::nullopt)));
  EXPECT_TRUE(closed(call<calls::GetReviewQueue>(h, {})));
  EXPECT_TRUE(closed(call<calls::GetReviewDayPlan>(h, 0, 0)));
  EXPECT_TRUE(closed(call<calls::ListReviewDayPlans>(h, 0, 0, 0)));
  EXPECT_TRUE(closed(call<calls::SaveReviewDayPlan>(h, {})));
  EXPECT_TRUE(closed(call<calls::SubmitMakeupReview>(h, requests::answer(card, {}, 0), 0)));
  EXPECT_TRUE(closed(call<calls::GetReservedReviewItemIds>(h, 0)));
  EXPECT_TRUE(closed(call<calls::GetMakeupStudyQueue>(h, requests::study_queue())));
  EXPECT_TRUE(closed(call<calls::GetStudyQueue>(h, requests::study_queue())));
  EXPECT_TRUE(closed(call<calls::GetTodayReviewSummary>(h, 0)));
  EXPECT_TRUE(closed(call<calls::GetReviewDashboard>(h, {})));
  EXPECT_TRUE(closed(call<calls::PreviewReviewIntervals>(h, card.id, 0)));
  EXPECT_TRUE(closed(call<calls::SubmitReview>(h, requests::answer(card, {}, 0))));
  EXPECT_TRUE(closed(call<calls::GetReviewPreferences>(h)));
  EXPECT_TRUE(closed(call<calls::SaveReviewPreferences>(h, {})));
  EXPECT_TRUE(closed(call<calls::ListUserPreferences>(h)));
  EXPECT_TRUE(closed(call<calls::ListUserPreferencesPage>(h, {})));
  EXPECT_TRUE(closed(call<calls::SaveUserPreference>(h, {})));
}

}  // namespace
}  // namespace korvale::workspace
