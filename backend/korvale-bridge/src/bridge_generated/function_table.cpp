#include "bridge_generated/function_table.hpp"

#include "api/checked_call.hpp"
#include "api/dictionary_calls.hpp"
#include "api/dictionary_checks.hpp"
#include "api/initialization_calls.hpp"
#include "api/workspace_calls.hpp"
#include "bridge_generated/dictionary_records.hpp"
#include "bridge_generated/learning_item_records.hpp"
#include "bridge_generated/learning_records.hpp"
#include "bridge_generated/review_records.hpp"
#include "bridge_generated/workspace_handles.hpp"

namespace korvale::bridge {
namespace {

using Workspace = workspace::WorkspaceHandle;

// A function that decodes its arguments after the handle reference and calls one method of the
// workspace handle with them (the method's parameters give the wire order).
template <auto Method>
constexpr PrepareCall workspace_call = &handle_method_call<Method>;

// The same, with the argument check of the dictionary call before the method.
template <auto Method, auto Check>
constexpr PrepareCall checked_call = &api::checked_workspace_call<Method, Check>;

namespace checks = dictionary;

// In id order: the names sorted by their bytes.
constexpr FunctionEntry kFunctions[kFunctionCount] = {
    {"apply_pending_sync_domain_events", true},
    {"archive_generated_reading", false},
    {"archive_learning_item", true, workspace_call<&Workspace::archive_learning_item>},
    {"build_dictionary_search_index_chunk", true,
     checked_call<&Workspace::build_dictionary_search_index_chunk,
                  &checks::validate_build_dictionary_search_index_chunk>},
    {"cache_periodical_articles", false},
    {"close_workspace", true, &api::prepare_close_workspace},
    {"collect_learning_item", true, workspace_call<&Workspace::collect_learning_item>},
    {"confirm_sync_upload", true},
    {"create_sync_workspace", true},
    {"denoise_echo_pcm_48k", false},
    {"derive_asset_opaque_object_id", true},
    {"ensure_managed_asset_restore_capacity", true},
    {"ensure_wordbook_words", true, workspace_call<&Workspace::ensure_wordbook_words>},
    {"export_local_backup", false},
    {"find_wordbook_item", true, workspace_call<&Workspace::find_wordbook_item>},
    {"get_learning_item_state_counts", true,
     workspace_call<&Workspace::get_learning_item_state_counts>},
    {"get_makeup_study_queue", true, workspace_call<&Workspace::get_makeup_study_queue>},
    {"get_recording_asset_restore", true},
    {"get_reserved_review_item_ids", true,
     workspace_call<&Workspace::get_reserved_review_item_ids>},
    {"get_review_dashboard", true, workspace_call<&Workspace::get_review_dashboard>},
    {"get_review_day_plan", true, workspace_call<&Workspace::get_review_day_plan>},
    {"get_review_preferences", true, workspace_call<&Workspace::get_review_preferences>},
    {"get_review_queue", true, workspace_call<&Workspace::get_review_queue>},
    {"get_source", true},
    {"get_study_queue", true, workspace_call<&Workspace::get_study_queue>},
    {"get_sync_status", true},
    {"get_today_review_summary", true, workspace_call<&Workspace::get_today_review_summary>},
    {"get_today_source_summary", true},
    {"import_dictionary", true, &api::prepare_import_dictionary},
    {"import_learning_items_batch", true, workspace_call<&Workspace::import_learning_items_batch>},
    {"import_learning_resource_directory", true},
    {"index_video_example_chunk", true},
    {"ingest_sync_envelope", true},
    {"ingest_verified_asset", true},
    {"init_app", false, &api::prepare_init_app},
    {"inspect_dictionary", true,
     checked_call<&Workspace::inspect_dictionary, &checks::validate_inspect_dictionary>},
    {"inspect_local_backup", false},
    {"inspect_sync_recovery_code", false},
    {"list_cached_periodical_articles", false},
    {"list_cached_periodical_groups", false},
    {"list_collected_word_texts", true, workspace_call<&Workspace::list_collected_word_texts>},
    {"list_dictionaries", true, workspace_call<&Workspace::list_dictionaries>},
    {"list_dictionary_groups", true, workspace_call<&Workspace::list_dictionary_groups>},
    {"list_dictionary_resource_diagnostics", true,
     workspace_call<&Workspace::list_dictionary_resource_diagnostics>},
    {"list_dictionary_search_index_states", true,
     workspace_call<&Workspace::list_dictionary_search_index_states>},
    {"list_generated_readings", false},
    {"list_known_remote_sync_segments", true},
    {"list_learning_items", true, workspace_call<&Workspace::list_learning_items>},
    {"list_pending_asset_restores", true},
    {"list_pending_asset_uploads", true},
    {"list_pending_recording_uploads", true},
    {"list_pending_sync_event_batches", true},
    {"list_pronunciation_attempts", true},
    {"list_review_day_plans", true, workspace_call<&Workspace::list_review_day_plans>},
    {"list_sources", true},
    {"list_subtitle_cues", true},
    {"list_sync_conflicts", true},
    {"list_sync_upload_candidates", true},
    {"list_user_preferences", true, workspace_call<&Workspace::list_user_preferences>},
    {"list_user_preferences_page", true, workspace_call<&Workspace::list_user_preferences_page>},
    {"list_video_study_examples", true},
    {"list_wordbook_entries", true, workspace_call<&Workspace::list_wordbook_entries>},
    {"load_generated_reading", false},
    {"lock_sync_workspace", true},
    {"lookup_dictionary", true,
     checked_call<&Workspace::lookup_dictionary, &checks::validate_lookup_dictionary>},
    {"lookup_dictionary_group", true,
     checked_call<&Workspace::lookup_dictionary_group, &checks::validate_lookup_dictionary_group>},
    {"lookup_dictionary_resource", true,
     checked_call<&Workspace::lookup_dictionary_resource,
                  &checks::validate_lookup_dictionary_resource>},
    {"mark_asset_manifest_published", true},
    {"mark_sync_event_batch_applied", true},
    {"open_asset_object", true},
    {"open_workspace", false, &api::prepare_open_workspace},
    {"pause_dictionary_search_index", true,
     checked_call<&Workspace::pause_dictionary_search_index,
                  &checks::validate_pause_dictionary_search_index>},
    {"prepare_sync_segment", true},
    {"preview_review_intervals", true, workspace_call<&Workspace::preview_review_intervals>},
    {"rebind_dictionary_sources", true,
     checked_call<&Workspace::rebind_dictionary_sources,
                  &checks::validate_rebind_dictionary_sources>},
    {"remove_dictionary", true,
     checked_call<&Workspace::remove_dictionary, &checks::validate_remove_dictionary>},
    {"remove_dictionary_group", true,
     checked_call<&Workspace::remove_dictionary_group, &checks::validate_remove_dictionary_group>},
    {"remove_source", true},
    {"reorder_dictionaries", true,
     checked_call<&Workspace::reorder_dictionaries, &checks::validate_reorder_dictionaries>},
    {"reset_dictionary_search_index", true,
     checked_call<&Workspace::reset_dictionary_search_index,
                  &checks::validate_reset_dictionary_search_index>},
    {"resolve_dictionary_query", true,
     checked_call<&Workspace::resolve_dictionary_query,
                  &checks::validate_resolve_dictionary_query>},
    {"restore_sync_workspace", true},
    {"retry_sync_gaps", true},
    {"sample_known_words", true, workspace_call<&Workspace::sample_known_words>},
    {"save_generated_reading", false},
    {"save_generated_reading_progress", false},
    {"save_playback_progress", true},
    {"save_pronunciation_attempt", true},
    {"save_review_day_plan", true, workspace_call<&Workspace::save_review_day_plan>},
    {"save_review_preferences", true, workspace_call<&Workspace::save_review_preferences>},
    {"save_user_preference", true, workspace_call<&Workspace::save_user_preference>},
    {"scan_dictionary_directory", false, &api::prepare_scan_dictionary_directory},
    {"seal_asset_object", true},
    {"search_dictionary_full_text", true,
     checked_call<&Workspace::search_dictionary_full_text,
                  &checks::validate_search_dictionary_full_text>},
    {"search_dictionary_group_full_text", true,
     checked_call<&Workspace::search_dictionary_group_full_text,
                  &checks::validate_search_dictionary_group_full_text>},
    {"set_dictionary_enabled", true,
     checked_call<&Workspace::set_dictionary_enabled, &checks::validate_set_dictionary_enabled>},
    {"set_wordbook_scope", true, workspace_call<&Workspace::set_wordbook_scope>},
    {"submit_makeup_review", true, workspace_call<&Workspace::submit_makeup_review>},
    {"submit_review", true, workspace_call<&Workspace::submit_review>},
    {"suggest_dictionary_group_headwords", true,
     checked_call<&Workspace::suggest_dictionary_group_headwords,
                  &checks::validate_suggest_dictionary_group_headwords>},
    {"suggest_dictionary_headwords", true,
     checked_call<&Workspace::suggest_dictionary_headwords,
                  &checks::validate_suggest_dictionary_headwords>},
    {"translation_cache_clear", false},
    {"translation_cache_read", false},
    {"translation_cache_write", false},
    {"translation_decode", false},
    {"translation_tokenize", false},
    {"unlock_sync_workspace", true},
    {"update_learning_item", true, workspace_call<&Workspace::update_learning_item>},
    {"upsert_dictionary_group", true,
     checked_call<&Workspace::upsert_dictionary_group, &checks::validate_upsert_dictionary_group>},
};

constexpr bool names_strictly_ascending() {
  for (int32_t i = 1; i < kFunctionCount; ++i) {
    if (!(kFunctions[i - 1].name < kFunctions[i].name)) return false;
  }
  return true;
}
static_assert(names_strictly_ascending(), "a function's id is its position in byte order");

constexpr int32_t functions_with_a_handle() {
  int32_t count = 0;
  for (const auto& entry : kFunctions) count += entry.takesHandle ? 1 : 0;
  return count;
}
static_assert(functions_with_a_handle() == 89, "twenty functions take no workspace handle");

}  // namespace

const FunctionEntry* find_function(int32_t id) {
  if (id < 1 || id > kFunctionCount) return nullptr;
  return &kFunctions[id - 1];
}

}  // namespace korvale::bridge
