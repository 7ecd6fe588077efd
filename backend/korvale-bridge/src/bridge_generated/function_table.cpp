#include "bridge_generated/function_table.hpp"

#include "api/initialization_calls.hpp"

namespace korvale::bridge {
namespace {

// In id order: the names sorted by their bytes.
constexpr FunctionEntry kFunctions[kFunctionCount] = {
    {"apply_pending_sync_domain_events"},
    {"archive_generated_reading"},
    {"archive_learning_item"},
    {"build_dictionary_search_index_chunk"},
    {"cache_periodical_articles"},
    {"close_workspace"},
    {"collect_learning_item"},
    {"confirm_sync_upload"},
    {"create_sync_workspace"},
    {"denoise_echo_pcm_48k"},
    {"derive_asset_opaque_object_id"},
    {"ensure_managed_asset_restore_capacity"},
    {"ensure_wordbook_words"},
    {"export_local_backup"},
    {"find_wordbook_item"},
    {"get_learning_item_state_counts"},
    {"get_makeup_study_queue"},
    {"get_recording_asset_restore"},
    {"get_reserved_review_item_ids"},
    {"get_review_dashboard"},
    {"get_review_day_plan"},
    {"get_review_preferences"},
    {"get_review_queue"},
    {"get_source"},
    {"get_study_queue"},
    {"get_sync_status"},
    {"get_today_review_summary"},
    {"get_today_source_summary"},
    {"import_dictionary"},
    {"import_learning_items_batch"},
    {"import_learning_resource_directory"},
    {"index_video_example_chunk"},
    {"ingest_sync_envelope"},
    {"ingest_verified_asset"},
    {"init_app", &api::prepare_init_app},
    {"inspect_dictionary"},
    {"inspect_local_backup"},
    {"inspect_sync_recovery_code"},
    {"list_cached_periodical_articles"},
    {"list_cached_periodical_groups"},
    {"list_collected_word_texts"},
    {"list_dictionaries"},
    {"list_dictionary_groups"},
    {"list_dictionary_resource_diagnostics"},
    {"list_dictionary_search_index_states"},
    {"list_generated_readings"},
    {"list_known_remote_sync_segments"},
    {"list_learning_items"},
    {"list_pending_asset_restores"},
    {"list_pending_asset_uploads"},
    {"list_pending_recording_uploads"},
    {"list_pending_sync_event_batches"},
    {"list_pronunciation_attempts"},
    {"list_review_day_plans"},
    {"list_sources"},
    {"list_subtitle_cues"},
    {"list_sync_conflicts"},
    {"list_sync_upload_candidates"},
    {"list_user_preferences"},
    {"list_user_preferences_page"},
    {"list_video_study_examples"},
    {"list_wordbook_entries"},
    {"load_generated_reading"},
    {"lock_sync_workspace"},
    {"lookup_dictionary"},
    {"lookup_dictionary_group"},
    {"lookup_dictionary_resource"},
    {"mark_asset_manifest_published"},
    {"mark_sync_event_batch_applied"},
    {"open_asset_object"},
    {"open_workspace"},
    {"pause_dictionary_search_index"},
    {"prepare_sync_segment"},
    {"preview_review_intervals"},
    {"rebind_dictionary_sources"},
    {"remove_dictionary"},
    {"remove_dictionary_group"},
    {"remove_source"},
    {"reorder_dictionaries"},
    {"reset_dictionary_search_index"},
    {"resolve_dictionary_query"},
    {"restore_sync_workspace"},
    {"retry_sync_gaps"},
    {"sample_known_words"},
    {"save_generated_reading"},
    {"save_generated_reading_progress"},
    {"save_playback_progress"},
    {"save_pronunciation_attempt"},
    {"save_review_day_plan"},
    {"save_review_preferences"},
    {"save_user_preference"},
    {"scan_dictionary_directory"},
    {"seal_asset_object"},
    {"search_dictionary_full_text"},
    {"search_dictionary_group_full_text"},
    {"set_dictionary_enabled"},
    {"set_wordbook_scope"},
    {"submit_makeup_review"},
    {"submit_review"},
    {"suggest_dictionary_group_headwords"},
    {"suggest_dictionary_headwords"},
    {"translation_cache_clear"},
    {"translation_cache_read"},
    {"translation_cache_write"},
    {"translation_decode"},
    {"translation_tokenize"},
    {"unlock_sync_workspace"},
    {"update_learning_item"},
    {"upsert_dictionary_group"},
};

constexpr bool names_strictly_ascending() {
  for (int32_t i = 1; i < kFunctionCount; ++i) {
    if (!(kFunctions[i - 1].name < kFunctions[i].name)) return false;
  }
  return true;
}
static_assert(names_strictly_ascending(), "a function's id is its position in byte order");

}  // namespace

const FunctionEntry* find_function(int32_t id) {
  if (id < 1 || id > kFunctionCount) return nullptr;
  return &kFunctions[id - 1];
}

}  // namespace korvale::bridge
