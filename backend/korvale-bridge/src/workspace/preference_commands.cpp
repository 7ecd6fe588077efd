#include "workspace/preference_commands.hpp"

#include "learning/core_database.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

namespace commands {

using learning::CoreDatabase;

Result<GetReviewPreferences::Response> GetReviewPreferences::run(WorkerStores& stores, Request&) {
  return with_store(stores.learning, [](CoreDatabase& database) {
    return repository::get_review_preferences(database.connection);
  });
}

Result<SaveReviewPreferences::Response> SaveReviewPreferences::run(WorkerStores& stores,
                                                                   Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::save_review_preferences(database.connection, request);
  });
}

Result<ListUserPreferences::Response> ListUserPreferences::run(WorkerStores& stores, Request&) {
  return with_store(stores.learning, [](CoreDatabase& database) {
    return repository::list_user_preferences(database.connection);
  });
}

Result<ListUserPreferencesPage::Response> ListUserPreferencesPage::run(WorkerStores& stores,
                                                                       Request& query) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_user_preferences_page(database.connection, query);
  });
}

Result<SaveUserPreference::Response> SaveUserPreference::run(WorkerStores& stores,
                                                             Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::save_user_preference(database.connection, request);
  });
}

}  // namespace commands

// --- request methods ------------------------------------------------------------------------

Reply<learning::ReviewPreferences> WorkspaceHandle::get_review_preferences() const {
  return request<commands::GetReviewPreferences>({});
}

Reply<learning::ReviewPreferences> WorkspaceHandle::save_review_preferences(
    learning::repository::SaveReviewPreferencesRequest request_record) const {
  return request<commands::SaveReviewPreferences>(std::move(request_record));
}

Reply<std::vector<learning::UserPreferenceView>> WorkspaceHandle::list_user_preferences() const {
  return request<commands::ListUserPreferences>({});
}

Reply<learning::repository::UserPreferencePage> WorkspaceHandle::list_user_preferences_page(
    learning::repository::UserPreferenceQuery query) const {
  return request<commands::ListUserPreferencesPage>(std::move(query));
}

Reply<learning::UserPreferenceView> WorkspaceHandle::save_user_preference(
    learning::repository::SaveUserPreferenceRequest request_record) const {
  return request<commands::SaveUserPreference>(std::move(request_record));
}

}  // namespace korvale::workspace
