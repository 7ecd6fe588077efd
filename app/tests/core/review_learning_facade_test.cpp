// The facade's review and learning operations against the real libkorvale_bridge.so, on a
// learning database in a temporary folder: collecting, changing, archiving and listing items,
// study, make-up and due queues as cards, answers and their previews, day plans, preferences,
// statistics, synced user preferences and a facade scoped to a wordbook.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "scripted_backend.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using namespace core;
using testing::failureOf;

constexpr int64_t kDayMs = 86'400'000;

// A version-7 UUID of the given time, the rest random.
QString requestId(int64_t unixMs) {
  const quint64 random = QRandomGenerator::global()->generate64();
  const quint16 tail = QRandomGenerator::global()->generate() & 0x0fff;
  return QStringLiteral("%1-%2-7%3-%4-%5")
      .arg(quint64(unixMs) >> 16, 8, 16, QLatin1Char('0'))
      .arg(quint64(unixMs) & 0xffff, 4, 16, QLatin1Char('0'))
      .arg(tail, 3, 16, QLatin1Char('0'))
      .arg(0x8000 | (random >> 50 & 0x3fff), 4, 16, QLatin1Char('0'))
      .arg(random & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

class RealFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    BackendLibrary& library = BackendLibrary::instance();
    if (!library.isInitialized()) testing::waitFor(library.init());
    backend = testing::waitFor(NativeKorvaleBackend::open(library.api(), folder.path(), {}, clock));
  }
  void TearDown() override {
    if (backend) testing::waitFor(backend->close());
  }

  int64_t now() const { return clock.utcNowMs(); }
  // The start of today's learning day: local midnight.
  int64_t dayStart() const {
    return QDateTime(clock.localNow().date(), QTime(0, 0)).toMSecsSinceEpoch();
  }
  QString newRequestId() const { return requestId(now()); }

  LearningItemDto collect(const QString& surface, std::optional<QString> meaning,
                          LearningItemKind kind = LearningItemKind::word,
                          std::optional<QString> sentence = std::nullopt) {
    CollectLearningItemRequestDto request;
    request.clientRequestId = newRequestId();
    request.kind = kind;
    request.surface = surface;
    request.userMeaning = std::move(meaning);
    request.importance = 3;
    if (sentence) request.context = DictionaryContextDto{*sentence, 1000, 4000};
    return testing::waitFor(backend->collectLearningItem(request));
  }
  DueReviewPageDto studyQueue() {
    return testing::waitFor(backend->loadStudyQueue({now(), dayStart(), 100}));
  }
  SubmitReviewRequestDto answer(const ReviewCardDto& card, ReviewRating rating) {
    return {newRequestId(), card.id, card.revision, rating, now(), 4000};
  }

  testing::TestFolder folder;
  // The real time: the backend compares answer times with its own clock.
  testing::FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::shared_ptr<NativeKorvaleBackend> backend;
};

TEST_F(RealFacade, CollectsChangesAndArchivesAnItemWithTheFacadesRules) {
  const LearningItemDto apple =
      collect(QStringLiteral("apple"), QStringLiteral(" 苹果 "), LearningItemKind::word,
              QStringLiteral("I ate an apple today."));
  EXPECT_EQ(apple.surface, QStringLiteral("apple"));
  EXPECT_EQ(apple.userMeaning, QStringLiteral("苹果"));
  EXPECT_EQ(apple.state, LearningItemState::learning);
  EXPECT_EQ(apple.occurrenceCount, 1);
  EXPECT_EQ(apple.firstOccurrenceSentence, QStringLiteral("I ate an apple today."));
  ASSERT_EQ(apple.occurrences.size(), 1u);
  EXPECT_EQ(apple.occurrences[0].startMs, 1000);
  EXPECT_EQ(apple.occurrences[0].endMs, 4000);
  EXPECT_FALSE(apple.selectedDictionaryId);
  // A word with a meaning: the meaning cards and spelling, no cloze.
  std::vector<ReviewKind> kinds = apple.reviewKinds;
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<ReviewKind>{ReviewKind::meaningRecall,
                                            ReviewKind::reverseProduction, ReviewKind::spelling}));

  // Dictation is never sent as a kind to keep: spelling alone stays enabled.
  UpdateLearningItemRequestDto update{newRequestId(),
                                      apple.id,
                                      apple.revision,
                                      QStringLiteral("苹果；苹果树"),
                                      QStringLiteral("  "),
                                      {QStringLiteral("fruit")},
                                      LearningItemState::known,
                                      {ReviewKind::dictation, ReviewKind::spelling},
                                      now()};
  const LearningItemDto updated = testing::waitFor(backend->updateLearningItem(update));
  EXPECT_EQ(updated.userMeaning, QStringLiteral("苹果；苹果树"));
  EXPECT_FALSE(updated.userNote);
  EXPECT_EQ(updated.tags, QStringList{QStringLiteral("fruit")});
  EXPECT_EQ(updated.state, LearningItemState::known);
  EXPECT_EQ(updated.reviewKinds, std::vector<ReviewKind>{ReviewKind::spelling});
  EXPECT_EQ(updated.reviewCards.size(), apple.reviewCards.size()) << "disabled cards stay listed";
  EXPECT_GT(updated.revision, apple.revision);

  // The old revision is stale now; the backend names the condition in the reason.
  update.clientRequestId = newRequestId();
  const auto stale = failureOf<KorvaleBackendException>(backend->updateLearningItem(update));
  EXPECT_EQ(stale.code(), QStringLiteral("INVALID_ARGUMENT"));
  EXPECT_EQ(stale.reason(), QStringLiteral("REVISION_CONFLICT"));
  EXPECT_FALSE(stale.retryable());

  const QString archiveId = newRequestId();
  const LearningItemDto archived = testing::waitFor(
      backend->archiveLearningItem({archiveId, apple.id, updated.revision, now()}));
  EXPECT_EQ(archived.state, LearningItemState::archived);
  // The archive's request id used for another operation.
  update.clientRequestId = archiveId;
  update.expectedRevision = archived.revision;
  const auto reused = failureOf<KorvaleBackendException>(backend->updateLearningItem(update));
  EXPECT_EQ(reused.code(), QStringLiteral("INVALID_ARGUMENT"));
  EXPECT_EQ(reused.reason(), QStringLiteral("CLIENT_REQUEST_ID_CONFLICT"));

  LearningItemQueryDto query;
  EXPECT_TRUE(testing::waitFor(backend->listLearningItems(query)).items.empty());
  query.includeArchived = true;
  const LearningItemPageDto all = testing::waitFor(backend->listLearningItems(query));
  ASSERT_EQ(all.items.size(), 1u);
  EXPECT_EQ(all.items[0].state, LearningItemState::archived);
}

TEST_F(RealFacade, AStoredMeaningChoosesTheCardKindsOfALaterCollectWithoutOne) {
  collect(QStringLiteral("apple"), QStringLiteral("苹果"));
  // Collected again with other case and blanks and no meaning of its own: the stored meaning
  // still offers the meaning cards.
  const LearningItemDto again = collect(QStringLiteral("Apple "), std::nullopt);
  EXPECT_TRUE(std::find(again.reviewKinds.begin(), again.reviewKinds.end(),
                        ReviewKind::meaningRecall) != again.reviewKinds.end());
  // Without any stored meaning a word gets spelling alone.
  const LearningItemDto pear = collect(QStringLiteral("pear"), std::nullopt);
  EXPECT_EQ(pear.reviewKinds, std::vector<ReviewKind>{ReviewKind::spelling});
}

TEST_F(RealFacade, AKindFilterSkipsPagesUntilOneHoldsItems) {
  for (const char* word : {"alpha", "bravo", "charlie", "delta"}) {
    collect(QString::fromLatin1(word), QStringLiteral("词"));
  }
  collect(QStringLiteral("take off"), QStringLiteral("起飞"), LearningItemKind::phrase);
  for (const char* word : {"echo", "foxtrot"})
    collect(QString::fromLatin1(word), QStringLiteral("词"));

  LearningItemQueryDto phrases;
  phrases.kind = LearningItemKind::phrase;
  phrases.pageSize = 1;
  const LearningItemPageDto page = testing::waitFor(backend->listLearningItems(phrases));
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].surface, QStringLiteral("take off"));

  LearningItemQueryDto sentences;
  sentences.kind = LearningItemKind::sentence;
  sentences.pageSize = 2;
  const LearningItemPageDto none = testing::waitFor(backend->listLearningItems(sentences));
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.nextCursor);

  for (const int64_t size : {0, 101}) {
    LearningItemQueryDto bad;
    bad.pageSize = size;
    const auto error = failureOf<KorvaleBackendException>(backend->listLearningItems(bad));
    EXPECT_EQ(error.code(), QStringLiteral("INVALID_ARGUMENT"));
    EXPECT_EQ(error.message(), QStringLiteral("每页数量必须在 1 到 100 之间"));
  }
}

TEST_F(RealFacade, TheStudyQueueComesAsCardsWithStagePromptAnswerClozeAndCounts) {
  collect(QStringLiteral("apple"), QStringLiteral("苹果"));
  // Without a meaning the phrase gets the cloze card alone.
  collect(QStringLiteral("looked up"), std::nullopt, LearningItemKind::phrase,
          QStringLiteral("She looked up the word."));
  const DueReviewPageDto page = studyQueue();
  ASSERT_FALSE(page.cards.empty());
  EXPECT_EQ(page.newCount, int64_t(page.cards.size()));
  EXPECT_EQ(page.learningCount + page.dueCount, 0);
  ASSERT_TRUE(page.remainingNew);
  EXPECT_LE(*page.remainingNew, page.newCount);
  EXPECT_EQ(page.remainingReview, 0);
  EXPECT_FALSE(page.nextCursor);
  EXPECT_EQ(backend->studyQueueRemainingCount(), int(page.cards.size()));

  int64_t summed = 0;
  for (const auto& deck : page.deckSummaries) summed += deck.count;
  EXPECT_EQ(summed, int64_t(page.cards.size()));

  bool sawCloze = false;
  for (const ReviewCardDto& card : page.cards) {
    SCOPED_TRACE(card.id.toStdString());
    EXPECT_EQ(card.stage, ReviewStage::newCard);
    EXPECT_EQ(card.interval(ReviewRating::good), QStringLiteral("FSRS 动态计算"));
    EXPECT_FALSE(card.hasMediaAnchor());
    if (card.reviewKind == ReviewKind::contextCloze) {
      sawCloze = true;
      EXPECT_EQ(card.prompt, QStringLiteral("She ____ the word."));
      EXPECT_EQ(card.answer, QStringLiteral("looked up"));
      EXPECT_EQ(card.context, QStringLiteral("She looked up the word."));
    }
    if (card.reviewKind == ReviewKind::meaningRecall && card.itemKind == LearningItemKind::word) {
      EXPECT_EQ(card.prompt, QStringLiteral("apple"));
      EXPECT_EQ(card.answer, QStringLiteral("苹果"));
    }
  }
  EXPECT_TRUE(sawCloze);
}

TEST_F(RealFacade, AnAnswerIsCheckedSubmittedReplayedAndPreviewed) {
  collect(QStringLiteral("apple"), QStringLiteral("苹果"));
  const DueReviewPageDto page = studyQueue();
  ASSERT_FALSE(page.cards.empty());
  const ReviewCardDto card = page.cards.front();

  const ReviewIntervalPreviewsDto previews =
      testing::waitFor(backend->previewReviewIntervals(card.id, now()));
  EXPECT_LE(previews.again.intervalDays, previews.hard.intervalDays);
  EXPECT_LE(previews.good.intervalDays, previews.easy.intervalDays);
  EXPECT_GT(previews.easy.nextDueAtMs, now());

  // Bad times are refused before anything reaches the backend.
  for (const int64_t elapsed : {int64_t{-1}, int64_t{86'400'001}}) {
    SubmitReviewRequestDto bad = answer(card, ReviewRating::good);
    bad.elapsedMs = elapsed;
    const auto error = failureOf<KorvaleBackendException>(backend->submitReview(bad));
    EXPECT_EQ(error.code(), QStringLiteral("INVALID_ARGUMENT"));
    EXPECT_EQ(error.message(), QStringLiteral("复习时间参数无效"));
    EXPECT_FALSE(error.reason());
  }
  EXPECT_EQ(backend->studyQueueRemainingCount(), int(page.cards.size()));

  const SubmitReviewRequestDto good = answer(card, ReviewRating::good);
  const ReviewOutcomeDto outcome = testing::waitFor(backend->submitReview(good));
  EXPECT_TRUE(outcome.cardEnabled);
  EXPECT_GT(outcome.cardRevision, card.revision);
  EXPECT_GT(outcome.nextDueAtMs, now());
  EXPECT_FALSE(outcome.intervalLabel.isEmpty());
  EXPECT_NE(outcome.intervalLabel, QStringLiteral("已重新安排"));
  EXPECT_EQ(backend->studyQueueRemainingCount(), int(page.cards.size()) - 1);

  // The same answer again replays the stored outcome.
  const ReviewOutcomeDto replayed = testing::waitFor(backend->submitReview(good));
  EXPECT_EQ(replayed.cardRevision, outcome.cardRevision);
  EXPECT_EQ(replayed.nextDueAtMs, outcome.nextDueAtMs);

  // Another answer based on the card's old revision is stale.
  const auto stale =
      failureOf<KorvaleBackendException>(backend->submitReview(answer(card, ReviewRating::easy)));
  EXPECT_EQ(stale.code(), QStringLiteral("INVALID_ARGUMENT"));
  EXPECT_EQ(stale.reason(), QStringLiteral("REVISION_CONFLICT"));

  // Statistics of today count the answer.
  const ReviewDashboardDto dashboard =
      testing::waitFor(backend->loadReviewDashboard({now(), dayStart(), 30}));
  EXPECT_EQ(dashboard.todayAnswerCount, 1);
  EXPECT_EQ(dashboard.ratingDistribution.goodCount, 1);
  ASSERT_EQ(dashboard.todayWords.size(), 1u);
  EXPECT_EQ(dashboard.todayWords[0].word, QStringLiteral("apple"));
  EXPECT_EQ(dashboard.todayWords[0].lastRating, ReviewRating::good);
  EXPECT_EQ(dashboard.stateCounts.learning, 1);
  const auto refused =
      failureOf<KorvaleBackendException>(backend->loadReviewDashboard({now(), dayStart(), 0}));
  EXPECT_EQ(refused.message(), QStringLiteral("最近活跃日期范围必须在 1 到 365 天之间"));

  const TodayReviewSummaryDto summary =
      testing::waitFor(backend->loadTodayReviewSummary({dayStart() + kDayMs}));
  EXPECT_GE(summary.newCount + summary.learningCount + summary.dueCount, 1);
}

TEST_F(RealFacade, DuePagesFollowTheFacadesClock) {
  collect(QStringLiteral("apple"), QStringLiteral("苹果"));
  const ReviewCardDto card = studyQueue().cards.front();
  const ReviewOutcomeDto outcome =
      testing::waitFor(backend->submitReview(answer(card, ReviewRating::again)));

  clock.advance(Milliseconds(outcome.nextDueAtMs - now() + 60'000));
  const DueReviewPageDto page = testing::waitFor(backend->loadDueReviews({100, std::nullopt}));
  const auto answered = std::find_if(page.cards.begin(), page.cards.end(),
                                     [&](const auto& c) { return c.id == card.id; });
  ASSERT_NE(answered, page.cards.end());
  EXPECT_NE(answered->stage, ReviewStage::newCard);
  EXPECT_TRUE(answered->lastReviewedAtMs);
  EXPECT_FALSE(page.remainingNew);
  EXPECT_FALSE(page.remainingReview);
  EXPECT_EQ(page.excludedByDailyLimits, 0);
  EXPECT_EQ(backend->studyQueueRemainingCount(),
            int(page.cards.size()) + (page.nextCursor ? 1 : 0));
}

TEST_F(RealFacade, AMakeupDayIsPlannedStudiedAndListed) {
  const LearningItemDto apple = collect(QStringLiteral("apple"), QStringLiteral("苹果"));
  const int64_t yesterday = dayStart() - kDayMs;
  EXPECT_FALSE(testing::waitFor(backend->loadReviewDayPlan(now(), yesterday)));

  SaveReviewDayPlanRequestDto plan;
  plan.dayStartMs = yesterday;
  plan.expiresAtMs = yesterday + 192 * 3'600'000;  // a make-up window of eight days
  plan.nowMs = now();
  plan.stateJson = QStringLiteral("{}");
  plan.learningItemIds = {apple.id};
  plan.totalCount = 3;
  const ReviewDayPlanDto saved = testing::waitFor(backend->saveReviewDayPlan(plan));
  EXPECT_EQ(saved.dayStartMs, yesterday);
  EXPECT_FALSE(saved.isComplete);
  const auto loaded = testing::waitFor(backend->loadReviewDayPlan(now(), yesterday));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->revision, saved.revision);
  EXPECT_TRUE(testing::waitFor(backend->loadReservedReviewItemIds(now())).contains(apple.id));

  const auto plans =
      testing::waitFor(backend->listReviewDayPlans(now(), yesterday - 3 * kDayMs, dayStart()));
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].dayStartMs, yesterday);

  const DueReviewPageDto makeup =
      testing::waitFor(backend->loadMakeupStudyQueue({now(), yesterday, 100}));
  ASSERT_FALSE(makeup.cards.empty());
  EXPECT_EQ(makeup.cards.front().learningItemId, apple.id);
  const int remaining = backend->studyQueueRemainingCount();
  const ReviewOutcomeDto outcome = testing::waitFor(
      backend->submitMakeupReview(answer(makeup.cards.front(), ReviewRating::good), yesterday));
  EXPECT_GT(outcome.cardRevision, makeup.cards.front().revision);
  EXPECT_EQ(backend->studyQueueRemainingCount(), remaining) << "a make-up answer leaves it";

  const auto tooOld = failureOf<KorvaleBackendException>(
      backend->loadMakeupStudyQueue({now(), dayStart() - 9 * kDayMs, 100}));
  EXPECT_FALSE(tooOld.message().isEmpty());
}

TEST_F(RealFacade, ReviewPreferencesSaveOnceAndRefuseAStaleRevision) {
  const ReviewPreferencesDto current = testing::waitFor(backend->loadReviewPreferences());
  SaveReviewPreferencesRequestDto save{newRequestId(),
                                       current.revision,
                                       current.dailyNewLimit + 5,
                                       current.dailyReviewLimit,
                                       0.85,
                                       current.maxIntervalDays,
                                       ReviewQueueOrder::newFirst,
                                       !current.burySiblings,
                                       current.leechThreshold,
                                       now()};
  const ReviewPreferencesDto saved = testing::waitFor(backend->saveReviewPreferences(save));
  EXPECT_EQ(saved.dailyNewLimit, current.dailyNewLimit + 5);
  EXPECT_EQ(saved.queueOrder, ReviewQueueOrder::newFirst);
  EXPECT_DOUBLE_EQ(saved.desiredRetention, 0.85);
  const ReviewPreferencesDto replayed = testing::waitFor(backend->saveReviewPreferences(save));
  EXPECT_EQ(replayed.revision, saved.revision);

  save.clientRequestId = newRequestId();
  const auto stale = failureOf<KorvaleBackendException>(backend->saveReviewPreferences(save));
  EXPECT_EQ(stale.reason(), QStringLiteral("REVISION_CONFLICT"));
  EXPECT_EQ(testing::waitFor(backend->loadReviewPreferences()).revision, saved.revision);
}

TEST_F(RealFacade, UserPreferencesAreSavedListedAndPaged) {
  const UserPreferenceDto saved = testing::waitFor(
      backend->saveUserPreference({newRequestId(), QStringLiteral("korvale.wordbook.settings"),
                                   QStringLiteral(R"({"daily":20})"), now()}));
  EXPECT_EQ(saved.valueJson, QStringLiteral(R"({"daily":20})"));
  testing::waitFor(backend->saveUserPreference(
      {newRequestId(), QStringLiteral("korvale.word.notes"), QStringLiteral(R"("x")"), now()}));

  const auto all = testing::waitFor(backend->listUserPreferences());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].key, QStringLiteral("korvale.word.notes")) << "by key";

  UserPreferenceQueryDto query;
  query.keyPrefix = QStringLiteral("korvale.wordbook.");
  query.pageSize = 1;
  const UserPreferencePageDto page = testing::waitFor(backend->listUserPreferencesPage(query));
  EXPECT_EQ(page.totalCount, 1);
  ASSERT_EQ(page.preferences.size(), 1u);
  EXPECT_EQ(page.preferences[0].key, QStringLiteral("korvale.wordbook.settings"));

  query.pageSize = 101;
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->listUserPreferencesPage(query)).message(),
            QStringLiteral("每页数量必须在 1 到 100 之间"));
  const auto notJson = failureOf<KorvaleBackendException>(backend->saveUserPreference(
      {newRequestId(), QStringLiteral("korvale.word.notes"), QStringLiteral("{oops"), now()}));
  EXPECT_EQ(notJson.message(), QStringLiteral("用户设置值必须是 JSON"));
}

TEST_F(RealFacade, AWordbookFacadeWorksInItsOwnScopeAndClosesApart) {
  EXPECT_EQ(testing::waitFor(backend->openWordbook({})).get(), backend.get());

  collect(QStringLiteral("outside"), QStringLiteral("外面"));
  auto opened = testing::waitFor(backend->openWordbook(QStringLiteral("cet-4")));
  auto* wordbook = dynamic_cast<NativeKorvaleBackend*>(opened.get());
  ASSERT_NE(wordbook, nullptr);
  EXPECT_NE(wordbook, backend.get());

  testing::waitFor(
      wordbook->ensureWordbookWords({QStringLiteral("abandon"), QStringLiteral("ability")}));
  const auto found = testing::waitFor(wordbook->findWordbookItem(QStringLiteral("abandon")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->surface, QStringLiteral("abandon"));
  EXPECT_FALSE(testing::waitFor(wordbook->findWordbookItem(QStringLiteral("outside"))));

  const WordbookEntryPageDto entries =
      testing::waitFor(wordbook->listWordbookEntries({}, std::nullopt));
  QStringList surfaces;
  for (const auto& entry : entries.entries) surfaces << entry.surface;
  EXPECT_EQ(surfaces, (QStringList{QStringLiteral("abandon"), QStringLiteral("ability")}));
  EXPECT_FALSE(entries.nextCursor);

  const CollectedWordTextPageDto texts =
      testing::waitFor(wordbook->listCollectedWordTexts(std::nullopt));
  EXPECT_FALSE(texts.texts.contains(QStringLiteral("outside")));
  EXPECT_EQ(testing::waitFor(wordbook->loadLearningItemStateCounts()).learning, 2);

  testing::waitFor(opened->close());
  EXPECT_EQ(failureOf<KorvaleBackendException>(wordbook->loadLearningItemStateCounts()).code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  // The main facade is still open, in its own scope.
  EXPECT_TRUE(testing::waitFor(backend->listCollectedWordTexts(std::nullopt))
                  .texts.contains(QStringLiteral("outside")));

  const auto invalid =
      failureOf<KorvaleBackendException>(backend->openWordbook(QStringLiteral("cet_4")));
  EXPECT_EQ(invalid.message(), QStringLiteral("单词本标识无效"));
}

TEST_F(RealFacade, ImportsGoInOneBatchAndKnownWordsCanBeSampled) {
  std::vector<LearningItemImportRecordDto> records;
  for (const char* word : {"river", "mountain", "forest"}) {
    LearningItemImportRecordDto record;
    record.clientRequestId = newRequestId();
    record.surface = QString::fromLatin1(word);
    record.targetState = LearningItemState::known;
    record.userMeaning = QStringLiteral("词");
    records.push_back(record);
  }
  const LearningItemImportBatchReportDto report =
      testing::waitFor(backend->importLearningItemsForImport(records));
  EXPECT_EQ(report.importedCount, 3);
  EXPECT_EQ(testing::waitFor(backend->loadLearningItemStateCounts()).known, 3);
  const QStringList sample =
      testing::waitFor(backend->sampleKnownWords(2, {QStringLiteral("river")}, 42));
  EXPECT_EQ(sample.size(), 2);
  EXPECT_FALSE(sample.contains(QStringLiteral("river")));
}

}  // namespace
}  // namespace korvale::app
