// The first look at a received event (size, syntax, time, canonical form, hash), the gate by type
// and schema version, the record rules of learning payloads, and the derived identifiers, with
// answers every device must reproduce byte for byte.
#include <gtest/gtest.h>

#include <limits>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/prepared_event.hpp"
#include "sync/domain/reason_codes.hpp"

namespace korvale::sync::domain {
namespace {

codec::SyncEvent event_with(std::string payload, uint64_t at_ms = 1'700'000'000'000,
                            std::string type = "USER_PREFERENCE_SAVED") {
  codec::SyncEvent event;
  event.event_id = *ids::parse_uuid("0190a000-0000-7000-8000-000000000001");
  event.aggregate_type = "USER_PREFERENCE";
  event.aggregate_id = "korvale.ui.theme.v1";
  event.event_type = std::move(type);
  event.payload_json = std::move(payload);
  event.event_time_ms = at_ms;
  return event;
}

TEST(KnownAnswers, PayloadHashOfAUserPreferenceEvent) {
  const auto prepared = prepare_sync_event(event_with(
      R"({"logicalOperationId":"0190a000-0000-7000-8000-000000000001","preference":{"key":"korvale.ui.theme.v1","revision":1,"updatedAtMs":1700000000000,"valueJson":"\"dark\""},"schemaVersion":1})"));
  EXPECT_FALSE(prepared.initial_outcome);
  EXPECT_EQ(digest::to_hex(prepared.payload_hash),
            "f9faeece30fa37cdfde6641b884035365c0a7477f62f15e765e285762b41c28b");
  EXPECT_EQ(prepared.schema_version, 1u);
  EXPECT_EQ(prepared.logical_operation_id, "0190a000-0000-7000-8000-000000000001");
  EXPECT_EQ(prepared.event_id, "0190a000-0000-7000-8000-000000000001");
}

TEST(KnownAnswers, TagCollisionIdOfApple) {
  EXPECT_EQ(derive_collision_id(kTagCollisionContext, {"apple"}),
            "6e688ff0-6c29-7276-9e98-4857f12ae2e6");
}

TEST(KnownAnswers, DerivedIdsCarryVersionSevenAndTheVariant) {
  for (const auto* text : {"", "apple", "苹果", "a longer tag name with blanks"}) {
    const auto id = derive_collision_id(kTagCollisionContext, {text});
    const auto parsed = ids::parse_uuid(id);
    ASSERT_TRUE(parsed) << id;
    EXPECT_EQ(ids::uuid_version(*parsed), 7);
    EXPECT_EQ((*parsed)[8] & 0xC0, 0x80);
    EXPECT_EQ(id, ids::format_uuid(*parsed));
  }
  // The parts are length-prefixed: moving a byte between parts changes the id.
  EXPECT_NE(derive_collision_id(kOccurrenceCollisionContext, {"ab", "c"}),
            derive_collision_id(kOccurrenceCollisionContext, {"a", "bc"}));
}

struct PrecheckCase {
  const char* name;
  std::string payload;
  uint64_t at_ms;
  std::optional<std::string_view> reason;  // none: no verdict
  std::optional<uint64_t> schema_version;
};

class Precheck : public ::testing::TestWithParam<PrecheckCase> {};

TEST_P(Precheck, GivesTheVerdictAndReadsTheMembers) {
  const auto& c = GetParam();
  const auto prepared = prepare_sync_event(event_with(c.payload, c.at_ms));
  if (c.reason) {
    ASSERT_TRUE(prepared.initial_outcome) << c.name;
    EXPECT_EQ(prepared.initial_outcome->state, SyncDeliveryState::Quarantined) << c.name;
    EXPECT_EQ(prepared.initial_outcome->reason, *c.reason) << c.name;
  } else {
    EXPECT_FALSE(prepared.initial_outcome) << c.name;
  }
  EXPECT_EQ(prepared.schema_version, c.schema_version) << c.name;
}

std::string padded_object(size_t total) {
  // {"a":"xxx"} of exactly `total` bytes.
  return R"({"a":")" + std::string(total - 8, 'x') + R"("})";
}

std::string nested(int levels) {
  return std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']');
}

constexpr uint64_t kBound = 253'402'300'800'000;

INSTANTIATE_TEST_SUITE_P(
    SyncDomain, Precheck,
    ::testing::Values(
        PrecheckCase{"plain", R"({"schemaVersion":1})", 1, std::nullopt, 1},
        PrecheckCase{"exactly 2 MiB", padded_object(2'097'152), 1, std::nullopt, std::nullopt},
        PrecheckCase{"one byte over", padded_object(2'097'153), 1, reason::kPayloadTooLarge,
                     std::nullopt},
        PrecheckCase{"second value", R"({"schemaVersion":1} {})", 1, reason::kMalformedPayloadJson,
                     std::nullopt},
        PrecheckCase{"trailing blanks", "{\"schemaVersion\":1} \t\r\n", 1, std::nullopt, 1},
        PrecheckCase{"127 levels", nested(127), 1, std::nullopt, std::nullopt},
        PrecheckCase{"128 levels", nested(128), 1, reason::kMalformedPayloadJson, std::nullopt},
        PrecheckCase{"last millisecond", R"({"schemaVersion":1})", kBound - 1, std::nullopt, 1},
        PrecheckCase{"year 10000", R"({"schemaVersion":1})", kBound,
                     reason::kEventTimestampOutOfRange, 1},
        PrecheckCase{"year 10000 and malformed", "{", kBound, reason::kEventTimestampOutOfRange,
                     std::nullopt},
        PrecheckCase{"fraction", R"({"schemaVersion":2.0})", 1, std::nullopt, std::nullopt},
        PrecheckCase{"text", R"({"schemaVersion":"2"})", 1, std::nullopt, std::nullopt},
        PrecheckCase{"negative", R"({"schemaVersion":-1})", 1, std::nullopt, std::nullopt},
        PrecheckCase{"largest", R"({"schemaVersion":18446744073709551615})", 1, std::nullopt,
                     std::numeric_limits<uint64_t>::max()},
        PrecheckCase{"array payload", R"([1,2])", 1, std::nullopt, std::nullopt}));

TEST(Precheck, CanonicalFormIgnoresSpellingAndMemberOrder) {
  const auto a = prepare_sync_event(event_with(R"({ "b" : [1, 2.50, 1e2], "a" : "\u00e9/" })"));
  const auto b = prepare_sync_event(event_with(R"({"a":"é/","b":[1,2.5,100.0]})"));
  EXPECT_EQ(a.canonical_payload_json, R"({"a":"é/","b":[1,2.5,100.0]})");
  EXPECT_EQ(a.payload_hash, b.payload_hash);
  // The id is not hashed; the time and the aggregate are.
  auto other_id = event_with(R"({"a":1})");
  other_id.event_id = *ids::parse_uuid(ids::new_uuid_v7());
  EXPECT_EQ(prepare_sync_event(other_id).payload_hash,
            prepare_sync_event(event_with(R"({"a":1})")).payload_hash);
  EXPECT_NE(prepare_sync_event(event_with(R"({"a":1})", 2)).payload_hash,
            prepare_sync_event(event_with(R"({"a":1})", 3)).payload_hash);
}

TEST(Precheck, AMalformedPayloadKeepsItsTextAndHash) {
  const auto prepared = prepare_sync_event(event_with("{\"a\":"));
  EXPECT_EQ(prepared.canonical_payload_json, "{\"a\":");
  EXPECT_FALSE(prepared.payload);
  EXPECT_EQ(prepared.payload_hash, prepare_sync_event(event_with("{\"a\":")).payload_hash);
}

struct GateCase {
  const char* name;
  const char* type;
  const char* payload;
  std::optional<ApplyOutcome> outcome;  // none: an applier takes it
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, SortsOutUnknownRetiredAndMalformedEvents) {
  const auto& c = GetParam();
  const auto prepared = prepare_sync_event(event_with(c.payload, 1, c.type));
  EXPECT_EQ(gate_event(prepared), c.outcome) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SyncDomain, Gate,
    ::testing::Values(
        GateCase{"unknown type", "LEARNING_ITEM_UPSERTED", R"({"schemaVersion":1})",
                 unsupported(reason::kUnknownEventType)},
        GateCase{"type in other case", "user_preference_saved", R"({"schemaVersion":1})",
                 unsupported(reason::kUnknownEventType)},
        GateCase{"unknown type before version", "X", R"([1])",
                 unsupported(reason::kUnknownEventType)},
        GateCase{"no version", "USER_PREFERENCE_SAVED", R"([1])",
                 quarantined(reason::kInvalidSchemaVersion)},
        GateCase{"version 0", "USER_PREFERENCE_SAVED", R"({"schemaVersion":0})",
                 quarantined(reason::kInvalidSchemaVersion)},
        GateCase{"version 2 of a preference", "USER_PREFERENCE_SAVED", R"({"schemaVersion":2})",
                 unsupported(reason::kUnknownSchemaVersion)},
        GateCase{"review version 1", "REVIEW_SUBMITTED", R"({"schemaVersion":1})",
                 quarantined(reason::kLegacyReviewV1)},
        GateCase{"review version 3", "REVIEW_SUBMITTED", R"({"schemaVersion":3})",
                 unsupported(reason::kUnknownSchemaVersion)},
        GateCase{"archive version 2", "LEARNING_ITEM_ARCHIVED", R"({"schemaVersion":2})",
                 unsupported(reason::kUnknownSchemaVersion)},
        GateCase{"retired attempt", "PRONUNCIATION_ATTEMPT_SAVED",
                 R"({"attempt":{},"schemaVersion":1})",
                 unsupported(reason::kLegacyPronunciationV1)},
        GateCase{"retired attempt as array", "PRONUNCIATION_ATTEMPT_SAVED",
                 R"({"attempt":[],"schemaVersion":1})",
                 quarantined(reason::kMalformedPronunciationV1)},
        GateCase{"retired import", "LEARNING_RESOURCE_DIRECTORY_IMPORTED",
                 R"({"report":{},"schemaVersion":1})",
                 unsupported(reason::kLegacyResourceImportV1)},
        GateCase{"retired import without report", "LEARNING_RESOURCE_DIRECTORY_IMPORTED",
                 R"({"schemaVersion":1})", quarantined(reason::kMalformedResourceImportV1)},
        GateCase{"attempt version 3", "PRONUNCIATION_ATTEMPT_SAVED", R"({"schemaVersion":3})",
                 std::nullopt},
        GateCase{"learning version 3", "LEARNING_ITEM_UPDATED", R"({"schemaVersion":3})",
                 std::nullopt},
        GateCase{"learning version 4", "LEARNING_ITEM_UPDATED", R"({"schemaVersion":4})",
                 unsupported(reason::kUnknownSchemaVersion)}));

learning::OccurrenceView occurrence() {
  learning::OccurrenceView view;
  view.id = "0190a000-0000-7000-8000-000000000010";
  view.sentence = "An apple a day.";
  view.createdAtMs = 1;
  return view;
}

TEST(RecordRules, Occurrences) {
  EXPECT_TRUE(is_valid_occurrence(occurrence()));
  auto zero_span = occurrence();
  zero_span.startMs = 0;
  zero_span.endMs = 0;
  EXPECT_FALSE(is_valid_occurrence(zero_span));
  auto only_end = occurrence();
  only_end.endMs = 5;
  EXPECT_FALSE(is_valid_occurrence(only_end));
  auto longest = occurrence();
  longest.sentence = std::string(65'536, 'a');
  EXPECT_TRUE(is_valid_occurrence(longest));
  longest.sentence.push_back('a');
  EXPECT_FALSE(is_valid_occurrence(longest));
  auto blank = occurrence();
  blank.sentence = " \u3000\t";
  EXPECT_FALSE(is_valid_occurrence(blank));
  auto braced = occurrence();
  braced.id = "{0190A000-0000-7000-8000-000000000010}";
  EXPECT_TRUE(is_valid_occurrence(braced));
}

learning::ReviewCardView card() {
  learning::ReviewCardView view;
  view.id = "0190a000-0000-7000-8000-000000000020";
  view.learningItemId = "item";
  view.fsrsVersion = "6.6.1";
  view.dueAtMs = 5;
  return view;
}

TEST(RecordRules, ReviewCards) {
  EXPECT_TRUE(is_valid_review_card(card(), "item"));
  EXPECT_FALSE(is_valid_review_card(card(), "other"));
  auto zero = card();
  zero.stability = 0.0;
  zero.difficulty = 5.0;
  EXPECT_FALSE(is_valid_review_card(zero, "item"));
  auto half = card();
  half.stability = 3.0;
  EXPECT_FALSE(is_valid_review_card(half, "item"));
  auto subnormal = card();
  subnormal.stability = std::numeric_limits<double>::denorm_min();
  subnormal.difficulty = 1.0;
  EXPECT_TRUE(is_valid_review_card(subnormal, "item"));
  auto huge_revision = card();
  huge_revision.revision = uint64_t{1} << 63;
  EXPECT_FALSE(is_valid_review_card(huge_revision, "item"));
}

TEST(RecordRules, StudyExamples) {
  learning::StudyExampleView example;
  example.darurid = "Sentence.";
  example.audioResourceKey = "";
  EXPECT_TRUE(is_valid_study_example(example));
  example.audioResourceKey = "sound.mp3";
  EXPECT_FALSE(is_valid_study_example(example));
  example.dictionaryId = std::string(257, 'd');
  example.dictionaryEntryOrdinal = 1;
  EXPECT_FALSE(is_valid_study_example(example));
  example.dictionaryId = std::string(256, 'd');
  EXPECT_TRUE(is_valid_study_example(example));
  // A dictionary without its entry could never be stored.
  example.dictionaryEntryOrdinal.reset();
  EXPECT_FALSE(is_valid_study_example(example));
}

}  // namespace
}  // namespace korvale::sync::domain
