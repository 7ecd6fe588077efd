#include "codec/review_payload_json.hpp"

#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "sample_records.hpp"

namespace korvale::codec {
namespace {

using namespace learning;

using testing::parse;

ReviewEventWire sample_event() {
  return ReviewEventWire{
      "e1", "c1", ReviewRating::Hard,        1000, std::nullopt, 20, 4, 5, 900, 5000, 1.0,
      5.5,  0.25, "FSRS-6.6.1-default-r0.90"};
}

TEST(ReviewPayloadJson, PayloadsHaveExactCanonicalBytes) {
  EXPECT_EQ(
      write_json(review_payload_value("req-1", sample_event())),
      R"({"logicalOperationId":"req-1","reviewEvent":{"algorithmRevision":"FSRS-6.6.1-default-r0.90",)"
      R"("baseCardRevision":4,"cardId":"c1","difficulty":5.5,"elapsedMs":20,"id":"e1","intervalDays":0.25,)"
      R"("previousDueAtMs":900,"rating":"HARD","resultCardRevision":5,"reviewedAtMs":1000,)"
      R"("scheduledDueAtMs":5000,"stability":1.0,"studyDayStartMs":null},"schemaVersion":2})");
  EXPECT_EQ(
      write_json(review_preferences_payload_value("op", ReviewPreferences{})),
      R"({"logicalOperationId":"op","preferences":{"burySiblings":true,"dailyNewLimit":20,)"
      R"("dailyReviewLimit":200,"desiredRetention":0.9,"leechThreshold":8,"maxIntervalDays":36500,)"
      R"("queueOrder":"MIXED","revision":0,"updatedAtMs":0},"schemaVersion":1})");
  EXPECT_EQ(
      write_json(user_preference_payload_value(
          "req", UserPreferenceView{"korvale.x.v1", std::nullopt, 1, 2})),
      R"({"logicalOperationId":"req","preference":{"key":"korvale.x.v1","revision":1,"updatedAtMs":2,)"
      R"("valueJson":null},"schemaVersion":1})");
}

TEST(ReviewPayloadJson, ReviewPayloadSkipsUnknownKeysAtEveryLevel) {
  auto value = review_payload_value("req-1", sample_event());
  value["extra"] = 1;
  value["reviewEvent"]["extra"] = nlohmann::json::array();
  auto payload = from_json_value<ReviewPayloadV2>(value);
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(payload->reviewEvent, sample_event());

  auto array =
      from_json_value<ReviewEventWire>(parse(R"(["e","c","GOOD",1,null,2,3,4,5,6,1,2,3,"r"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_FALSE(array->studyDayStartMs);
  EXPECT_EQ(array->stability, 1.0);
  EXPECT_FALSE(
      from_json_value<ReviewEventWire>(parse(R"(["e","c","GOOD",1,null,2,3,4,5,6,1,2,3])")));
  EXPECT_FALSE(
      from_json_value<ReviewEventWire>(parse(R"(["e","c","GOOD",1,null,2,3,4,5,6,1,2,3,"r",0])")));
  EXPECT_FALSE(from_json_value<ReviewEventWire>(parse(R"(["e","c","GOOD",1])")));

  auto event = to_json_value(sample_event());
  event.erase("rating");
  event.erase("stability");
  auto missing = from_json_value<ReviewEventWire>(event);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `rating`");
  auto negative = to_json_value(sample_event());
  negative["elapsedMs"] = -1;
  EXPECT_EQ(from_json_value<ReviewEventWire>(negative).error().kind,
            DecodeErrorKind::NumberOutOfRange);
  auto null_float = to_json_value(sample_event());
  null_float["intervalDays"] = nullptr;
  EXPECT_EQ(from_json_value<ReviewEventWire>(null_float).error().kind, DecodeErrorKind::WrongType);
}

TEST(ReviewPayloadJson, PreferencePayloadsRefuseUnknownKeysOnlyAtTheirTop) {
  auto value = review_preferences_payload_value("op", ReviewPreferences{});
  value["preferences"]["extra"] = 1;
  EXPECT_TRUE(from_json_value<ReviewPreferencesPayloadV1>(value));
  value["extra"] = 1;
  auto refused = from_json_value<ReviewPreferencesPayloadV1>(value);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "unknown field `extra`, expected one of `schemaVersion`, `logicalOperationId`, "
            "`preferences`");

  const std::string stored =
      write_json(user_preference_payload_value("req", {"korvale.x.v1", "1", 1, 2}));
  auto from_text = from_json_text<UserPreferencePayloadV1>(stored);
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(from_text->preference.valueJson, "1");
  auto lacks_value = from_json_text<UserPreferencePayloadV1>(
      R"({"schemaVersion":1,"logicalOperationId":"r","preference":{"key":"k","revision":1,"updatedAtMs":1}})");
  ASSERT_TRUE(lacks_value);
  EXPECT_FALSE(lacks_value->preference.valueJson);
  auto duplicate = from_json_text<UserPreferencePayloadV1>(
      R"({"schemaVersion":1,"schemaVersion":1,"logicalOperationId":"r","preference":["k",null,1,1]})");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().kind, DecodeErrorKind::DuplicateKey);
  EXPECT_TRUE(
      from_json_text<ReviewPreferencesPayloadV1>(R"([1,"op",[1,2,0.8,4,"DUE_FIRST",true,7,8,9]])"));
  EXPECT_FALSE(from_json_text<ReviewPreferencesPayloadV1>(R"([1,"op"])"));
}

}  // namespace
}  // namespace korvale::codec
