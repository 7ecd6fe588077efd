#include <gtest/gtest.h>

#include <algorithm>

#include "schema_database.hpp"

namespace korvale::learning {
namespace {

using testing::SchemaDatabase;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class CurrentSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = schema::create_current_schema(db_.connection());
    ASSERT_TRUE(created) << created.error().message;
  }
  std::vector<std::string> names(const char* type) {
    return db_.texts(std::string("SELECT name FROM sqlite_schema WHERE type = '") + type +
                     "' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  }
  SchemaDatabase db_;
};

TEST_F(CurrentSchema, HasEveryTableIndexAndTriggerOfVersion28) {
  EXPECT_EQ(db_.user_version(), 28);
  EXPECT_EQ(names("table"), sorted({"learning_items",
                                    "occurrences",
                                    "tags",
                                    "learning_item_tags",
                                    "learning_item_evidence",
                                    "learning_item_aliases",
                                    "review_card_aliases",
                                    "learning_item_study_examples",
                                    "learning_item_choice_neighbors",
                                    "learning_item_choice_neighbor_refresh",
                                    "learning_item_status_projection",
                                    "learning_item_state_counts",
                                    "review_cards",
                                    "review_events",
                                    "review_preferences",
                                    "review_day_plans",
                                    "review_day_plan_items",
                                    "user_preferences",
                                    "request_replays",
                                    "sync_outbox",
                                    "learning_sync_checkpoints",
                                    "learning_sync_checkpoint_exports",
                                    "sources",
                                    "subtitle_tracks",
                                    "subtitle_cues",
                                    "playback_progress",
                                    "pronunciation_attempts",
                                    "asset_local_locations",
                                    "source_local_origins",
                                    "subtitle_local_origins",
                                    "recording_local_origins",
                                    "asset_sync_records",
                                    "library_file_observations",
                                    "sync_workspaces",
                                    "sync_devices",
                                    "sync_local_segments",
                                    "sync_segment_events",
                                    "sync_received_segments",
                                    "sync_known_device_heads",
                                    "sync_pending_gaps",
                                    "sync_invalid_objects",
                                    "sync_conflicts",
                                    "sync_domain_events",
                                    "sync_domain_event_deliveries",
                                    "sync_domain_logical_operations",
                                    "sync_domain_batch_attempts",
                                    "sync_domain_batch_priorities",
                                    "sync_domain_scheduler_state",
                                    "sync_domain_event_collisions",
                                    "sync_domain_diagnostics",
                                    "sync_dirty_aggregates",
                                    "playback_progress_sync_projection",
                                    "source_import_sync_projection"}));
  EXPECT_EQ(names("index"), sorted({"learning_items_active_semantic_key",
                                    "learning_items_book_snapshot",
                                    "learning_items_known_sampling",
                                    "learning_items_learning_priority",
                                    "learning_items_page",
                                    "learning_items_sync_seed_order",
                                    "learning_items_training_texts",
                                    "learning_items_wordbook",
                                    "learning_items_wordbook_management",
                                    "learning_items_wordbook_page",
                                    "learning_items_wordbook_seed_identity",
                                    "occurrences_by_item",
                                    "learning_item_evidence_by_item",
                                    "learning_item_aliases_by_canonical",
                                    "review_card_aliases_by_canonical",
                                    "learning_examples_source_cleanup",
                                    "learning_item_study_examples_by_item",
                                    "learning_item_choice_neighbors_lookup",
                                    "learning_item_choice_neighbors_reverse",
                                    "review_cards_book_snapshot",
                                    "review_cards_due",
                                    "review_cards_due_item",
                                    "review_cards_study_new",
                                    "review_cards_study_priority",
                                    "review_cards_study_review",
                                    "review_cards_today_summary",
                                    "review_events_by_card",
                                    "review_events_by_time",
                                    "review_events_card_introduction",
                                    "review_events_daily_usage",
                                    "review_events_study_day",
                                    "review_events_today_card",
                                    "review_day_plan_reservations",
                                    "user_preferences_prefix_live",
                                    "user_preferences_updated",
                                    "sync_outbox_aggregate_event",
                                    "sync_outbox_aggregate_operation",
                                    "sync_outbox_learning_checkpoint_owner",
                                    "sync_outbox_learning_seeded",
                                    "sync_outbox_pending",
                                    "sync_outbox_pending_priority",
                                    "sync_outbox_pending_state_compaction",
                                    "sources_page",
                                    "subtitle_tracks_active_content",
                                    "subtitle_tracks_by_source",
                                    "subtitle_tracks_history",
                                    "subtitle_tracks_one_active_slot",
                                    "subtitle_cues_timeline",
                                    "pronunciation_attempts_by_source",
                                    "pronunciation_attempts_cue_revision",
                                    "source_local_origins_by_source",
                                    "subtitle_local_origins_by_path",
                                    "recording_local_origins_by_path",
                                    "asset_sync_by_content",
                                    "asset_sync_pending_upload",
                                    "sync_local_known_metadata",
                                    "sync_local_prepared_retry",
                                    "sync_local_upload_candidates",
                                    "sync_received_domain_pending",
                                    "sync_received_fork_child",
                                    "sync_received_known_metadata",
                                    "sync_received_parent",
                                    "sync_received_pending_batches",
                                    "sync_received_pending_snapshot",
                                    "sync_received_ready_child",
                                    "sync_gap_parent_metadata",
                                    "sync_pending_gaps_order",
                                    "sync_invalid_objects_order",
                                    "sync_conflicts_order",
                                    "sync_domain_events_by_aggregate",
                                    "sync_domain_events_by_reason",
                                    "sync_domain_events_by_state",
                                    "sync_domain_learning_repair",
                                    "sync_domain_learning_repair_item",
                                    "sync_domain_pronunciation_recovery",
                                    "sync_domain_recording_asset_source",
                                    "sync_domain_recording_source",
                                    "sync_domain_deliveries_by_event",
                                    "sync_domain_deliveries_policy",
                                    "sync_domain_collisions_by_event",
                                    "sync_domain_diagnostics_order"}));
  EXPECT_EQ(
      names("trigger"),
      sorted({"learning_items_require_semantic_key_insert",
              "learning_items_semantic_identity_immutable",
              "learning_items_status_projection_after_insert",
              "learning_items_status_projection_after_update",
              "learning_items_status_projection_after_delete",
              "review_cards_status_projection_after_insert",
              "review_cards_status_projection_after_update",
              "review_cards_status_projection_after_delete",
              "learning_item_status_projection_after_insert",
              "learning_item_status_projection_after_update",
              "learning_item_status_projection_after_delete", "sources_storage_key_required_insert",
              "sources_storage_key_required_update", "subtitle_storage_key_required_insert",
              "subtitle_storage_key_required_update", "subtitle_cue_manifest_required_insert",
              "subtitle_cue_manifest_valid_update"}));
  EXPECT_TRUE(names("view").empty());
}

TEST_F(CurrentSchema, OnlyTheDayPlanTablesAreNotStrict) {
  EXPECT_EQ(db_.texts("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                      "AND strict = 0 AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"review_day_plan_items", "review_day_plans"}));
}

TEST_F(CurrentSchema, AddedColumnsComeLastInStepOrder) {
  const auto columns = [&](const char* table) {
    return db_.texts(std::string("SELECT name FROM pragma_table_info('") + table +
                     "') ORDER BY cid");
  };
  EXPECT_EQ(columns("learning_items"),
            (std::vector<std::string>{"id", "kind", "surface", "normalized_surface", "language_tag",
                                      "user_meaning", "importance", "state", "revision",
                                      "dictionary_id", "dictionary_entry_ordinal", "created_at_ms",
                                      "updated_at_ms", "wordbook_id", "semantic_key", "user_note",
                                      "mastery_cycle_start_event_id"}));
  EXPECT_EQ(
      columns("subtitle_tracks"),
      (std::vector<std::string>{"id", "source_id", "path", "format", "language_tag", "content_hash",
                                "file_size_bytes", "warnings_json", "created_at_ms", "storage_key",
                                "is_active", "retired_at_ms", "cue_manifest_hash"}));
  EXPECT_EQ(columns("pronunciation_attempts").back(), "recording_revision");
  EXPECT_EQ(columns("review_events").back(), "study_day_start_ms");
}

TEST_F(CurrentSchema, SeedsOnlyTheSingletonRows) {
  EXPECT_EQ(db_.text("SELECT json_array(singleton_id, daily_new_limit, daily_review_limit, "
                     "desired_retention, max_interval_days, queue_order, bury_siblings, "
                     "leech_threshold, revision, updated_at_ms) FROM review_preferences"),
            R"([1,20,200,0.9,36500,"MIXED",1,8,0,0])");
  EXPECT_EQ(db_.text("SELECT json_array(learning, known, unlearned, suspended, archived, "
                     "updated_at_ms) FROM learning_item_state_counts"),
            "[0,0,0,0,0,0]");
  EXPECT_EQ(db_.text("SELECT json_array(singleton_id, prefer_unregistered) "
                     "FROM sync_domain_scheduler_state"),
            "[1,1]");
  for (const char* table : {"learning_items", "review_cards", "sync_outbox", "sources"}) {
    EXPECT_EQ(db_.integer(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

}  // namespace
}  // namespace korvale::learning
