// The facade's learning-item operations and the learning snapshot: every non-archived item by its
// kind and the backend's normalised text, so that collecting a text already stored can reuse the
// meaning given before when it chooses the card kinds. Also the wordbook scope (openWordbook and
// the scoped facade's calls) and the synced user preferences.
#include <algorithm>
#include <set>

#include "core/learning_item_mapping.hpp"
#include "core/native_korvale_backend.hpp"
#include "core/review_card_text.hpp"
#include "shared/background_work_budget.hpp"

namespace korvale::app {

using namespace core;

namespace {

constexpr uint32_t kSnapshotPageSize = 100;
constexpr int kSnapshotMostPages = 1000;
constexpr uint32_t kCollectedWordTextPageSize = 100;
constexpr uint32_t kWordbookEntryPageSize = 40;
constexpr char kLanguageTag[] = "en";

// The key of a kind and a normalised text in the learning snapshot.
QString snapshotKey(LearningItemKind kind, const QString& normalizedText) {
  return valueName(kind) + QLatin1Char(':') + normalizedText;
}

QString learningItemKey(const bridge::LearningItemDto& item) {
  return snapshotKey(byIndex<LearningItemKind>(item.kind), fromStd(item.normalizedSurface));
}

// Looked up with the backend's own normalisation, so that a text stored as "Apple " is found
// again as "apple" (and as "ｆｉｎｅ" when the backend keeps "fine").
QString collectionKey(LearningItemKind kind, const QString& text) {
  return snapshotKey(kind, normalizedLearningText(text));
}

bridge::CollectTargetDto collectTarget(LearningItemKind kind, const QString& text) {
  switch (kind) {
    case LearningItemKind::phrase:
      return bridge::CollectTargetPhrase{toStd(text), kLanguageTag};
    case LearningItemKind::sentence:
      return bridge::CollectTargetSentence{toStd(text), kLanguageTag};
    case LearningItemKind::word:
      break;
  }
  return bridge::CollectTargetWord{toStd(text), kLanguageTag};
}

std::vector<bridge::ReviewKindDto> bridgeKinds(const std::vector<ReviewKind>& kinds) {
  std::vector<bridge::ReviewKindDto> bridged;
  bridged.reserve(kinds.size());
  for (const ReviewKind kind : kinds) bridged.push_back(byIndex<bridge::ReviewKindDto>(kind));
  return bridged;
}

// The card kinds an update may leave enabled; the others stay as the backend has them.
bool mayStayEnabled(ReviewKind kind) {
  switch (kind) {
    case ReviewKind::meaningRecall:
    case ReviewKind::reverseProduction:
    case ReviewKind::contextCloze:
    case ReviewKind::spelling:
    case ReviewKind::audioRecognition:
      return true;
    default:
      return false;
  }
}

KorvaleBackendException pageSizeError() {
  return KorvaleBackendException(QStringLiteral("INVALID_ARGUMENT"),
                                 QStringLiteral("每页数量必须在 1 到 100 之间"));
}

UserPreferenceDto mapUserPreference(const bridge::UserPreferenceDto& preference) {
  return {fromStd(preference.key), fromStd(preference.valueJson),
          static_cast<int64_t>(preference.revision), preference.updatedAtMs};
}

}  // namespace

core::LearningItemDto NativeKorvaleBackend::_mapLearningItem(const bridge::LearningItemDto& item) {
  return mapLearningItem(item);
}

const bridge::LearningItemDto* NativeKorvaleBackend::learningSnapshotEntry(
    LearningItemKind kind, const QString& text) const {
  const auto found = _learningItemSnapshot.constFind(collectionKey(kind, text));
  return found == _learningItemSnapshot.cend() ? nullptr : &*found;
}

void NativeKorvaleBackend::_rememberLearningItem(const bridge::LearningItemDto& item) {
  _learningItemSnapshot.insert(learningItemKey(item), item);
}

void NativeKorvaleBackend::_forgetLearningItem(const std::string& itemId) {
  _learningItemSnapshot.removeIf([&](const auto& entry) { return entry.value().id == itemId; });
}

// --- the snapshot

QCoro::Task<> NativeKorvaleBackend::_ensureLearningSnapshot() {
  while (!_learningSnapshotLoaded) {
    if (_learningSnapshotLoad) {
      Future<> underWay = *_learningSnapshotLoad;
      co_await underWay;
      continue;
    }
    Completer<> done;
    const Future<> load = done.future();
    _learningSnapshotLoad = load;
    std::exception_ptr failure;
    try {
      co_await _loadLearningSnapshot(_learningSnapshotGeneration);
    } catch (...) {
      failure = std::current_exception();
    }
    if (_learningSnapshotLoad && *_learningSnapshotLoad == load) _learningSnapshotLoad.reset();
    if (failure) {
      done.fail(failure);
      std::rethrow_exception(failure);
    }
    done.complete();
  }
}

QCoro::Task<> NativeKorvaleBackend::_loadLearningSnapshot(int generation) {
  QHash<QString, bridge::LearningItemDto> items;
  std::set<std::string> seenCursors;
  std::optional<std::string> cursor;
  bool more = true;
  for (int page = 0; more && page < kSnapshotMostPages; ++page) {
    const bridge::LearningItemQueryDto query{std::nullopt, std::nullopt, false, kSnapshotPageSize,
                                             cursor};
    const bridge::LearningItemPageDto loaded =
        co_await _call<bridge::calls::ListLearningItems>(query);
    for (const bridge::LearningItemDto& item : loaded.items) {
      if (item.state != bridge::LearningItemStateDto::archived) {
        items.insert(learningItemKey(item), item);
      }
    }
    more = loaded.nextCursor && !loaded.items.empty() && !seenCursors.count(*loaded.nextCursor);
    if (more) {
      seenCursors.insert(*loaded.nextCursor);
      cursor = loaded.nextCursor;
    }
  }
  if (generation != _learningSnapshotGeneration || _closed) co_return;
  _learningItemSnapshot = std::move(items);
  _learningSnapshotLoaded = true;
}

// --- collect, update, archive, list

QCoro::Task<LearningItemDto> NativeKorvaleBackend::collectLearningItem(
    CollectLearningItemRequestDto request) {
  return _collectLearningItem(std::move(request), true);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::collectLearningItemForImport(
    CollectLearningItemRequestDto request) {
  return _collectLearningItem(std::move(request), false);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::_collectLearningItem(
    CollectLearningItemRequestDto request, bool useSnapshot) {
  _ensureOpen();
  if (useSnapshot) co_await _ensureLearningSnapshot();
  const bridge::LearningItemDto* existing = learningSnapshotEntry(request.kind, request.surface);
  const std::optional<QString> ownMeaning = optionalText(request.userMeaning);
  std::optional<QString> meaning = ownMeaning;
  if (!meaning && existing) meaning = optionalText(existing->userMeaning);
  std::optional<QString> contextSentence;
  if (request.context) contextSentence = request.context->sentence;
  const std::vector<ReviewKind> reviewKinds =
      availableReviewKindsForLearningItem(request.kind, contextSentence, meaning, request.surface);

  bridge::CollectLearningItemRequestDto bridged;
  bridged.clientRequestId = toStd(request.clientRequestId);
  bridged.target = collectTarget(request.kind, request.surface);
  if (request.dictionaryEntryId) {
    const auto entry = _dictionaryEntryRefCache.constFind(*request.dictionaryEntryId);
    if (entry != _dictionaryEntryRefCache.cend()) bridged.selectedDictionaryEntry = *entry;
  }
  if (request.context) {
    bridge::OccurrenceInputDto occurrence;
    occurrence.sentence = toStd(request.context->sentence);
    occurrence.startMs = static_cast<uint64_t>(request.context->startMs);
    occurrence.endMs = static_cast<uint64_t>(request.context->endMs);
    bridged.occurrence = std::move(occurrence);
  }
  for (const auto& example : request.studyExamples) {
    bridged.preparedStudyExamples.push_back(bridgePreparedStudyExample(example));
  }
  bridged.userMeaning = toStd(ownMeaning);
  bridged.tags = toStd(request.tags);
  bridged.importance = static_cast<uint32_t>(request.importance);
  bridged.reviewKinds = bridgeKinds(reviewKinds);
  bridged.occurredAtMs = _nowMs();

  const bridge::LearningItemDto item = co_await _call<bridge::calls::CollectLearningItem>(bridged);
  _rememberLearningItem(item);
  if (useSnapshot) _learningSnapshotLoaded = true;
  // Collecting a word is the user at work: background work waits its quiet period again.
  if (request.kind == LearningItemKind::word) backgroundWorkBudget().recordInteraction();
  co_return mapLearningItem(item);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::updateLearningItem(
    UpdateLearningItemRequestDto request) {
  return _updateLearningItem(std::move(request), true);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::updateLearningItemForImport(
    UpdateLearningItemRequestDto request) {
  return _updateLearningItem(std::move(request), false);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::_updateLearningItem(
    UpdateLearningItemRequestDto request, bool useSnapshot) {
  _ensureOpen();
  if (useSnapshot) co_await _ensureLearningSnapshot();
  std::vector<ReviewKind> enabled;
  std::copy_if(request.reviewKinds.begin(), request.reviewKinds.end(), std::back_inserter(enabled),
               mayStayEnabled);
  const bridge::UpdateLearningItemRequestDto bridged{
      toStd(request.clientRequestId),
      toStd(request.itemId),
      static_cast<uint64_t>(request.expectedRevision),
      toStd(optionalText(request.userMeaning)),
      toStd(optionalText(request.userNote)),
      toStd(request.tags),
      byIndex<bridge::LearningItemStateDto>(request.state),
      bridgeKinds(enabled),
      request.updatedAtMs};
  const bridge::LearningItemDto item = co_await _call<bridge::calls::UpdateLearningItem>(bridged);
  _forgetLearningItem(bridged.itemId);
  if (item.state != bridge::LearningItemStateDto::archived) _rememberLearningItem(item);
  if (useSnapshot) _learningSnapshotLoaded = true;
  co_return mapLearningItem(item);
}

QCoro::Task<LearningItemDto> NativeKorvaleBackend::archiveLearningItem(
    ArchiveLearningItemRequestDto request) {
  _ensureOpen();
  const bridge::ArchiveLearningItemRequestDto bridged{
      toStd(request.clientRequestId), toStd(request.itemId),
      static_cast<uint64_t>(request.expectedRevision), request.archivedAtMs};
  const bridge::LearningItemDto item = co_await _call<bridge::calls::ArchiveLearningItem>(bridged);
  // A snapshot load under way may still hold the item: it must not install its result.
  ++_learningSnapshotGeneration;
  _forgetLearningItem(bridged.itemId);
  co_return mapLearningItem(item);
}

QCoro::Task<LearningItemPageDto> NativeKorvaleBackend::listLearningItems(
    LearningItemQueryDto query) {
  _ensureOpen();
  if (query.pageSize < 1 || query.pageSize > 100) throw pageSizeError();
  std::optional<std::string> cursor = toStd(query.cursor);
  std::set<std::string> seenCursors;
  std::optional<bridge::LearningItemStateDto> state;
  if (query.state) state = byIndex<bridge::LearningItemStateDto>(*query.state);
  while (true) {
    const bridge::LearningItemQueryDto bridged{toStd(query.searchQuery), state,
                                               query.includeArchived,
                                               static_cast<uint32_t>(query.pageSize), cursor};
    const bridge::LearningItemPageDto page =
        co_await _call<bridge::calls::ListLearningItems>(bridged);
    LearningItemPageDto kept;
    for (const bridge::LearningItemDto& item : page.items) {
      const bool archived = item.state == bridge::LearningItemStateDto::archived;
      if (!archived) _rememberLearningItem(item);
      if (archived && !query.includeArchived) continue;
      if (query.kind && byIndex<LearningItemKind>(item.kind) != *query.kind) continue;
      kept.items.push_back(mapLearningItem(item));
    }
    if (!kept.items.empty() || !page.nextCursor) {
      kept.nextCursor = fromStd(page.nextCursor);
      co_return kept;
    }
    // Filtered empty while more pages exist: move on by itself, refusing a cursor seen before.
    if (seenCursors.count(*page.nextCursor)) {
      throw KorvaleBackendException(QStringLiteral("INVALID_CURSOR"),
                                    QStringLiteral("生词本分页游标无效"));
    }
    seenCursors.insert(*page.nextCursor);
    cursor = page.nextCursor;
  }
}

// --- imports and derived views

QCoro::Task<LearningItemImportBatchReportDto> NativeKorvaleBackend::importLearningItemsForImport(
    std::vector<LearningItemImportRecordDto> records) {
  _ensureOpen();
  std::vector<bridge::ImportLearningItemRequestDto> requests;
  requests.reserve(records.size());
  for (const LearningItemImportRecordDto& record : records) {
    const std::optional<QString> meaning = optionalText(record.userMeaning);
    const int64_t time = record.updatedAtMs < 0 ? _nowMs() : record.updatedAtMs;
    bridge::ImportLearningItemRequestDto imported;
    bridge::CollectLearningItemRequestDto& collect = imported.request;
    collect.clientRequestId = toStd(record.clientRequestId);
    collect.target = collectTarget(record.kind, record.surface);
    collect.userMeaning = toStd(meaning);
    collect.tags = toStd(record.tags);
    collect.importance = static_cast<uint32_t>(record.importance);
    collect.reviewKinds = bridgeKinds(
        availableReviewKindsForLearningItem(record.kind, std::nullopt, meaning, record.surface));
    collect.occurredAtMs = time;
    imported.targetState = byIndex<bridge::LearningItemStateDto>(record.targetState);
    imported.updatedAtMs = time;
    imported.hasLearningProgress = record.hasLearningProgress;
    requests.push_back(std::move(imported));
  }
  const bridge::LearningItemImportBatchReportDto report =
      co_await _call<bridge::calls::ImportLearningItemsBatch>(requests);
  invalidateAfterSync();
  co_return LearningItemImportBatchReportDto{report.importedCount, report.skippedCount,
                                             report.failedCount};
}

QCoro::Task<CollectedWordTextPageDto> NativeKorvaleBackend::listCollectedWordTexts(
    std::optional<QString> cursor) {
  _ensureOpen();
  const std::optional<std::string> bridgedCursor = toStd(cursor);
  const auto page = co_await _call<bridge::calls::ListCollectedWordTexts>(
      kCollectedWordTextPageSize, bridgedCursor);
  co_return CollectedWordTextPageDto{fromStd(page.texts), fromStd(page.nextCursor)};
}

QCoro::Task<LearningItemStateCountsDto> NativeKorvaleBackend::loadLearningItemStateCounts() {
  _ensureOpen();
  const auto counts = co_await _call<bridge::calls::GetLearningItemStateCounts>();
  const auto i = [](uint64_t value) { return static_cast<int64_t>(value); };
  co_return LearningItemStateCountsDto{i(counts.learning), i(counts.known), i(counts.unlearned),
                                       i(counts.suspended), i(counts.archived)};
}

QCoro::Task<QStringList> NativeKorvaleBackend::sampleKnownWords(int64_t count,
                                                                QStringList excludedWords,
                                                                int64_t seed) {
  _ensureOpen();
  const std::vector<std::string> excluded = toStd(excludedWords);
  const auto words = co_await _call<bridge::calls::SampleKnownWords>(
      static_cast<uint32_t>(count), static_cast<uint64_t>(seed), excluded);
  co_return fromStd(words);
}

// --- wordbooks

QCoro::Task<std::shared_ptr<KorvaleBackend>> NativeKorvaleBackend::openWordbook(
    QString wordbookId) {
  if (wordbookId.isEmpty()) co_return shared_from_this();
  std::shared_ptr<NativeKorvaleBackend> scoped =
      co_await open(_api, _applicationSupportFolder, std::move(wordbookId), _clock);
  co_return scoped;
}

QCoro::Task<std::optional<LearningItemDto>> NativeKorvaleBackend::findWordbookItem(QString text) {
  _ensureOpen();
  const std::string bridgedText = toStd(text);
  const auto item = co_await _call<bridge::calls::FindWordbookItem>(bridgedText);
  if (!item) co_return std::nullopt;
  co_return mapLearningItem(*item);
}

QCoro::Task<WordbookEntryPageDto> NativeKorvaleBackend::listWordbookEntries(
    QString query, std::optional<QString> cursor) {
  _ensureOpen();
  const std::string bridgedQuery = toStd(query);
  const std::optional<std::string> bridgedCursor = toStd(cursor);
  const auto page = co_await _call<bridge::calls::ListWordbookEntries>(
      bridgedQuery, kWordbookEntryPageSize, bridgedCursor);
  WordbookEntryPageDto entries;
  for (const auto& entry : page.entries) {
    entries.entries.push_back({fromStd(entry.id), fromStd(entry.surface)});
  }
  entries.nextCursor = fromStd(page.nextCursor);
  co_return entries;
}

QCoro::Task<> NativeKorvaleBackend::ensureWordbookWords(QStringList words) {
  _ensureOpen();
  const std::vector<std::string> bridgedWords = toStd(words);
  const auto report = co_await _call<bridge::calls::EnsureWordbookWords>(bridgedWords, _nowMs());
  if (report.importedCount > 0) invalidateAfterSync();
}

// --- synced user preferences

QCoro::Task<std::vector<UserPreferenceDto>> NativeKorvaleBackend::listUserPreferences() {
  _ensureOpen();
  const auto preferences = co_await _call<bridge::calls::ListUserPreferences>();
  std::vector<UserPreferenceDto> mapped;
  mapped.reserve(preferences.size());
  for (const auto& preference : preferences) mapped.push_back(mapUserPreference(preference));
  co_return mapped;
}

QCoro::Task<UserPreferencePageDto> NativeKorvaleBackend::listUserPreferencesPage(
    UserPreferenceQueryDto query) {
  _ensureOpen();
  if (query.pageSize < 1 || query.pageSize > 100) throw pageSizeError();
  const bridge::UserPreferenceQueryDto bridged{
      toStd(query.keyPrefix), toStd(query.valueJsonContains), static_cast<uint32_t>(query.pageSize),
      toStd(query.cursor)};
  const auto page = co_await _call<bridge::calls::ListUserPreferencesPage>(bridged);
  UserPreferencePageDto mapped;
  for (const auto& preference : page.preferences) {
    mapped.preferences.push_back(mapUserPreference(preference));
  }
  mapped.totalCount = static_cast<int64_t>(page.totalCount);
  mapped.nextCursor = fromStd(page.nextCursor);
  co_return mapped;
}

QCoro::Task<UserPreferenceDto> NativeKorvaleBackend::saveUserPreference(
    SaveUserPreferenceRequestDto request) {
  _ensureOpen();
  const bridge::SaveUserPreferenceRequestDto bridged{toStd(request.clientRequestId),
                                                     toStd(request.key), toStd(request.valueJson),
                                                     request.updatedAtMs};
  const bridge::UserPreferenceDto saved =
      co_await _call<bridge::calls::SaveUserPreference>(bridged);
  co_return mapUserPreference(saved);
}

}  // namespace korvale::app
