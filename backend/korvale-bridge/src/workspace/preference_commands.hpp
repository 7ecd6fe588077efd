// The preference commands: the review preferences (read, save) and the user preferences (list
// all, list a filtered page, save one). Each runs on the foreground lane against the workspace
// thread's learning store; requests and replies are the store's own records.
#pragma once

#include <vector>

#include "learning/review_preferences.hpp"
#include "learning/user_preferences.hpp"
#include "learning/views.hpp"
#include "workspace/command.hpp"

namespace korvale::workspace::commands {

namespace repository = learning::repository;

struct GetReviewPreferences {
  static constexpr CommandKind kind = CommandKind::GetReviewPreferences;
  using Request = NoRequest;
  using Response = learning::ReviewPreferences;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SaveReviewPreferences {
  static constexpr CommandKind kind = CommandKind::SaveReviewPreferences;
  using Request = repository::SaveReviewPreferencesRequest;
  using Response = learning::ReviewPreferences;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListUserPreferences {
  static constexpr CommandKind kind = CommandKind::ListUserPreferences;
  using Request = NoRequest;
  using Response = std::vector<learning::UserPreferenceView>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListUserPreferencesPage {
  static constexpr CommandKind kind = CommandKind::ListUserPreferencesPage;
  using Request = repository::UserPreferenceQuery;
  using Response = repository::UserPreferencePage;
  static Result<Response> run(WorkerStores& stores, Request& query);
};

struct SaveUserPreference {
  static constexpr CommandKind kind = CommandKind::SaveUserPreference;
  using Request = repository::SaveUserPreferenceRequest;
  using Response = learning::UserPreferenceView;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

}  // namespace korvale::workspace::commands
