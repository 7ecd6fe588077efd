#include "records/learning_records.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "codec_checks.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge {
namespace {

using learning::LearningItemView;
using learning::ReviewCardView;
using testing::decode_fault;
using testing::decoded;
using testing::encoded;
using testing::WireBytes;

ReviewCardView disabled_card() {
  ReviewCardView card;
  card.id = "c1";
  card.learningItemId = "i1";
  card.kind = learning::ReviewKind::Spelling;
  card.fsrsVersion = "FSRS-6.6.1-default-r0.9";
  card.dueAtMs = 1000;
  card.stability = 2.5;
  card.revision = 7;
  card.isEnabled = false;
  return card;
}

WireBytes disabled_card_bytes() {
  return WireBytes()
      .text("c1")
      .text("i1")
      .i32(3)
      .text("FSRS-6.6.1-default-r0.9")
      .i64(1000)
      .u8(1)
      .f64(2.5)
      .absent()
      .absent()
      .u64(7)
      .u8(0);  // the revision, then the one-byte enabled flag
}

TEST(LearningRecords, ABareItemEncodesAbsentValuesAsOneByteAndEmptyListsAsZeros) {
  LearningItemView item;
  item.id = "i1";
  item.wordbookId = "cet4";  // not on the wire
  item.kind = learning::LearningItemKind::Phrase;
  item.surface = "take off";
  item.normalizedSurface = "take off";
  item.languageTag = "en";
  item.importance = 3;
  item.state = learning::LearningItemState::Archived;
  item.revision = 4;
  item.createdAtMs = 10;
  item.updatedAtMs = 20;
  const auto expected = WireBytes()
                            .text("i1")
                            .i32(1)
                            .text("take off")
                            .text("take off")
                            .text("en")
                            .absent()
                            .absent()
                            .u32(3)
                            .i32(3)
                            .u64(4)
                            .absent()
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i64(10)
                            .i64(20);
  EXPECT_EQ(encoded(item), expected.bytes());
}

TEST(LearningRecords, AFullItemListsItsRecordsInWireOrder) {
  LearningItemView item;
  item.id = "i1";
  item.surface = "run";
  item.normalizedSurface = "run";
  item.languageTag = "en";
  item.userMeaning = "跑";
  item.userNote = "note";
  item.selectedDictionaryEntry = learning::DictionaryEntryRef{"dict_a", 12};
  item.tags = {{"t1", "动词"}};
  item.occurrences = {{"o1", std::nullopt, "I run.", "a", std::nullopt, 100, 200, "tr:3", 5}};
  item.reviewCards = {disabled_card()};
  item.studyExamples = {{2, "dict_a", 12, "词典", "Run fast.", "快跑。", "a.mp3", true, 6}};
  item.choiceNeighbors = {{"walk", "走", learning::ChoiceNeighborRelation::Form,
                           learning::ChoiceNeighborSource::Fallback, 1, -4}};
  item.createdAtMs = 1;
  item.updatedAtMs = 2;
  const auto expected = WireBytes()
                            .text("i1")
                            .i32(0)
                            .text("run")
                            .text("run")
                            .text("en")
                            .some_text("跑")
                            .some_text("note")
                            .u32(1)
                            .i32(0)
                            .u64(0)
                            .u8(1)
                            .text("dict_a")
                            .u64(12)
                            .i32(1)
                            .text("t1")
                            .text("动词")
                            .i32(1)
                            .text("o1")
                            .absent()
                            .text("I run.")
                            .some_text("a")
                            .absent()
                            .u8(1)
                            .u64(100)
                            .u8(1)
                            .u64(200)
                            .some_text("tr:3")
                            .i64(5)
                            .i32(1)
                            .append(disabled_card_bytes())
                            .i32(1)
                            .u32(2)
                            .some_text("dict_a")
                            .u8(1)
                            .u64(12)
                            .some_text("词典")
                            .text("Run fast.")
                            .some_text("快跑。")
                            .some_text("a.mp3")
                            .u8(1)
                            .i64(6)
                            .i32(1)
                            .text("walk")
                            .text("走")
                            .i32(1)
                            .i32(1)
                            .u32(1)
                            .i32(-4)
                            .i64(1)
                            .i64(2);
  EXPECT_EQ(encoded(item), expected.bytes());
}

TEST(LearningRecords, OutcomePreferencesAndUserPreferencesFollowTheirTables) {
  learning::ReviewOutcome outcome{"e1", disabled_card(), learning::ReviewRating::Easy, 1.25, 99};
  EXPECT_EQ(encoded(outcome),
            WireBytes().text("e1").append(disabled_card_bytes()).i32(3).f64(1.25).i64(99).bytes());

  const learning::ReviewPreferences preferences;  // the initial row
  EXPECT_EQ(
      encoded(preferences),
      WireBytes().u32(20).u32(200).f64(0.9).u32(36500).i32(1).u8(1).u32(8).u64(0).i64(0).bytes());

  const learning::UserPreferenceView preference{"korvale.a.v1", std::nullopt, 1, 5};
  EXPECT_EQ(encoded(preference), WireBytes().text("korvale.a.v1").absent().u64(1).i64(5).bytes());
}

TEST(LearningRecords, RequestEnumerationsAreCheckedByVariantCount) {
  using Kinds = std::vector<learning::ReviewKind>;
  EXPECT_EQ(decoded<Kinds>(WireBytes().i32(3).i32(7).i32(0).i32(0)),
            (Kinds{learning::ReviewKind::SpokenResponse, learning::ReviewKind::MeaningRecall,
                   learning::ReviewKind::MeaningRecall}))
      << "duplicates stay as sent";
  EXPECT_EQ(decode_fault<Kinds>(WireBytes().i32(1).i32(8)),
            "internal error: entered unreachable code: Invalid variant for ReviewKindDto: 8");
  EXPECT_EQ(decode_fault<Kinds>(WireBytes().i32(1).u32(0xFFFFFFFF)),
            "internal error: entered unreachable code: Invalid variant for ReviewKindDto: -1");
  EXPECT_EQ(decoded<learning::LearningItemState>(WireBytes().i32(3)),
            learning::LearningItemState::Archived);
  EXPECT_EQ(
      decode_fault<learning::LearningItemState>(WireBytes().i32(4)),
      "internal error: entered unreachable code: Invalid variant for LearningItemStateDto: 4");
}

}  // namespace
}  // namespace korvale::bridge
