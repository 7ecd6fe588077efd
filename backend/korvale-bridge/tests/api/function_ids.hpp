// Function ids of the call interface as the application uses them.
#pragma once

#include <cstdint>

namespace korvale::bridge::testing::fn {

inline constexpr int32_t kArchiveLearningItem = 3;
inline constexpr int32_t kCloseWorkspace = 6;
inline constexpr int32_t kCollectLearningItem = 7;
inline constexpr int32_t kEnsureWordbookWords = 13;
inline constexpr int32_t kFindWordbookItem = 15;
inline constexpr int32_t kGetLearningItemStateCounts = 16;
inline constexpr int32_t kGetMakeupStudyQueue = 17;
inline constexpr int32_t kGetReservedReviewItemIds = 19;
inline constexpr int32_t kGetReviewDashboard = 20;
inline constexpr int32_t kGetReviewDayPlan = 21;
inline constexpr int32_t kGetReviewPreferences = 22;
inline constexpr int32_t kGetReviewQueue = 23;
inline constexpr int32_t kGetStudyQueue = 25;
inline constexpr int32_t kGetTodayReviewSummary = 27;
inline constexpr int32_t kImportLearningItemsBatch = 30;
inline constexpr int32_t kInitApp = 35;
inline constexpr int32_t kListCollectedWordTexts = 41;
inline constexpr int32_t kListLearningItems = 48;
inline constexpr int32_t kListReviewDayPlans = 54;
inline constexpr int32_t kListUserPreferences = 59;
inline constexpr int32_t kListUserPreferencesPage = 60;
inline constexpr int32_t kListWordbookEntries = 62;
inline constexpr int32_t kOpenWorkspace = 71;
inline constexpr int32_t kPreviewReviewIntervals = 74;
inline constexpr int32_t kSampleKnownWords = 84;
inline constexpr int32_t kSaveReviewDayPlan = 89;
inline constexpr int32_t kSaveReviewPreferences = 90;
inline constexpr int32_t kSaveUserPreference = 91;
inline constexpr int32_t kSetWordbookScope = 97;
inline constexpr int32_t kSubmitMakeupReview = 98;
inline constexpr int32_t kSubmitReview = 99;
inline constexpr int32_t kUpdateLearningItem = 108;

}  // namespace korvale::bridge::testing::fn
