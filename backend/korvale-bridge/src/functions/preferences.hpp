// The preference functions: the review preferences (read, save) and the user preferences (list
// all, list a filtered page, save one). Each runs on the foreground lane against the workspace
// thread's learning store; requests and replies are the store's own records.
#pragma once

#include <vector>

#include "functions/function.hpp"
#include "learning/review_preferences.hpp"
#include "learning/user_preferences.hpp"
#include "learning/views.hpp"
#include "records/review_records.hpp"

namespace korvale::bridge::functions {

namespace repository = learning::repository;

template <>
struct Function<calls::GetReviewPreferences> {
  static Result<learning::ReviewPreferences> run(WorkerStores& stores);
};

template <>
struct Function<calls::SaveReviewPreferences> {
  static Result<learning::ReviewPreferences> run(
      WorkerStores& stores, const repository::SaveReviewPreferencesRequest& request);
};

template <>
struct Function<calls::ListUserPreferences> {
  static Result<std::vector<learning::UserPreferenceView>> run(WorkerStores& stores);
};

template <>
struct Function<calls::ListUserPreferencesPage> {
  static Result<repository::UserPreferencePage> run(WorkerStores& stores,
                                                    const repository::UserPreferenceQuery& query);
};

template <>
struct Function<calls::SaveUserPreference> {
  static Result<learning::UserPreferenceView> run(
      WorkerStores& stores, const repository::SaveUserPreferenceRequest& request);
};

}  // namespace korvale::bridge::functions
