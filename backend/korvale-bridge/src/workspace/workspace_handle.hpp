// The workspace: one thread that owns the workspace database's store connections and serves the
// foreground lane, four queue threads that serve dictionary indexing, dictionary resources,
// resource diagnostics and video examples on connections of their own, and the handle through which
// the call interface's job threads reach them.
//
// A request method puts its command on the command's lane without waiting and blocks on the
// command's one-shot reply. A full lane answers WORKSPACE_BUSY at once (retryable); a closed
// workspace, or a lane whose thread has ended, answers WORKSPACE_CLOSED. Nothing in the handle
// changes after start-up except the closed flag, so any number of threads may use one handle at
// once through a shared reference.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "parallel/executor.hpp"
#include "workspace/api_error.hpp"
#include "workspace/command.hpp"
#include "workspace/command_loop.hpp"
#include "workspace/dictionary_lookup_commands.hpp"
#include "workspace/dictionary_management_commands.hpp"
#include "workspace/learning_commands.hpp"
#include "workspace/preference_commands.hpp"
#include "workspace/review_commands.hpp"

namespace korvale::workspace {

struct WorkspaceConfig {
  // The workspace database file; the exact text ":memory:" selects in-memory mode, in which every
  // store shares one database that lives as long as the workspace and no queue thread runs.
  std::string database_path;
  std::optional<std::string> builtin_dictionary_database_path;
  std::optional<std::string> app_dictionary_directory;
};

class WorkspaceHandle;

// Checks the configuration, starts the workspace thread and waits until it has opened every store
// and started its queue threads. The first failing step's error is returned and nothing of the
// workspace stays behind. With an executor (the call interface's job pool), the stores spread the
// work that allows it over the executor's threads; it must outlive the workspace.
Reply<WorkspaceHandle> start_workspace(WorkspaceConfig config,
                                       parallel::Executor* executor = nullptr);

class WorkspaceHandle {
 public:
  WorkspaceHandle(WorkspaceHandle&&) noexcept = default;
  WorkspaceHandle& operator=(WorkspaceHandle&&) noexcept = default;
  WorkspaceHandle(const WorkspaceHandle&) = delete;
  WorkspaceHandle& operator=(const WorkspaceHandle&) = delete;
  // Releasing a handle that was not closed lets every thread finish the commands still queued on
  // its lane, then shut down on its own; nobody waits for that.
  ~WorkspaceHandle() = default;

  // Shuts the queue lanes down (index, resources, diagnostics, video examples), then the
  // foreground lane, each by a Close that is answered once its thread has released its stores.
  // Success means no thread and no connection of the workspace is left. A second call returns
  // success at once. A lane whose thread is already gone answers WORKSPACE_CLOSED.
  Reply<void> close() const;

  bool is_closed() const { return closed_->load(std::memory_order_acquire); }
  bool in_memory() const { return !index_sender_.has_value(); }

  // The request path shared by every request method: offer the command to its lane, wait for the
  // answer. Commands whose own lane is absent (in-memory mode) go to the foreground lane.
  template <CommandSpec Spec>
  Reply<typename Spec::Response> request(typename Spec::Request request) const;

  // --- learning items and wordbooks (foreground lane) ---
  Reply<std::vector<std::string>> sample_known_words(uint32_t sample, uint64_t seed,
                                                     std::vector<std::string> excluded_words) const;
  Reply<learning::repository::LearningItemStateCounts> get_learning_item_state_counts() const;
  Reply<learning::repository::WordbookEntryPage> list_wordbook_entries(
      std::string query, uint32_t limit, std::optional<std::string> cursor) const;
  Reply<std::optional<learning::LearningItemView>> find_wordbook_item(std::string text) const;
  Reply<learning::repository::LearningItemImportBatchReport> ensure_wordbook_words(
      std::vector<std::string> words, int64_t now_ms) const;
  Reply<void> set_wordbook_scope(std::string wordbook_id) const;
  Reply<learning::LearningItemView> collect_learning_item(
      learning::repository::CollectLearningItemRequest request) const;
  Reply<learning::repository::LearningItemImportBatchReport> import_learning_items_batch(
      std::vector<learning::repository::ImportLearningItemRequest> requests) const;
  Reply<learning::LearningItemView> archive_learning_item(
      learning::repository::ArchiveLearningItemRequest request) const;
  Reply<learning::LearningItemView> update_learning_item(
      learning::repository::UpdateLearningItemRequest request) const;
  Reply<learning::repository::LearningItemPage> list_learning_items(
      learning::repository::LearningItemQuery query) const;
  Reply<learning::repository::CollectedWordTextPage> list_collected_word_texts(
      uint32_t limit, std::optional<std::string> cursor) const;

  // --- review (foreground lane) ---
  Reply<learning::repository::ReviewQueue> get_review_queue(
      learning::repository::ReviewQueueRequest request) const;
  Reply<std::optional<learning::day_plans::ReviewDayPlan>> get_review_day_plan(
      int64_t day_start_ms, int64_t now_ms) const;
  Reply<std::vector<learning::day_plans::ReviewDayPlanSummary>> list_review_day_plans(
      int64_t from_day_start_ms, int64_t to_day_start_ms, int64_t now_ms) const;
  Reply<learning::day_plans::ReviewDayPlan> save_review_day_plan(
      learning::day_plans::SaveReviewDayPlanRequest request) const;
  Reply<learning::ReviewOutcome> submit_makeup_review(
      learning::repository::SubmitReviewRequest request, int64_t study_day_start_ms) const;
  Reply<std::vector<std::string>> get_reserved_review_item_ids(int64_t now_ms) const;
  Reply<learning::repository::StudyQueue> get_makeup_study_queue(
      learning::repository::StudyQueueRequest request) const;
  Reply<learning::repository::StudyQueue> get_study_queue(
      learning::repository::StudyQueueRequest request) const;
  Reply<learning::repository::TodayReviewSummary> get_today_review_summary(
      int64_t due_before_ms) const;
  Reply<learning::repository::ReviewDashboard> get_review_dashboard(
      learning::repository::ReviewDashboardRequest request) const;
  Reply<learning::repository::ReviewIntervalPreviews> preview_review_intervals(
      std::string card_id, int64_t reviewed_at_ms) const;
  Reply<learning::ReviewOutcome> submit_review(
      learning::repository::SubmitReviewRequest request) const;

  // --- preferences (foreground lane) ---
  Reply<learning::ReviewPreferences> get_review_preferences() const;
  Reply<learning::ReviewPreferences> save_review_preferences(
      learning::repository::SaveReviewPreferencesRequest request) const;
  Reply<std::vector<learning::UserPreferenceView>> list_user_preferences() const;
  Reply<learning::repository::UserPreferencePage> list_user_preferences_page(
      learning::repository::UserPreferenceQuery query) const;
  Reply<learning::UserPreferenceView> save_user_preference(
      learning::repository::SaveUserPreferenceRequest request) const;

  // --- dictionary management (foreground lane; index chunks on the index lane) ---
  Reply<dictionary::DictionaryInspection> inspect_dictionary(std::string path) const;
  Reply<dictionary::DictionaryImportReport> import_dictionary(
      dictionary::DictionaryImportRequest request) const;
  Reply<dictionary::DictionarySourceRebindReport> rebind_dictionary_sources(
      dictionary::DictionarySourceManifest manifest) const;
  Reply<std::vector<dictionary::DictionaryDescription>> list_dictionaries() const;
  Reply<std::vector<dictionary::DictionaryDescription>> reorder_dictionaries(
      std::vector<std::string> ordered_dictionary_ids) const;
  Reply<dictionary::DictionaryDescription> set_dictionary_enabled(std::string dictionary_id,
                                                                  bool enabled) const;
  Reply<dictionary::DictionaryDescription> remove_dictionary(std::string dictionary_id) const;
  Reply<std::vector<dictionary::DictionaryGroup>> list_dictionary_groups() const;
  Reply<dictionary::DictionaryGroup> upsert_dictionary_group(
      dictionary::DictionaryGroupUpsertRequest request) const;
  Reply<dictionary::DictionaryGroup> remove_dictionary_group(std::string group_id) const;
  Reply<std::vector<dictionary::DictionarySearchIndexState>> list_dictionary_search_index_states()
      const;
  Reply<dictionary::DictionarySearchIndexState> build_dictionary_search_index_chunk(
      std::string dictionary_id, uint32_t batch_size) const;
  Reply<dictionary::DictionarySearchIndexState> pause_dictionary_search_index(
      std::string dictionary_id) const;
  Reply<dictionary::DictionarySearchIndexState> reset_dictionary_search_index(
      std::string dictionary_id) const;

  // --- dictionary reading (foreground lane; resources and diagnostics on their own lanes) ---
  Reply<dictionary::DictionaryLookupResult> lookup_dictionary(
      dictionary::DictionaryLookupRequest request) const;
  Reply<dictionary::DictionaryLookupResult> lookup_dictionary_group(
      dictionary::DictionaryGroupLookupRequest request) const;
  Reply<dictionary::DictionaryHeadwordSuggestionPage> suggest_dictionary_headwords(
      dictionary::DictionaryHeadwordSuggestionRequest request) const;
  Reply<dictionary::DictionaryHeadwordSuggestionPage> suggest_dictionary_group_headwords(
      dictionary::DictionaryGroupHeadwordSuggestionRequest request) const;
  Reply<dictionary::DictionaryFullTextSearchPage> search_dictionary_full_text(
      dictionary::DictionaryFullTextSearchRequest request) const;
  Reply<dictionary::DictionaryFullTextSearchPage> search_dictionary_group_full_text(
      dictionary::DictionaryGroupFullTextSearchRequest request) const;
  Reply<dictionary::DictionaryQueryResolution> resolve_dictionary_query(std::string query) const;
  Reply<std::optional<dictionary::DictionaryResource>> lookup_dictionary_resource(
      std::string dictionary_id, std::string resource_key) const;
  Reply<std::vector<dictionary::DictionaryResourceDiagnostic>>
  list_dictionary_resource_diagnostics() const;

 private:
  friend Reply<WorkspaceHandle> start_workspace(WorkspaceConfig config,
                                                parallel::Executor* executor);
  WorkspaceHandle(LaneSenderOfCommands foreground, std::optional<LaneSenderOfCommands> index,
                  std::optional<LaneSenderOfCommands> resources,
                  std::optional<LaneSenderOfCommands> diagnostics,
                  std::optional<LaneSenderOfCommands> video_examples);

  const LaneSenderOfCommands& sender_for(CommandKind kind) const;

  LaneSenderOfCommands foreground_sender_;
  std::optional<LaneSenderOfCommands> index_sender_;
  std::optional<LaneSenderOfCommands> resources_sender_;
  std::optional<LaneSenderOfCommands> diagnostics_sender_;
  std::optional<LaneSenderOfCommands> video_examples_sender_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

template <CommandSpec Spec>
Reply<typename Spec::Response> WorkspaceHandle::request(typename Spec::Request request) const {
  using Response = typename Spec::Response;
  if (is_closed()) return std::unexpected(workspace_closed_error());
  auto [reply_sender, reply_receiver] = make_reply_channel<Reply<Response>>();
  WorkspaceCommand command =
      std::make_unique<PackagedCommand<Spec>>(std::move(request), std::move(reply_sender));
  switch (sender_for(Spec::kind).try_send(command)) {
    case Offer::Accepted:
      break;
    case Offer::Full:
      command.reset();
      return std::unexpected(is_closed() ? workspace_closed_error() : workspace_busy_error());
    case Offer::Disconnected:
      return std::unexpected(workspace_closed_error());
  }
  auto answer = reply_receiver.wait();
  if (!answer) return std::unexpected(workspace_closed_error());
  return std::move(*answer);
}

}  // namespace korvale::workspace
