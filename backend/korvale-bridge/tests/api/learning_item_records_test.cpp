#include "records/learning_item_records.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "codec_checks.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge {
namespace {

using namespace learning::repository;
using testing::decode_fault;
using testing::decoded;
using testing::encoded;
using testing::WireBytes;

WireBytes collect_request_bytes(int32_t target_tag) {
  return WireBytes()
      .text("0190a0b0-0000-7000-8000-000000000001")
      .i32(target_tag)
      .text("look up")
      .text("en")
      .u8(1)
      .text("dict_x")
      .u64(3)
      .u8(1)
      .absent()
      .text("I look it up.")
      .absent()
      .absent()
      .u8(1)
      .u64(10)
      .u8(1)
      .u64(20)
      .absent()
      .i32(1)
      .u8(1)
      .text("dict_x")
      .u8(1)
      .u64(3)
      .absent()
      .text("Look up.")
      .some_text("查。")
      .absent()
      .u8(0)
      .some_text("查找")
      .i32(2)
      .text("a")
      .text("b")
      .u32(4)
      .i32(2)
      .i32(0)
      .i32(3)
      .i64(1234);
}

TEST(LearningItemRecords, CollectRequestIsReadFieldByField) {
  const auto request = decoded<CollectLearningItemRequest>(collect_request_bytes(1));
  EXPECT_EQ(request.clientRequestId, "0190a0b0-0000-7000-8000-000000000001");
  EXPECT_EQ(request.target.kind, learning::LearningItemKind::Phrase);
  EXPECT_EQ(request.target.text, "look up");
  EXPECT_EQ(request.target.languageTag, "en");
  EXPECT_EQ(request.selectedDictionaryEntry, (learning::DictionaryEntryRef{"dict_x", 3}));
  ASSERT_TRUE(request.occurrence);
  EXPECT_EQ(request.occurrence->sentence, "I look it up.");
  EXPECT_EQ(request.occurrence->startMs, 10u);
  EXPECT_EQ(request.occurrence->endMs, 20u);
  EXPECT_FALSE(request.occurrence->sourceId || request.occurrence->cueId);
  ASSERT_EQ(request.preparedStudyExamples.size(), 1u);
  EXPECT_EQ(request.preparedStudyExamples[0].ordinal, 3u);
  EXPECT_EQ(request.preparedStudyExamples[0].translation, "查。");
  EXPECT_FALSE(request.preparedStudyExamples[0].hasAudioMarker);
  EXPECT_EQ(request.userMeaning, "查找");
  EXPECT_EQ(request.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(request.importance, 4u);
  EXPECT_EQ(request.reviewKinds,
            (std::vector<learning::ReviewKind>{learning::ReviewKind::MeaningRecall,
                                               learning::ReviewKind::Spelling}));
  EXPECT_EQ(request.occurredAtMs, 1234);
}

TEST(LearningItemRecords, AnUnknownTargetTagIsNotImplemented) {
  const auto fault = decode_fault<CollectLearningItemRequest>(collect_request_bytes(3));
  EXPECT_EQ(fault.rfind("not implemented", 0), 0u) << fault;
}

TEST(LearningItemRecords, ImportRecordsWrapACollectRequest) {
  const auto bytes = WireBytes().i32(1).append(collect_request_bytes(0)).i32(1).i64(99).u8(2);
  const auto records = decoded<std::vector<ImportLearningItemRequest>>(bytes);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request.target.kind, learning::LearningItemKind::Word);
  EXPECT_EQ(records[0].targetState, learning::LearningItemState::Known);
  EXPECT_EQ(records[0].updatedAtMs, 99);
  EXPECT_TRUE(records[0].hasLearningProgress);
}

TEST(LearningItemRecords, UpdateArchiveAndQueryRequestsFollowTheirTables) {
  const auto update = decoded<UpdateLearningItemRequest>(WireBytes()
                                                             .text("r")
                                                             .text("i")
                                                             .u64(5)
                                                             .absent()
                                                             .some_text("n")
                                                             .i32(0)
                                                             .i32(1)
                                                             .i32(1)
                                                             .i32(4)
                                                             .i64(7));
  EXPECT_EQ(update.expectedRevision, 5u);
  EXPECT_FALSE(update.userMeaning);
  EXPECT_EQ(update.userNote, "n");
  EXPECT_EQ(update.state, learning::LearningItemState::Known);
  EXPECT_EQ(update.enabledReviewKinds,
            (std::vector<learning::ReviewKind>{learning::ReviewKind::AudioRecognition}));
  EXPECT_EQ(update.updatedAtMs, 7);

  const auto archive =
      decoded<ArchiveLearningItemRequest>(WireBytes().text("r").text("i").u64(2).i64(-1));
  EXPECT_EQ(archive.expectedRevision, 2u);
  EXPECT_EQ(archive.archivedAtMs, -1);

  const auto query =
      decoded<LearningItemQuery>(WireBytes().some_text("run").u8(1).i32(3).u8(0).u32(100).absent());
  EXPECT_EQ(query.searchQuery, "run");
  EXPECT_EQ(query.state, learning::LearningItemState::Archived);
  EXPECT_FALSE(query.includeArchived);
  EXPECT_EQ(query.pageSize, 100u);
  EXPECT_FALSE(query.cursor);
}

TEST(LearningItemRecords, PagesReportsAndCountsAreWrittenInWireOrder) {
  WordbookEntryPage entries;
  entries.entries.push_back({"i1", "Run", 3, "run"});
  entries.nextCursor = "c";
  EXPECT_EQ(encoded(entries),
            WireBytes().i32(1).text("i1").text("Run").u64(3).some_text("c").bytes());

  EXPECT_EQ(encoded(CollectedWordTextPage{{"a"}, std::nullopt}),
            WireBytes().i32(1).text("a").absent().bytes());
  EXPECT_EQ(encoded(LearningItemImportBatchReport{3, 2, 1}),
            WireBytes().u32(3).u32(2).u32(1).bytes());
  EXPECT_EQ(encoded(LearningItemStateCounts{5, 4, 3, 2, 1}),
            WireBytes().u64(5).u64(4).u64(3).u64(2).u64(1).bytes());
}

}  // namespace
}  // namespace korvale::bridge
