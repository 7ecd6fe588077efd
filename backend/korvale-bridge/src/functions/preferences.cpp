#include "functions/preferences.hpp"

#include "learning/core_database.hpp"

namespace korvale::bridge::functions {

using learning::CoreDatabase;
using workspace::with_store;

Result<learning::ReviewPreferences> Function<calls::GetReviewPreferences>::run(
    WorkerStores& stores) {
  return with_store(stores.learning, [](CoreDatabase& database) {
    return repository::get_review_preferences(database.connection);
  });
}

Result<learning::ReviewPreferences> Function<calls::SaveReviewPreferences>::run(
    WorkerStores& stores, const repository::SaveReviewPreferencesRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::save_review_preferences(database.connection, request);
  });
}

Result<std::vector<learning::UserPreferenceView>> Function<calls::ListUserPreferences>::run(
    WorkerStores& stores) {
  return with_store(stores.learning, [](CoreDatabase& database) {
    return repository::list_user_preferences(database.connection);
  });
}

Result<repository::UserPreferencePage> Function<calls::ListUserPreferencesPage>::run(
    WorkerStores& stores, const repository::UserPreferenceQuery& query) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::list_user_preferences_page(database.connection, query);
  });
}

Result<learning::UserPreferenceView> Function<calls::SaveUserPreference>::run(
    WorkerStores& stores, const repository::SaveUserPreferenceRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::save_user_preference(database.connection, request);
  });
}

}  // namespace korvale::bridge::functions
