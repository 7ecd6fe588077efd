// Saving a recording rule as a user preference applies it in the same transaction: a removal
// deletes the source's recordings and sets aside the received events that would restore them; a
// resolution records the winning revision of a selected recording and settles its conflicts.
#include "library/recording_policy.hpp"

#include <gtest/gtest.h>

#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "learning/user_preferences.hpp"
#include "library/recording_policy_records.hpp"
#include "review_database.hpp"

namespace korvale::library {
namespace {

constexpr const char* kSource = "018f3e4c-0000-7000-8000-000000000001";
constexpr const char* kOtherSource = "018f3e4c-0000-7000-8000-000000000009";
constexpr const char* kAttempt = "018f3e4c-0000-7000-8000-000000000002";
const std::string kAssetId = std::string("recording:") + kAttempt;
constexpr int64_t kSavedAt = 500;

std::string removal_rule(int64_t through) {
  return R"({"schemaVersion":1,"sourceId":")" + std::string(kSource) +
         R"(","throughCreatedAtMs":)" + std::to_string(through) + "}";
}

ManagedAssetBinding recording(uint64_t revision, std::string display_name = "take.m4a") {
  return ManagedAssetBinding{
      kAssetId,
      revision,
      ManagedAssetKind::SelectedRecording,
      std::move(display_name),
      "audio/mp4",
      10,
      std::string(64, 'a'),
      5,
      ManagedAssetAssociation{kSource, std::nullopt, kAttempt, std::nullopt}};
}

std::string resolution_rule(const ManagedAssetBinding& previous,
                            const ManagedAssetBinding& binding) {
  return codec::to_json_text(
      RecordingResolution{1, previous, binding, AssetManifestRef{1, std::string(64, 'b')}});
}

class RecordingPolicy : public ::testing::Test {
 protected:
  RecordingPolicy() {
    for (const char* source : {kSource, kOtherSource}) {
      db.exec(std::string("INSERT INTO sources (id, media_kind, title, media_path, content_hash, "
                          "file_size_bytes, revision, imported_at_ms, updated_at_ms, "
                          "media_storage_key) VALUES ('") +
              source + "', 'AUDIO', 'talk', '/media/" + source + ".mp3', '" + std::string(64, 'c') +
              "', 1, 1, 0, 0, 'media/" + source + "')");
    }
  }

  void add_attempt(const std::string& id, const std::string& source, int64_t created_at_ms,
                   int64_t recording_revision = 1) {
    db.exec(
        "INSERT INTO pronunciation_attempts (id, source_id, recording_path, recording_storage_key, "
        "recording_content_hash, recording_size_bytes, duration_ms, created_at_ms, "
        "recording_revision) "
        "VALUES ('" +
        id + "', '" + source + "', '/r/" + id + "', 'k/" + id + "', '" + std::string(64, 'd') +
        "', 5, 1000, " + std::to_string(created_at_ms) + ", " + std::to_string(recording_revision) +
        ")");
  }

  void add_binding(const ManagedAssetBinding& b) {
    db.exec(
        "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type, "
        "created_at_ms, "
        "content_hash, file_size_bytes, source_id, pronunciation_attempt_id) VALUES ('" +
        b.assetId + "', " + std::to_string(b.revision) + ", 'SELECTED_RECORDING', '" +
        b.displayName + "', 'audio/mp4', " + std::to_string(b.createdAtMs) + ", '" + b.contentHash +
        "', " + std::to_string(b.fileSizeBytes) + ", '" + kSource + "', '" + kAttempt + "')");
  }

  // A received event with one delivery; the received segments it points to are not part of
  // what the policy reads, so the foreign keys are off while it is written.
  void add_event(const std::string& id, const std::string& type, const std::string& aggregate_type,
                 const std::string& aggregate_id, const std::string& payload,
                 const std::string& reason, int64_t first_seen_at_ms) {
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec(
        "INSERT INTO sync_domain_events (event_id, aggregate_type, aggregate_id, event_type, "
        "schema_version, canonical_payload_json, payload_hash, first_origin_envelope_hash, "
        "first_origin_ordinal, state, reason_code, first_seen_at_ms, updated_at_ms) VALUES ('" +
        id + "', '" + aggregate_type + "', '" + aggregate_id + "', '" + type + "', 1, '" + payload +
        "', zeroblob(32), zeroblob(32), 0, 'QUARANTINED', '" + reason + "', " +
        std::to_string(first_seen_at_ms) + ", " + std::to_string(first_seen_at_ms) + ")");
    db.exec(
        "INSERT INTO sync_domain_event_deliveries (origin_envelope_hash, origin_ordinal, event_id, "
        "payload_hash, state, reason_code, first_seen_at_ms, updated_at_ms) VALUES "
        "(randomblob(32), 0, '" +
        id + "', zeroblob(32), 'QUARANTINED', '" + reason + "', 0, 0)");
    db.exec(
        "INSERT INTO sync_dirty_aggregates (aggregate_type, aggregate_id, reason_code, event_id, "
        "marked_at_ms) VALUES ('" +
        aggregate_type + "', '" + aggregate_id + "', '" + reason + "', '" + id + "', 0)");
    db.exec("PRAGMA foreign_keys = ON");
  }

  Result<learning::UserPreferenceView> save(const std::string& key,
                                            std::optional<std::string> value) {
    return learning::repository::save_user_preference(
        db.connection(), {ids::new_uuid_v7(), key, std::move(value), kSavedAt});
  }

  std::string event_outcome(const std::string& id) {
    return db
        .text(
            "SELECT state || '|' || coalesce(reason_code, '-') || '|' || coalesce(applied_at_ms, "
            "'-') || "
            "'|' || updated_at_ms FROM sync_domain_events WHERE event_id = '" +
            id + "'")
        .value_or("missing");
  }
  std::string delivery_outcome(const std::string& id) {
    return db
        .text(
            "SELECT state || '|' || coalesce(reason_code, '-') FROM sync_domain_event_deliveries "
            "WHERE event_id = '" +
            id + "'")
        .value_or("missing");
  }
  int64_t dirty(const std::string& event_id) {
    return db.integer("SELECT count(*) FROM sync_dirty_aggregates WHERE event_id = '" + event_id +
                      "'");
  }

  learning::testing::ReviewDatabase db;
};

TEST_F(RecordingPolicy, RemovalDeletesTheSourcesRecordingsAndSetsAsideTheirEvents) {
  add_attempt("a-early", kSource, 100);
  add_attempt("a-late", kSource, 300);
  add_attempt("a-other", kOtherSource, 100);
  const std::string source = kSource;
  add_event("e-attempt", "PRONUNCIATION_ATTEMPT_SAVED", "PRONUNCIATION_ATTEMPT", "a-early",
            R"({"attempt":{"sourceId":")" + source + R"(","createdAtMs":100}})",
            "DEPENDENCY_MISSING", 50);
  add_event("e-late", "PRONUNCIATION_ATTEMPT_SAVED", "PRONUNCIATION_ATTEMPT", "a-late",
            R"({"attempt":{"sourceId":")" + source + R"(","createdAtMs":300}})",
            "DEPENDENCY_MISSING", 50);
  add_event("e-manifest", "ASSET_MANIFEST_PUBLISHED", "ASSET", "recording:x",
            R"({"binding":{"kind":"SELECTED_RECORDING","association":{"sourceId":")" + source +
                R"("},"createdAtMs":150}})",
            "ASSET_MANIFEST_CONFLICT", 1000);
  add_event("e-media", "ASSET_MANIFEST_PUBLISHED", "ASSET", "source:x",
            R"({"binding":{"kind":"MEDIA","association":{"sourceId":")" + source +
                R"("},"createdAtMs":150}})",
            "ASSET_MANIFEST_CONFLICT", 50);

  const auto saved = save(std::string(kRemovedSourceKeyPrefix) + kSource, removal_rule(200));
  ASSERT_TRUE(saved) << saved.error().message;

  EXPECT_EQ(
      db.text(
          "SELECT group_concat(id, ',') FROM (SELECT id FROM pronunciation_attempts ORDER BY id)"),
      "a-late,a-other");
  // Applied at the save time, or when the event was first seen if that came later.
  EXPECT_EQ(event_outcome("e-attempt"), "APPLIED|USER_REMOVED_RECORDING|500|500");
  EXPECT_EQ(event_outcome("e-manifest"), "APPLIED|USER_REMOVED_RECORDING|1000|1000");
  EXPECT_EQ(event_outcome("e-late"), "QUARANTINED|DEPENDENCY_MISSING|-|50");
  EXPECT_EQ(event_outcome("e-media"), "QUARANTINED|ASSET_MANIFEST_CONFLICT|-|50");
  EXPECT_EQ(delivery_outcome("e-attempt"), "APPLIED|USER_REMOVED_RECORDING");
  EXPECT_EQ(delivery_outcome("e-late"), "QUARANTINED|DEPENDENCY_MISSING");
  EXPECT_EQ(dirty("e-attempt") + dirty("e-manifest"), 0);
  EXPECT_EQ(dirty("e-late") + dirty("e-media"), 2);
}

TEST_F(RecordingPolicy, ResolutionRecordsTheWinningRevisionAndSettlesOlderConflicts) {
  add_attempt(kAttempt, kSource, 5);
  add_binding(recording(1));
  add_event("e-conflict", "ASSET_MANIFEST_PUBLISHED", "ASSET", kAssetId,
            R"({"binding":{"revision":1}})", "ASSET_MANIFEST_CONFLICT", 50);
  add_event("e-newer", "ASSET_MANIFEST_PUBLISHED", "ASSET", "recording:other",
            R"({"binding":{"revision":1}})", "ASSET_MANIFEST_CONFLICT", 50);

  const auto saved = save(std::string(kResolvedAssetKeyPrefix) + kAssetId,
                          resolution_rule(recording(1), recording(2)));
  ASSERT_TRUE(saved) << saved.error().message;

  EXPECT_EQ(
      db.text("SELECT display_name || '|' || manifest_protocol_version || '|' || "
              "manifest_opaque_object_id "
              "|| '|' || manifest_published_at_ms FROM asset_sync_records WHERE revision = 2"),
      "take.m4a|1|" + std::string(64, 'b') + "|500");
  EXPECT_EQ(db.integer("SELECT recording_revision FROM pronunciation_attempts"), 2);
  EXPECT_EQ(event_outcome("e-conflict"), "APPLIED|SUPERSEDED_BY_LOCAL_REVISION|500|500");
  EXPECT_EQ(delivery_outcome("e-conflict"), "APPLIED|SUPERSEDED_BY_LOCAL_REVISION");
  EXPECT_EQ(dirty("e-conflict"), 0);
  EXPECT_EQ(event_outcome("e-newer"), "QUARANTINED|ASSET_MANIFEST_CONFLICT|-|50");
  EXPECT_EQ(dirty("e-newer"), 1);

  // Saving the same rule again under a new value changes nothing more.
  const auto again = save(std::string(kResolvedAssetKeyPrefix) + kAssetId,
                          " " + resolution_rule(recording(1), recording(2)));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(db.count("asset_sync_records"), 2);
}

TEST_F(RecordingPolicy, RefusedRulesLeaveNothingBehind) {
  add_attempt(kAttempt, kSource, 5, 3);
  add_binding(recording(1));
  const std::string removal_key = std::string(kRemovedSourceKeyPrefix) + kSource;
  const std::string resolution_key = std::string(kResolvedAssetKeyPrefix) + kAssetId;
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> value;
    const char* message;
  };
  const Case cases[] = {
      {"a removal cleared", removal_key, std::nullopt, "录音处理规则无效"},
      {"a removal without its source", removal_key, R"({"schemaVersion":1,"throughCreatedAtMs":1})",
       "录音处理规则无效"},
      {"a removal reaching past the save", removal_key, removal_rule(kSavedAt + 1),
       "录音处理规则无效"},
      {"a resolution of another stored binding", resolution_key,
       resolution_rule(recording(1, "other.m4a"), recording(2, "other.m4a")), "录音处理规则无效"},
      {"a resolution behind the attempt's revision", resolution_key,
       resolution_rule(recording(1), recording(2)), "录音处理规则无效"},
      {"a resolution of a revision never stored", resolution_key,
       resolution_rule(recording(4), recording(5)), "找不到指定的学习资源"},
  };
  for (const auto& c : cases) {
    const auto saved = save(c.key, c.value);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().message, c.message) << c.name;
    EXPECT_EQ(saved.error().code(), "INVALID_ARGUMENT") << c.name;
  }
  const auto missing = save(resolution_key, resolution_rule(recording(4), recording(5)));
  EXPECT_EQ(missing.error().details["entityId"], kAssetId + ":4");
  EXPECT_EQ(db.count("user_preferences"), 0);
  EXPECT_EQ(db.count("pronunciation_attempts"), 1);
  EXPECT_EQ(db.count("asset_sync_records"), 1);

  // Keys that merely resemble a rule's are ordinary preferences.
  EXPECT_TRUE(save("korvale.recording.removed-source", "1"));
  EXPECT_TRUE(save("korvale.recording.resolved-assets.x", "1"));
}

}  // namespace
}  // namespace korvale::library
