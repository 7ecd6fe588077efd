#include "codec/learning_payload_json.hpp"

#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "sample_records.hpp"

namespace korvale::codec {
namespace {

using namespace learning;

using testing::parse;

TEST(LearningPayloadJson, VersionThreeHasExactCanonicalBytes) {
  LearningItemView item;
  item.id = "i1";
  item.kind = LearningItemKind::Word;
  item.surface = "Apple";
  item.normalizedSurface = "apple";
  item.languageTag = "en";
  item.importance = 2;
  item.revision = 1;
  item.tags = {{"t1", "fruit"}};
  item.createdAtMs = 10;
  item.updatedAtMs = 11;

  LearningPayloadV3 payload;
  payload.semanticKey = "v1|4:WORD|2:en|5:apple";
  payload.delta.itemCreated = true;
  payload.delta.tags = item.tags;
  payload.delta.evidence = {{"e1", std::nullopt, std::nullopt, "苹果", 10}};
  payload.snapshot = snapshot_of(item, false);

  EXPECT_EQ(
      write_json(learning_payload_v3_value("op-1", payload)),
      R"({"authoritativeReviewProgress":false,"delta":{"evidence":[{"createdAtMs":10,)"
      R"("dictionaryEntryOrdinal":null,"dictionaryId":null,"id":"e1","meaning":"苹果"}],)"
      R"("itemCreated":true,"occurrences":[],"reviewCards":[],"studyExamples":[],)"
      R"("tags":[{"id":"t1","name":"fruit"}]},"logicalOperationId":"op-1","schemaVersion":3,)"
      R"("semanticKey":"v1|4:WORD|2:en|5:apple","snapshot":{"createdAtMs":10,"id":"i1",)"
      R"("importance":2,"kind":"WORD","languageTag":"en","normalizedSurface":"apple","reviewCards":[],)"
      R"("revision":1,"selectedDictionaryEntry":null,"state":"LEARNING","surface":"Apple","tags":[],)"
      R"("updatedAtMs":11,"userMeaning":null,"userNote":null,"wordbookId":""}})");
  EXPECT_EQ(snapshot_of(item, true).tags, item.tags);
}

TEST(LearningPayloadJson, ReadsEveryVersionAndIgnoresEnvelopeMembers) {
  LearningPayloadV3 payload;
  payload.semanticKey = "k";
  payload.authoritativeReviewProgress = true;
  payload.snapshot = snapshot_of(testing::sample_item(), true);
  auto value = learning_payload_v3_value("op", payload);
  value["stateCheckpointAtMs"] = 5;
  value["masteryCycleStartEventId"] = nullptr;
  auto v3 = from_json_value<LearningPayloadV3>(parse(write_json(value)));
  ASSERT_TRUE(v3) << v3.error().message;
  EXPECT_EQ(v3->schemaVersion, 3u);
  EXPECT_TRUE(v3->authoritativeReviewProgress);
  auto expected_snapshot = payload.snapshot;
  expected_snapshot.reviewCards[0].difficulty = 1.0;
  EXPECT_EQ(v3->snapshot, expected_snapshot);

  const auto item_text = to_json_text(testing::sample_item());
  auto v1 =
      from_json_value<LearningPayloadV1>(parse(R"({"schemaVersion":1,"item":)" + item_text + "}"));
  ASSERT_TRUE(v1) << v1.error().message;
  EXPECT_EQ(v1->item.id, "i1");
  auto v2 = from_json_value<LearningPayloadV2>(
      parse(R"({"schemaVersion":2,"semanticKey":"k","delta":[true],"note":1,"snapshot":)" +
            item_text + "}"));
  ASSERT_TRUE(v2) << v2.error().message;
  EXPECT_TRUE(v2->delta.itemCreated);
}

TEST(LearningPayloadJson, DeltaAndEvidenceForms) {
  for (const char* empty : {"{}", "[]"}) {
    auto delta = from_json_value<LearningDeltaWire>(parse(empty));
    ASSERT_TRUE(delta);
    EXPECT_EQ(*delta, LearningDeltaWire{});
  }
  EXPECT_FALSE(from_json_value<LearningDeltaWire>(parse("[false,[],[],[],[],[],[]]")));
  EXPECT_FALSE(from_json_value<LearningDeltaWire>(parse(R"({"itemCreated":null})")));
  EXPECT_FALSE(from_json_value<LearningDeltaWire>(parse(R"({"evidence":null})")));
  EXPECT_FALSE(from_json_value<LearningDeltaWire>(parse(R"({"itemCreated":"true"})")));
  auto second_occurrence = from_json_value<LearningDeltaWire>(parse(
      R"({"occurrences":[{"id":"a","sentence":"s","createdAtMs":1},{"id":"b","createdAtMs":1}]})"));
  ASSERT_FALSE(second_occurrence);
  EXPECT_EQ(second_occurrence.error().message, "missing field `sentence`");

  auto object = from_json_value<LearningEvidenceWire>(parse(R"({"id":"e","createdAtMs":-3})"));
  auto array = from_json_value<LearningEvidenceWire>(parse(R"(["e",null,null,null,-3])"));
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, *array);
  EXPECT_FALSE(from_json_value<LearningEvidenceWire>(parse(R"(["e",null,null,-3])")));
  EXPECT_FALSE(from_json_value<LearningEvidenceWire>(
      parse(R"({"id":"e","dictionaryEntryOrdinal":1.5,"createdAtMs":1})")));
  auto no_time = from_json_value<LearningEvidenceWire>(parse(R"({"dictionaryEntryOrdinal":-1})"));
  ASSERT_FALSE(no_time);
  EXPECT_EQ(no_time.error().kind, DecodeErrorKind::NumberOutOfRange);
}

struct PayloadCase {
  const char* name;
  const char* text;
  bool reads;
  const char* mentions;
};

TEST(LearningPayloadJson, SnapshotAndVersionRules) {
  const std::string snapshot =
      R"({"id":"i","kind":"WORD","surface":"s","normalizedSurface":"s","languageTag":"en","importance":1,)"
      R"("state":"LEARNING","revision":1,"createdAtMs":0,"updatedAtMs":0})";
  auto read = from_json_value<LearningSnapshotV3>(parse(snapshot));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->wordbookId, "");
  auto no_importance = parse(snapshot);
  no_importance.erase("importance");
  auto refused = from_json_value<LearningSnapshotV3>(no_importance);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "missing field `importance`");

  const PayloadCase cases[] = {
      {"no authoritative flag",
       R"({"schemaVersion":3,"semanticKey":"k","delta":{},"snapshot":SNAP})", true, ""},
      {"null authoritative flag",
       R"({"schemaVersion":3,"semanticKey":"k","authoritativeReviewProgress":null,"delta":{},"snapshot":SNAP})",
       false, "null"},
      {"largest u32 version",
       R"({"schemaVersion":4294967295,"semanticKey":"k","delta":{},"snapshot":SNAP})", true, ""},
      {"version beyond u32",
       R"({"schemaVersion":4294967296,"semanticKey":"k","delta":{},"snapshot":SNAP})", false,
       "u32"},
      {"version 3.0", R"({"schemaVersion":3.0,"semanticKey":"k","delta":{},"snapshot":SNAP})",
       false, "floating point"},
      {"version text", R"({"schemaVersion":"3","semanticKey":"k","delta":{},"snapshot":SNAP})",
       false, "string"},
      {"delta before snapshot", R"({"schemaVersion":3,"semanticKey":"k","delta":1,"snapshot":2})",
       false, "LearningDeltaWire"},
      {"semantic key before snapshot", R"({"schemaVersion":3,"delta":{}})", false, "`semanticKey`"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    if (auto at = text.find("SNAP"); at != std::string::npos) text.replace(at, 4, snapshot);
    auto payload = from_json_value<LearningPayloadV3>(parse(text));
    EXPECT_EQ(payload.has_value(), c.reads) << c.name;
    if (!payload) {
      EXPECT_NE(payload.error().message.find(c.mentions), std::string::npos)
          << payload.error().message;
    }
  }
}

TEST(LearningPayloadJson, ArchivePayloadRefusesUndeclaredKeys) {
  const LearningItemArchivedV1 archived{1, "op", "i", -4, 2};
  const auto text = write_json(to_json_value(archived));
  EXPECT_EQ(
      text,
      R"({"archivedAtMs":-4,"itemId":"i","logicalOperationId":"op","resultRevision":2,"schemaVersion":1})");
  auto back = from_json_value<LearningItemArchivedV1>(parse(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, archived);

  auto extra = parse(text);
  extra["note"] = "x";
  auto refused = from_json_value<LearningItemArchivedV1>(extra);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DecodeErrorKind::UnknownKey);
  EXPECT_EQ(
      refused.error().message,
      "unknown field `note`, expected one of `schemaVersion`, `logicalOperationId`, `itemId`, "
      "`archivedAtMs`, `resultRevision`");
  EXPECT_FALSE(from_json_value<LearningItemArchivedV1>(parse(R"([1,"op","i",-4])")));
}

}  // namespace
}  // namespace korvale::codec
