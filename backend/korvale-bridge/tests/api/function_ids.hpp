// Function ids of the call interface as the application uses them.
#pragma once

#include <cstdint>

namespace korvale::bridge::testing::fn {

inline constexpr int32_t kArchiveGeneratedReading = 2;
inline constexpr int32_t kArchiveLearningItem = 3;
inline constexpr int32_t kBuildDictionarySearchIndexChunk = 4;
inline constexpr int32_t kCachePeriodicalArticles = 5;
inline constexpr int32_t kCloseWorkspace = 6;
inline constexpr int32_t kCollectLearningItem = 7;
inline constexpr int32_t kDenoiseEchoPcm48k = 10;
inline constexpr int32_t kEnsureWordbookWords = 13;
inline constexpr int32_t kExportLocalBackup = 14;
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
inline constexpr int32_t kImportDictionary = 29;
inline constexpr int32_t kImportLearningItemsBatch = 30;
inline constexpr int32_t kInitApp = 35;
inline constexpr int32_t kInspectDictionary = 36;
inline constexpr int32_t kInspectLocalBackup = 37;
inline constexpr int32_t kListCachedPeriodicalArticles = 39;
inline constexpr int32_t kListCachedPeriodicalGroups = 40;
inline constexpr int32_t kListCollectedWordTexts = 41;
inline constexpr int32_t kListDictionaries = 42;
inline constexpr int32_t kListDictionaryGroups = 43;
inline constexpr int32_t kListDictionaryResourceDiagnostics = 44;
inline constexpr int32_t kListDictionarySearchIndexStates = 45;
inline constexpr int32_t kListGeneratedReadings = 46;
inline constexpr int32_t kListLearningItems = 48;
inline constexpr int32_t kListReviewDayPlans = 54;
inline constexpr int32_t kListUserPreferences = 59;
inline constexpr int32_t kListUserPreferencesPage = 60;
inline constexpr int32_t kListWordbookEntries = 62;
inline constexpr int32_t kLoadGeneratedReading = 63;
inline constexpr int32_t kLockSyncWorkspace = 64;
inline constexpr int32_t kLookupDictionary = 65;
inline constexpr int32_t kLookupDictionaryGroup = 66;
inline constexpr int32_t kLookupDictionaryResource = 67;
inline constexpr int32_t kOpenWorkspace = 71;
inline constexpr int32_t kPauseDictionarySearchIndex = 72;
inline constexpr int32_t kPreviewReviewIntervals = 74;
inline constexpr int32_t kRebindDictionarySources = 75;
inline constexpr int32_t kRemoveDictionary = 76;
inline constexpr int32_t kRemoveDictionaryGroup = 77;
inline constexpr int32_t kReorderDictionaries = 79;
inline constexpr int32_t kResetDictionarySearchIndex = 80;
inline constexpr int32_t kResolveDictionaryQuery = 81;
inline constexpr int32_t kSampleKnownWords = 84;
inline constexpr int32_t kSaveGeneratedReading = 85;
inline constexpr int32_t kSaveGeneratedReadingProgress = 86;
inline constexpr int32_t kSaveReviewDayPlan = 89;
inline constexpr int32_t kSaveReviewPreferences = 90;
inline constexpr int32_t kSaveUserPreference = 91;
inline constexpr int32_t kScanDictionaryDirectory = 92;
inline constexpr int32_t kSearchDictionaryFullText = 94;
inline constexpr int32_t kSearchDictionaryGroupFullText = 95;
inline constexpr int32_t kSetDictionaryEnabled = 96;
inline constexpr int32_t kSetWordbookScope = 97;
inline constexpr int32_t kSubmitMakeupReview = 98;
inline constexpr int32_t kSubmitReview = 99;
inline constexpr int32_t kSuggestDictionaryGroupHeadwords = 100;
inline constexpr int32_t kSuggestDictionaryHeadwords = 101;
inline constexpr int32_t kTranslationCacheClear = 102;
inline constexpr int32_t kTranslationCacheRead = 103;
inline constexpr int32_t kTranslationCacheWrite = 104;
inline constexpr int32_t kTranslationDecode = 105;
inline constexpr int32_t kTranslationTokenize = 106;
inline constexpr int32_t kUpdateLearningItem = 108;
inline constexpr int32_t kUpsertDictionaryGroup = 109;

}  // namespace korvale::bridge::testing::fn
