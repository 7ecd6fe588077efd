// The facade's review operations: study, make-up and due queues as the review screens' cards,
// answers with the facade's time check, interval previews, make-up day plans, preferences and the
// statistics.
#include <algorithm>
#include <limits>

#include "core/learning_item_mapping.hpp"
#include "core/native_korvale_backend.hpp"
#include "core/review_card_text.hpp"

namespace korvale::app {

using namespace core;

namespace {

// Every page the facade asks for holds up to this many cards.
constexpr uint32_t kQueueLimit = 100;
constexpr int64_t kLongestAnswerMs = 86'400'000;

// Where a card's media lies: the latest occurrence with a source and a cue or sound times.
struct ReviewMediaAnchor {
  const bridge::OccurrenceDto* occurrence = nullptr;
  QString sourceId;
  std::optional<core::SubtitleCueReferenceDto> cue;
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
};

std::optional<ReviewMediaAnchor> reviewMediaAnchor(const bridge::LearningItemDto& item) {
  constexpr auto kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (auto it = item.occurrences.rbegin(); it != item.occurrences.rend(); ++it) {
    const std::optional<QString> sourceId = optionalText(it->sourceId);
    if (!sourceId) continue;
    ReviewMediaAnchor anchor{&*it, *sourceId, core::parseSubtitleCueId(fromStd(it->cueId)),
                             std::nullopt, std::nullopt};
    if (it->startMs && it->endMs && *it->startMs <= kLargest && *it->endMs <= kLargest &&
        *it->startMs < *it->endMs) {
      anchor.startMs = static_cast<int64_t>(*it->startMs);
      anchor.endMs = static_cast<int64_t>(*it->endMs);
    }
    if (anchor.cue || anchor.startMs) return anchor;
  }
  return std::nullopt;
}

ReviewStage stageOf(const bridge::ReviewQueueItemDto& queued) {
  const bridge::ReviewCardDto& card = queued.card;
  const bool answered = card.lastReviewedAtMs.has_value();
  if (!answered) return queued.isNew.value_or(true) ? ReviewStage::newCard : ReviewStage::due;
  if (card.stability && *card.stability < 1.0) return ReviewStage::learning;
  return ReviewStage::due;
}

ReviewCardDto mapReviewCard(const bridge::ReviewQueueItemDto& queued,
                            const QHash<QString, QString>& sourceTitles) {
  const bridge::LearningItemDto& item = queued.item;
  const bridge::ReviewCardDto& card = queued.card;
  const std::optional<ReviewMediaAnchor> anchor = reviewMediaAnchor(item);

  ReviewCardDto mapped;
  if (anchor) {
    mapped.context = fromStd(anchor->occurrence->sentence);
  } else if (!item.occurrences.empty()) {
    mapped.context = fromStd(item.occurrences.front().sentence);
  }
  mapped.id = fromStd(card.id);
  mapped.revision = static_cast<int64_t>(card.revision);
  mapped.stability = card.stability;
  mapped.difficulty = card.difficulty;
  mapped.lastReviewedAtMs = card.lastReviewedAtMs;
  mapped.itemKind = byIndex<LearningItemKind>(item.kind);
  mapped.importance = item.importance;
  mapped.learningItemId = fromStd(item.id);
  mapped.reviewKind = byIndex<ReviewKind>(card.kind);
  mapped.occurrenceCount = static_cast<int64_t>(item.occurrences.size());
  mapped.stage = stageOf(queued);

  const QString surface = fromStd(item.surface);
  const std::optional<QString> meaning = optionalText(item.userMeaning);
  mapped.prompt = reviewPrompt(mapped.reviewKind, surface, meaning, mapped.context);
  mapped.answer = reviewAnswer(mapped.reviewKind, surface, meaning);
  mapped.intervals.fill(QStringLiteral("FSRS 动态计算"));
  for (const auto& example : item.studyExamples) {
    mapped.studyExamples.push_back(mapStudyExample(example));
  }
  for (const auto& neighbor : item.choiceNeighbors) {
    mapped.choiceNeighbors.push_back(mapChoiceNeighbor(neighbor));
  }
  if (anchor) {
    mapped.sourceId = anchor->sourceId;
    if (anchor->cue) {
      mapped.subtitleTrackId = anchor->cue->trackId;
      mapped.cueOrdinal = anchor->cue->cueOrdinal;
    }
    mapped.startMs = anchor->startMs;
    mapped.endMs = anchor->endMs;
    if (const auto title = sourceTitles.constFind(anchor->sourceId); title != sourceTitles.cend()) {
      mapped.sourceTitle = *title;
    }
  }
  return mapped;
}

bridge::StudyQueueRequestDto bridgeStudyQueueRequest(const StudyQueueRequestDto& request) {
  return {request.nowMs, request.dayStartMs, kQueueLimit};
}

ReviewDayPlanDto mapDayPlan(const bridge::ReviewDayPlanDto& plan) {
  return {plan.dayStartMs,
          plan.expiresAtMs,
          fromStd(plan.stateJson),
          plan.completedCount,
          plan.totalCount,
          plan.isComplete,
          static_cast<int64_t>(plan.revision)};
}

ReviewPreferencesDto mapPreferences(const bridge::ReviewPreferencesDto& p) {
  return {p.dailyNewLimit,
          p.dailyReviewLimit,
          p.desiredRetention,
          p.maxIntervalDays,
          byIndex<ReviewQueueOrder>(p.queueOrder),
          p.burySiblings,
          p.leechThreshold,
          static_cast<int64_t>(p.revision),
          p.updatedAtMs};
}

}  // namespace

// --- queues

QCoro::Task<DueReviewPageDto> NativeKorvaleBackend::loadStudyQueue(StudyQueueRequestDto request) {
  return _loadStudyQueue(std::move(request), false);
}

QCoro::Task<DueReviewPageDto> NativeKorvaleBackend::loadMakeupStudyQueue(
    StudyQueueRequestDto request) {
  return _loadStudyQueue(std::move(request), true);
}

QCoro::Task<DueReviewPageDto> NativeKorvaleBackend::_loadStudyQueue(StudyQueueRequestDto request,
                                                                    bool makeup) {
  _ensureOpen();
  const bridge::StudyQueueRequestDto bridged = bridgeStudyQueueRequest(request);
  bridge::StudyQueueDto queue;
  if (makeup) {
    queue = co_await _call<bridge::calls::GetMakeupStudyQueue>(bridged);
  } else {
    queue = co_await _call<bridge::calls::GetStudyQueue>(bridged);
  }
  DueReviewPageDto page = co_await _reviewPage(queue.items);
  const auto cards = static_cast<int64_t>(page.cards.size());
  if (cards < kQueueLimit) {
    page.remainingNew = std::min<int64_t>(queue.remainingNew, page.newCount);
    page.remainingReview = std::min<int64_t>(queue.remainingReview, cards - page.newCount);
  } else {
    page.remainingNew = queue.remainingNew;
    page.remainingReview = queue.remainingReview;
  }
  page.excludedByDailyLimits = static_cast<int64_t>(queue.excludedByDailyLimits);
  _studyQueueRemainingCount = static_cast<int>(cards);
  co_return page;
}

QCoro::Task<DueReviewPageDto> NativeKorvaleBackend::loadDueReviews(DueReviewRequestDto request) {
  _ensureOpen();
  const bridge::ReviewQueueRequestDto bridged{_nowMs(), kQueueLimit, toStd(request.cursor)};
  const bridge::ReviewQueueDto queue = co_await _call<bridge::calls::GetReviewQueue>(bridged);
  DueReviewPageDto page = co_await _reviewPage(queue.items);
  page.nextCursor = fromStd(queue.nextCursor);
  _studyQueueRemainingCount = static_cast<int>(page.cards.size()) + (page.nextCursor ? 1 : 0);
  co_return page;
}

// The cards of a queue with their stage and kind counts; the source titles are looked up once
// per source, one after another, and a look-up the backend refuses leaves that title out.
QCoro::Task<DueReviewPageDto> NativeKorvaleBackend::_reviewPage(
    const std::vector<bridge::ReviewQueueItemDto>& items) {
  QHash<QString, QString> sourceTitles;
  QSet<QString> lookedUp;
  for (const auto& queued : items) {
    const std::optional<ReviewMediaAnchor> anchor = reviewMediaAnchor(queued.item);
    if (!anchor || lookedUp.contains(anchor->sourceId)) continue;
    lookedUp.insert(anchor->sourceId);
    const std::string sourceId = toStd(anchor->sourceId);
    try {
      const bridge::SourceDto source =
          co_await _api.call<bridge::calls::GetSource>(_workspace, sourceId);
      sourceTitles.insert(anchor->sourceId, fromStd(source.title));
    } catch (const ApiErrorException&) {
    }
  }

  DueReviewPageDto page;
  page.cards.reserve(items.size());
  std::vector<std::pair<ReviewKind, int64_t>> kindCounts;
  for (const auto& queued : items) {
    ReviewCardDto card = mapReviewCard(queued, sourceTitles);
    switch (card.stage) {
      case ReviewStage::newCard:
        ++page.newCount;
        break;
      case ReviewStage::learning:
        ++page.learningCount;
        break;
      case ReviewStage::due:
        ++page.dueCount;
        break;
    }
    auto counted = std::find_if(kindCounts.begin(), kindCounts.end(),
                                [&](const auto& entry) { return entry.first == card.reviewKind; });
    if (counted == kindCounts.end()) {
      kindCounts.emplace_back(card.reviewKind, 1);
    } else {
      ++counted->second;
    }
    page.cards.push_back(std::move(card));
  }
  for (const auto& [kind, count] : kindCounts) {
    page.deckSummaries.push_back(
        {kind, count, static_cast<double>(count) / static_cast<double>(page.cards.size())});
  }
  co_return page;
}

// --- answers and previews

QCoro::Task<ReviewOutcomeDto> NativeKorvaleBackend::submitReview(SubmitReviewRequestDto request) {
  return _submitReview(std::move(request), std::nullopt);
}

QCoro::Task<ReviewOutcomeDto> NativeKorvaleBackend::submitMakeupReview(
    SubmitReviewRequestDto request, int64_t dayStartMs) {
  return _submitReview(std::move(request), dayStartMs);
}

QCoro::Task<ReviewOutcomeDto> NativeKorvaleBackend::_submitReview(
    SubmitReviewRequestDto request, std::optional<int64_t> dayStartMs) {
  _ensureOpen();
  if (request.reviewedAtMs < 0 || request.elapsedMs < 0 || request.elapsedMs > kLongestAnswerMs) {
    throw KorvaleBackendException(QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("复习时间参数无效"));
  }
  const bridge::SubmitReviewRequestDto bridged{toStd(request.clientRequestId),
                                               toStd(request.cardId),
                                               static_cast<uint64_t>(request.expectedRevision),
                                               byIndex<bridge::ReviewRatingDto>(request.rating),
                                               request.reviewedAtMs,
                                               static_cast<uint64_t>(request.elapsedMs)};
  bridge::ReviewOutcomeDto outcome;
  if (dayStartMs) {
    outcome = co_await _call<bridge::calls::SubmitMakeupReview>(bridged, *dayStartMs);
  } else {
    outcome = co_await _call<bridge::calls::SubmitReview>(bridged);
  }
  if (!dayStartMs && _studyQueueRemainingCount > 0) --_studyQueueRemainingCount;
  co_return ReviewOutcomeDto{intervalLabel(outcome.intervalDays), outcome.card.isEnabled,
                             outcome.nextDueAtMs, static_cast<int64_t>(outcome.card.revision)};
}

QCoro::Task<ReviewIntervalPreviewsDto> NativeKorvaleBackend::previewReviewIntervals(QString cardId,
                                                                                    int64_t nowMs) {
  _ensureOpen();
  const std::string bridgedCardId = toStd(cardId);
  const bridge::ReviewIntervalPreviewsDto previews =
      co_await _call<bridge::calls::PreviewReviewIntervals>(bridgedCardId, nowMs);
  const auto map = [](const bridge::ReviewIntervalPreviewDto& preview) {
    return ReviewIntervalPreviewDto{preview.intervalDays, preview.nextDueAtMs};
  };
  co_return ReviewIntervalPreviewsDto{map(previews.again), map(previews.hard), map(previews.good),
                                      map(previews.easy)};
}

// --- make-up day plans

QCoro::Task<std::optional<ReviewDayPlanDto>> NativeKorvaleBackend::loadReviewDayPlan(
    int64_t nowMs, int64_t dayStartMs) {
  _ensureOpen();
  const std::optional<bridge::ReviewDayPlanDto> plan =
      co_await _call<bridge::calls::GetReviewDayPlan>(dayStartMs, nowMs);
  if (!plan) co_return std::nullopt;
  co_return mapDayPlan(*plan);
}

QCoro::Task<ReviewDayPlanDto> NativeKorvaleBackend::saveReviewDayPlan(
    SaveReviewDayPlanRequestDto request) {
  _ensureOpen();
  bridge::SaveReviewDayPlanRequestDto bridged{request.dayStartMs,
                                              request.expiresAtMs,
                                              request.nowMs,
                                              toStd(request.stateJson),
                                              toStd(request.learningItemIds),
                                              static_cast<uint32_t>(request.completedCount),
                                              static_cast<uint32_t>(request.totalCount),
                                              request.isComplete,
                                              std::nullopt};
  if (request.expectedRevision) {
    bridged.expectedRevision = static_cast<uint64_t>(*request.expectedRevision);
  }
  const bridge::ReviewDayPlanDto saved = co_await _call<bridge::calls::SaveReviewDayPlan>(bridged);
  co_return mapDayPlan(saved);
}

QCoro::Task<std::vector<ReviewDayPlanSummaryDto>> NativeKorvaleBackend::listReviewDayPlans(
    int64_t nowMs, int64_t fromDayStartMs, int64_t toDayStartMs) {
  _ensureOpen();
  const auto plans =
      co_await _call<bridge::calls::ListReviewDayPlans>(fromDayStartMs, toDayStartMs, nowMs);
  std::vector<ReviewDayPlanSummaryDto> summaries;
  summaries.reserve(plans.size());
  for (const auto& plan : plans) {
    summaries.push_back({plan.dayStartMs, plan.expiresAtMs, plan.isComplete});
  }
  co_return summaries;
}

QCoro::Task<QSet<QString>> NativeKorvaleBackend::loadReservedReviewItemIds(int64_t nowMs) {
  _ensureOpen();
  const auto ids = co_await _call<bridge::calls::GetReservedReviewItemIds>(nowMs);
  QSet<QString> reserved;
  for (const std::string& id : ids) reserved.insert(fromStd(id));
  co_return reserved;
}

// --- preferences and statistics

QCoro::Task<ReviewPreferencesDto> NativeKorvaleBackend::loadReviewPreferences() {
  _ensureOpen();
  const bridge::ReviewPreferencesDto preferences =
      co_await _call<bridge::calls::GetReviewPreferences>();
  co_return mapPreferences(preferences);
}

QCoro::Task<ReviewPreferencesDto> NativeKorvaleBackend::saveReviewPreferences(
    SaveReviewPreferencesRequestDto request) {
  _ensureOpen();
  const bridge::SaveReviewPreferencesRequestDto bridged{
      toStd(request.clientRequestId),
      static_cast<uint64_t>(request.expectedRevision),
      static_cast<uint32_t>(request.dailyNewLimit),
      static_cast<uint32_t>(request.dailyReviewLimit),
      request.desiredRetention,
      static_cast<uint32_t>(request.maxIntervalDays),
      byIndex<bridge::ReviewQueueOrderDto>(request.queueOrder),
      request.burySiblings,
      static_cast<uint32_t>(request.leechThreshold),
      request.updatedAtMs};
  const bridge::ReviewPreferencesDto saved =
      co_await _call<bridge::calls::SaveReviewPreferences>(bridged);
  co_return mapPreferences(saved);
}

QCoro::Task<TodayReviewSummaryDto> NativeKorvaleBackend::loadTodayReviewSummary(
    TodayReviewSummaryRequestDto request) {
  _ensureOpen();
  const auto summary = co_await _call<bridge::calls::GetTodayReviewSummary>(request.dueBeforeMs);
  co_return TodayReviewSummaryDto{static_cast<int64_t>(summary.newCount),
                                  static_cast<int64_t>(summary.learningCount),
                                  static_cast<int64_t>(summary.dueCount)};
}

QCoro::Task<ReviewDashboardDto> NativeKorvaleBackend::loadReviewDashboard(
    ReviewDashboardRequestDto request) {
  _ensureOpen();
  const bridge::ReviewDashboardRequestDto bridged{request.nowMs, request.dayStartMs,
                                                  static_cast<uint32_t>(request.recentDays)};
  const bridge::ReviewDashboardDto d = co_await _call<bridge::calls::GetReviewDashboard>(bridged);
  const auto i = [](uint64_t value) { return static_cast<int64_t>(value); };
  ReviewDashboardDto dashboard;
  dashboard.todayAnswerCount = i(d.todayReviewCount);
  dashboard.todayNewCount = i(d.todayNewItemCount);
  dashboard.todayReviewCount = i(d.todayReviewedCardCount);
  dashboard.todayElapsedMs = i(d.todayReviewTimeMs);
  for (const auto& word : d.wordResults) {
    dashboard.todayWords.push_back({fromStd(word.word), word.isNew, i(word.again), i(word.hard),
                                    i(word.good), i(word.easy),
                                    byIndex<ReviewRating>(word.rating)});
  }
  const auto& r = d.ratingDistribution;
  dashboard.ratingDistribution = {i(r.again), i(r.hard), i(r.good), i(r.easy)};
  const auto& s = d.stateCounts;
  dashboard.stateCounts = {i(s.learning), i(s.known), i(s.unlearned), i(s.suspended),
                           i(s.archived)};
  for (const auto& day : d.activityDays) {
    dashboard.activityDays.push_back({day.dayStartMs, i(day.reviewCount), i(day.reviewTimeMs)});
  }
  for (const auto& day : d.dueForecast) {
    dashboard.dueForecast.push_back({day.dayStartMs, i(day.dueCount)});
  }
  co_return dashboard;
}

}  // namespace korvale::app
