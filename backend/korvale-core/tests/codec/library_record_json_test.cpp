#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/library_payload_json.hpp"
#include "codec/record_json.hpp"
#include "sample_records.hpp"

namespace korvale::codec {
namespace {

using namespace library;

const std::string kHash(64, 'a');
const std::string kObject(64, 'b');

using testing::parse;

PronunciationAttemptView sample_attempt(uint64_t revision) {
  PronunciationAttemptView attempt;
  attempt.id = "a1";
  attempt.sourceId = "s1";
  attempt.recordingPath = "/r/a1.m4a";
  attempt.recordingContentHash = kHash;
  attempt.recordingSizeBytes = 9;
  attempt.recordingRevision = revision;
  attempt.durationMs = 1500;
  attempt.createdAtMs = 7;
  return attempt;
}

ManagedAssetBinding sample_binding() {
  return ManagedAssetBinding{
      "recording:a1",
      2,
      ManagedAssetKind::SelectedRecording,
      "a1.m4a",
      std::nullopt,
      5,
      kHash,
      9,
      ManagedAssetAssociation{"018f3e4c-0000-7000-8000-000000000001", std::nullopt,
                              "018f3e4c-0000-7000-8000-000000000002", std::nullopt}};
}

TEST(LibraryRecordJson, PronunciationAttemptTextAndPayloadBytes) {
  auto attempt = sample_attempt(1);
  attempt.scores = parse(R"({"b":[1,2],"a":0.5})");
  EXPECT_EQ(
      to_json_text(attempt),
      R"({"id":"a1","sourceId":"s1","learningItemId":null,"subtitleTrackId":null,"cueOrdinal":null,)"
      R"("recordingPath":"/r/a1.m4a","recordingContentHash":")" +
          kHash +
          R"(","recordingSizeBytes":9,"recordingRevision":1,"durationMs":1500,"transcript":null,)"
          R"("scores":{"a":0.5,"b":[1,2]},"createdAtMs":7,"localAvailability":"UNAVAILABLE"})");
  EXPECT_EQ(
      write_json(pronunciation_saved_value("req", sample_attempt(1))),
      R"({"attempt":{"assetManifestRef":null,"blobRef":{"contentHash":")" + kHash +
          R"(","fileSizeBytes":9},"createdAtMs":7,"cueOrdinal":null,"durationMs":1500,"id":"a1",)"
          R"("learningItemId":null,"recordingContentHash":")" +
          kHash +
          R"(","recordingSizeBytes":9,"scores":null,"sourceId":"s1","subtitleTrackId":null,)"
          R"("transcript":null},"logicalOperationId":"req","schemaVersion":2})");
  auto second = pronunciation_saved_value("req", sample_attempt(2));
  EXPECT_EQ(second["schemaVersion"], 3);
  EXPECT_EQ(second["attempt"]["recordingRevision"], 2);
  auto wire = from_json_value<PronunciationSavedV2Wire>(second);
  ASSERT_TRUE(wire) << wire.error().message;
  EXPECT_EQ(wire->attempt.recordingRevision, 2u);
  EXPECT_EQ(wire->attempt.blobRef, (AssetBlobRefWire{kHash, 9}));
}

TEST(LibraryRecordJson, PronunciationAttemptViewDefaultsForOlderTexts) {
  auto attempt = sample_attempt(3);
  attempt.scores = nlohmann::json(5);
  auto full = to_json_value(attempt);
  full["extra"] = "x";
  full.erase("recordingRevision");
  full.erase("localAvailability");
  auto old = from_json_text<PronunciationAttemptView>(write_json(full));
  ASSERT_TRUE(old) << old.error().message;
  EXPECT_EQ(old->recordingRevision, 1u);
  EXPECT_EQ(old->localAvailability, LocalAssetAvailability::Unavailable);
  EXPECT_EQ(old->scores, nlohmann::json(5));

  const std::string thirteen = R"(["a","s",null,null,null,"p","h",1,2,3,null,null,4)";
  auto short_array = from_json_text<PronunciationAttemptView>(thirteen + "]");
  ASSERT_TRUE(short_array) << short_array.error().message;
  EXPECT_EQ(short_array->localAvailability, LocalAssetAvailability::Unavailable);
  auto fourteen = from_json_text<PronunciationAttemptView>(thirteen + R"(,"CORRUPT"])");
  ASSERT_TRUE(fourteen);
  EXPECT_EQ(fourteen->localAvailability, LocalAssetAvailability::Corrupt);
  EXPECT_FALSE(from_json_text<PronunciationAttemptView>(
      R"(["a","s",null,null,null,"p","h",1,2,3,null,null])"));
  EXPECT_FALSE(from_json_text<PronunciationAttemptView>(
      R"({"id":"a","sourceId":"s","recordingPath":"p","recordingContentHash":"h","recordingSizeBytes":1,)"
      R"("recordingRevision":null,"durationMs":1,"createdAtMs":1})"));
  EXPECT_FALSE(from_json_text<PronunciationAttemptView>(
      R"({"id":"a","sourceId":"s","recordingPath":"p","recordingContentHash":"h","recordingSizeBytes":1,)"
      R"("durationMs":1,"createdAtMs":1,"localAvailability":"available"})"));
  EXPECT_FALSE(from_json_text<PronunciationAttemptView>(
      R"({"id":"a","sourceId":"s","recordingPath":"p","recordingContentHash":"h","recordingSizeBytes":1,)"
      R"("durationMs":1,"createdAtMs":1,"cueOrdinal":4294967296})"));
}

TEST(LibraryRecordJson, ImportReportAndPlaybackProgress) {
  LearningResourceImportReport report{
      "/m", {{"s1", "T", MediaKind::Video, 1, 30, {"w"}}}, 2, -1, {}};
  const auto text = to_json_text(report);
  EXPECT_EQ(
      text,
      R"({"rootPath":"/m","sources":[{"sourceId":"s1","title":"T","mediaKind":"VIDEO",)"
      R"("subtitleTrackCount":1,"subtitleCueCount":30,"warnings":["w"]}],"orphanSubtitleCount":2,)"
      R"("importedAtMs":-1,"warnings":[]})");
  auto back = from_json_text<LearningResourceImportReport>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, report);
  auto second_lacks_count = from_json_text<LearningResourceImportReport>(
      R"({"rootPath":"/m","sources":[["s","t","AUDIO",0,0,[]],{"sourceId":"s","title":"t","mediaKind":"AUDIO",)"
      R"("subtitleTrackCount":0,"warnings":[]}],"orphanSubtitleCount":0,"importedAtMs":0,"warnings":[]})");
  ASSERT_FALSE(second_lacks_count);
  EXPECT_NE(second_lacks_count.error().message.find("`subtitleCueCount`"), std::string::npos);
  EXPECT_FALSE(from_json_text<LearningResourceImportReport>(
      R"({"rootPath":"/m","sources":[],"orphanSubtitleCount":0,"importedAtMs":0,"warnings":[1]})"));
  EXPECT_FALSE(from_json_text<ImportedSourceSummary>(R"(["s","t","audio",0,0,[]])"));

  const PlaybackProgressView progress{"s1", 10, std::nullopt, true, 3, 4};
  EXPECT_EQ(
      to_json_text(progress),
      R"({"sourceId":"s1","positionMs":10,"durationMs":null,"isCompleted":true,"revision":3,"updatedAtMs":4})");
  EXPECT_EQ(
      write_json(playback_payload_value(progress)),
      R"({"progress":{"durationMs":null,"isCompleted":true,"positionMs":10,"revision":3,"sourceId":"s1",)"
      R"("updatedAtMs":4},"schemaVersion":1})");
  auto payload =
      from_json_value<PlaybackPayloadV1>(parse(R"({"schemaVersion":1,"x":0,"progress":)"
                                               R"(["s1",18446744073709551615,null,false,1,2]})"));
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(payload->progress.positionMs, UINT64_MAX);
}

TEST(LibraryRecordJson, ManifestPayloadBytesAndWireStrictness) {
  const auto value =
      asset_manifest_published_value("req", sample_binding(), AssetManifestRef{1, kObject});
  const auto text = write_json(value);
  EXPECT_EQ(
      text,
      R"({"binding":{"assetId":"recording:a1","association":{"dictionaryId":null,)"
      R"("pronunciationAttemptId":"018f3e4c-0000-7000-8000-000000000002",)"
      R"("sourceId":"018f3e4c-0000-7000-8000-000000000001","subtitleTrackId":null},"contentHash":")" +
          kHash +
          R"(","createdAtMs":5,"displayName":"a1.m4a","fileSizeBytes":9,)"
          R"("kind":"SELECTED_RECORDING","mediaType":null,"revision":2},)"
          R"("logicalOperationId":"req","manifest":{"opaqueObjectId":")" +
          kObject + R"(","protocolVersion":1},"schemaVersion":1})");
  auto wire = from_json_value<AssetManifestPublishedV1Wire>(value);
  ASSERT_TRUE(wire) << wire.error().message;
  EXPECT_EQ(to_binding(wire->binding), sample_binding());

  struct Case {
    const char* name;
    const char* pointer;
    nlohmann::json replacement;
    DecodeErrorKind kind;
  };
  const Case cases[] = {
      {"extra key in association", "/binding/association/extra", 1, DecodeErrorKind::UnknownKey},
      {"key differing in case", "/binding/ContentHash", kHash, DecodeErrorKind::UnknownKey},
      {"lower-case kind", "/binding/kind", "media", DecodeErrorKind::UnknownEnumText},
      {"null manifest", "/manifest", nullptr, DecodeErrorKind::WrongType},
      {"version 1.0", "/schemaVersion", 1.0, DecodeErrorKind::WrongType},
      {"protocol beyond u32", "/manifest/protocolVersion", uint64_t{4294967296},
       DecodeErrorKind::NumberOutOfRange},
      {"negative revision", "/binding/revision", -1, DecodeErrorKind::NumberOutOfRange},
  };
  for (const auto& c : cases) {
    auto changed = value;
    changed[nlohmann::json::json_pointer(c.pointer)] = c.replacement;
    auto read = from_json_value<AssetManifestPublishedV1Wire>(changed);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name << ": " << read.error().message;
  }
  auto kind_object = value;
  kind_object["binding"]["kind"] = parse(R"({"DICTIONARY":null})");
  EXPECT_EQ(from_json_value<AssetManifestPublishedV1Wire>(kind_object)->binding.kind,
            ManagedAssetKind::Dictionary);

  // The stored binding text skips what the wire refuses.
  auto stored = from_json_text<ManagedAssetBinding>(
      R"({"assetId":"a","revision":1,"kind":"MEDIA","displayName":"n","createdAtMs":0,"contentHash":"h",)"
      R"("fileSizeBytes":0,"association":{},"future":[1]})");
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_FALSE(stored->mediaType);
  EXPECT_FALSE(from_json_text<ManagedAssetBinding>(
      R"({"assetId":"a","revision":1,"kind":"MEDIA",)"
      R"("createdAtMs":0,"contentHash":"h","fileSizeBytes":0,"association":{}})"));
}

TEST(LibraryRecordJson, ImportPayloadBytesAndWireStrictness) {
  ResourceSubtitleWire track{subtitle_semantic_key("s1", "SRT", "", kHash),
                             "t1",
                             "SRT",
                             std::nullopt,
                             kHash,
                             3,
                             kObject,
                             {kHash, 3},
                             std::nullopt};
  ResourceSourceWire source{
      source_semantic_key("s1"),        "s1",   "AUDIO", "T", kHash, 4, {kHash, 4},
      AssetManifestRefWire{1, kObject}, {track}};
  const ResourceImportV2Wire payload{2, "op", 8, {source}};
  const auto text = write_json(to_json_value(payload));
  EXPECT_TRUE(text.starts_with(
      R"({"importedAtMs":8,"logicalOperationId":"op","schemaVersion":2,"sources":)"))
      << text;
  EXPECT_NE(text.find(R"({"assetManifestRef":null,"blobRef":{"contentHash":")"), std::string::npos);
  EXPECT_NE(text.find(R"("format":"SRT","languageTag":null,"semanticKey":")"), std::string::npos);
  auto back = from_json_value<ResourceImportV2Wire>(parse(text));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, payload);

  EXPECT_TRUE(from_json_value<ResourceImportV2Wire>(parse(R"([2,"op",0,[]])")));
  auto short_array = from_json_value<ResourceImportV2Wire>(parse(R"([2,"op",0])"));
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message,
            "invalid length 3, expected struct ResourceImportV2Wire with 4 elements");
  auto long_array = from_json_value<AssetBlobRefWire>(parse(R"(["h",1,2])"));
  ASSERT_FALSE(long_array);
  EXPECT_EQ(long_array.error().message, "invalid length 3, expected fewer elements in array");
  auto not_record = from_json_value<ResourceImportV2Wire>(parse(R"("x")"));
  ASSERT_FALSE(not_record);
  EXPECT_EQ(not_record.error().message,
            "invalid type: string, expected struct ResourceImportV2Wire");
  auto extra = parse(text);
  extra["sources"][0]["subtitles"][0]["cueManifestHash"] = nullptr;
  EXPECT_FALSE(from_json_value<ResourceImportV2Wire>(extra));
  auto empty_manifest = parse(text);
  empty_manifest["sources"][0]["assetManifestRef"] = nlohmann::json::object();
  EXPECT_EQ(from_json_value<ResourceImportV2Wire>(empty_manifest).error().message,
            "missing field `protocolVersion`");
  EXPECT_EQ(source_semantic_key("s1"), library_digest("source", {"s1"}));
  // Computed independently over "korvale_darurid/library/v2", 0, "source", u64be(2), "s1".
  EXPECT_EQ(source_semantic_key("s1"),
            "58d20b56c46159d2c0042575ab0baf67b3f3524c284c3ecab159d17615bda3cc");
}

TEST(LibraryRecordJson, PronunciationWireStrictness) {
  auto base = pronunciation_saved_value("req", sample_attempt(1));
  struct Case {
    const char* name;
    const char* pointer;
    nlohmann::json replacement;
    bool reads;
  };
  const Case cases[] = {
      {"null manifest", "/attempt/assetManifestRef", nullptr, true},
      {"revision null", "/attempt/recordingRevision", nullptr, true},
      {"scores number", "/attempt/scores", 3, true},
      {"empty transcript", "/attempt/transcript", "", true},
      {"negative time", "/attempt/createdAtMs", -1, true},
      {"empty manifest", "/attempt/assetManifestRef", nlohmann::json::object(), false},
      {"extra in blob", "/attempt/blobRef/x", 1, false},
      {"extra at top", "/x", 1, false},
      {"case of scores", "/attempt/Scores", 1, false},
      {"cue beyond u32", "/attempt/cueOrdinal", uint64_t{4294967296}, false},
      {"exponent time", "/attempt/createdAtMs", 1.5e12, false},
      {"version text", "/schemaVersion", "2", false},
  };
  for (const auto& c : cases) {
    auto changed = base;
    changed[nlohmann::json::json_pointer(c.pointer)] = c.replacement;
    auto read = from_json_value<PronunciationSavedV2Wire>(changed);
    EXPECT_EQ(read.has_value(), c.reads) << c.name << (read ? "" : ": " + read.error().message);
  }
  auto attempt_array =
      parse(R"([1,"op",["a","s",null,null,null,"h",1,null,2,null,null,3,null,["h",1]]])");
  EXPECT_TRUE(from_json_value<PronunciationSavedV2Wire>(attempt_array));
  attempt_array[2].erase(13);
  auto thirteen = from_json_value<PronunciationSavedV2Wire>(attempt_array);
  ASSERT_FALSE(thirteen);
  EXPECT_EQ(thirteen.error().message,
            "invalid length 13, expected struct PronunciationAttemptWire with 14 elements");
}

}  // namespace
}  // namespace korvale::codec
