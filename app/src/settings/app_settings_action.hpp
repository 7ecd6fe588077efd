// The entries of the account page, dispatched by value.
#pragma once

namespace korvale::app {

enum class AppSettingsAction {
  dictionaryManagement = 0,
  dictionaryGroups = 1,
  dictionaryImport = 2,
  dictionaryIndexCenter = 3,
  dictionaryDisplay = 4,
  shortcuts = 5,
  learningPreferences = 6,
  wordPreviewPreferences = 7,
  eudicLearningImport = 8,
  sync = 9,
  privacy = 10,
};

}  // namespace korvale::app
