// The facade's dictionary look-ups, catalogue, groups and search index operations.
//
// Each call is made in a statement of its own and then awaited: GCC 12 destroys the temporaries
// of a full expression that holds a co_await twice (the arguments of an awaited call included).
#include <QDate>
#include <algorithm>

#include "core/dictionary_previews.hpp"
#include "core/native_korvale_backend.hpp"
#include "core/review_card_text.hpp"
#include "shared/coroutines.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

namespace calls = bridge::calls;
using namespace core;

constexpr qsizetype kCollectionHeadwordBytes = 4096;
// Examples asked for when a collected word's video examples are prepared ahead of its cards.
constexpr uint32_t kPreparedVideoExamples = 8;

QString text(const std::string& value) {
  return QString::fromStdString(value);
}
std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QString::fromStdString(*value);
}
std::optional<std::string> wireText(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  return value->toStdString();
}
std::vector<std::string> wireTexts(const QStringList& values) {
  std::vector<std::string> result;
  result.reserve(values.size());
  for (const QString& value : values) result.push_back(value.toStdString());
  return result;
}
QStringList texts(const std::vector<std::string>& values) {
  QStringList result;
  result.reserve(qsizetype(values.size()));
  for (const std::string& value : values) result.append(QString::fromStdString(value));
  return result;
}

// A dictionary's title trimmed, or "本地词典 · " and the first 8 characters of its id.
QString displayTitle(const std::optional<std::string>& title, const std::string& dictionaryId) {
  if (auto trimmed = core::optionalText(title)) return *trimmed;
  return QStringLiteral("本地词典 · ") + text(dictionaryId).left(8);
}

DictionaryInfoDto mapDictionary(const bridge::DictionaryInfoDto& info) {
  return DictionaryInfoDto{text(info.id),
                           displayTitle(info.title, info.id),
                           text(info.fileName),
                           core::optionalText(info.description),
                           int64_t(info.entryCount),
                           info.isEnabled};
}

DictionaryGroupDto mapGroup(const bridge::DictionaryGroupDto& group) {
  return DictionaryGroupDto{text(group.id), text(group.name), texts(group.dictionaryIds),
                            core::optionalText(group.overviewDictionaryId)};
}

DictionarySearchIndexStateDto mapIndexState(const bridge::DictionarySearchIndexStateDto& state) {
  const int status = std::min(int(state.status), int(DictionarySearchIndexStatus::failed));
  std::optional<int64_t> lastOrdinal;
  if (state.lastIndexedOrdinal) lastOrdinal = int64_t(*state.lastIndexedOrdinal);
  return DictionarySearchIndexStateDto{text(state.dictionaryId),
                                       DictionarySearchIndexStatus(status),
                                       int64_t(state.indexedEntryCount),
                                       int64_t(state.totalEntryCount),
                                       lastOrdinal,
                                       core::optionalText(state.errorMessage),
                                       int64_t(state.updatedAtMs)};
}

DictionaryResourceDiagnosticDto mapDiagnostic(const bridge::DictionaryResourceDiagnosticDto& d) {
  const int status =
      std::min(int(d.status), int(DictionaryResourceDiagnosticStatus::unreadableCompanion));
  return DictionaryResourceDiagnosticDto{
      text(d.dictionaryId),          DictionaryResourceDiagnosticStatus(status),
      int64_t(d.volumeCount),        int64_t(d.readableVolumeCount),
      int64_t(d.resourceEntryCount), texts(d.messages)};
}

DictionaryHeadwordSuggestionPageDto mapSuggestionPage(
    const bridge::DictionaryHeadwordSuggestionPageDto& page) {
  DictionaryHeadwordSuggestionPageDto mapped;
  mapped.suggestions.reserve(qsizetype(page.suggestions.size()));
  for (const auto& suggestion : page.suggestions) {
    mapped.suggestions.append({text(suggestion.headword), int64_t(suggestion.dictionaryCount),
                               int64_t(suggestion.entryCount), text(suggestion.summary)});
  }
  mapped.nextCursor = text(page.nextCursor);
  return mapped;
}

DictionaryFullTextSearchPageDto mapFullTextPage(
    const bridge::DictionaryFullTextSearchPageDto& page) {
  DictionaryFullTextSearchPageDto mapped;
  mapped.query = text(page.query);
  mapped.hits.reserve(qsizetype(page.hits.size()));
  for (const auto& hit : page.hits) {
    mapped.hits.append({text(hit.dictionaryId), int64_t(hit.ordinal),
                        displayTitle(hit.dictionaryTitle, hit.dictionaryId), text(hit.headword),
                        text(hit.snippet)});
  }
  mapped.nextCursor = text(page.nextCursor);
  return mapped;
}

// Marks the budget busy for as long as one foreground operation runs, also when it fails.
class ForegroundMark {
 public:
  explicit ForegroundMark(BackgroundWorkBudget& budget) : _budget(budget) {
    _budget.setForegroundBusy(_token.get(), true);
  }
  ~ForegroundMark() { _budget.setForegroundBusy(_token.get(), false); }
  ForegroundMark(const ForegroundMark&) = delete;
  ForegroundMark& operator=(const ForegroundMark&) = delete;

 private:
  BackgroundWorkBudget& _budget;
  std::unique_ptr<char> _token = std::make_unique<char>();
};

}  // namespace

// --- background work --------------------------------------------------------------------------

void NativeKorvaleBackend::useBackgroundWork(AppClock& clock, BackgroundWorkBudget& budget) {
  _backgroundClock = &clock;
  _backgroundBudget = &budget;
}

AppClock& NativeKorvaleBackend::_dictionaryClock() const {
  return _backgroundClock ? *_backgroundClock : systemClock();
}

BackgroundWorkBudget& NativeKorvaleBackend::_dictionaryBudget() const {
  return _backgroundBudget ? *_backgroundBudget : backgroundWorkBudget();
}

namespace {

// Whether the facade behind `weak` is gone or closed: an indexer's loops stop then.
std::function<bool()> ownerClosedOf(std::weak_ptr<NativeKorvaleBackend> weak) {
  return [weak] {
    auto self = weak.lock();
    return !self || self->isClosed();
  };
}

// Waits on `budget` until the program is idle, on behalf of the facade behind `weak`.
auto waitForIdleOf(std::weak_ptr<NativeKorvaleBackend> weak, BackgroundWorkBudget& budget) {
  return [weak, budget = &budget] {
    const void* owner = weak.lock().get();
    return budget->waitUntilIdle(owner, ownerClosedOf(weak));
  };
}

}  // namespace

DictionaryBackgroundIndexer& NativeKorvaleBackend::dictionaryBackgroundIndexer() {
  if (!_dictionaryBackgroundIndexer) {
    // The operations reach the facade through a weak reference: the indexer's loops may outlive it.
    const std::weak_ptr<NativeKorvaleBackend> weak = weak_from_this();
    DictionaryBackgroundIndexer::Operations operations;
    operations.listDictionaries = [weak]() -> QCoro::Task<QList<DictionaryInfoDto>> {
      auto self = weak.lock();
      if (!self) throw _workspaceClosedError();
      return self->listDictionaries();
    };
    operations.listSearchIndexStates =
        [weak]() -> QCoro::Task<QList<DictionarySearchIndexStateDto>> {
      auto self = weak.lock();
      if (!self) throw _workspaceClosedError();
      return self->listDictionarySearchIndexStates();
    };
    operations.buildChunk = [weak](QString id,
                                   int batch) -> QCoro::Task<DictionarySearchIndexStateDto> {
      auto self = weak.lock();
      if (!self) throw _workspaceClosedError();
      return self->buildDictionarySearchIndexChunk(std::move(id), batch);
    };
    BackgroundWorkBudget* budget = &_dictionaryBudget();
    operations.canBuild = [budget] { return budget->canRun(); };
    operations.waitForIdle = waitForIdleOf(weak, *budget);
    operations.ownerClosed = ownerClosedOf(weak);
    _dictionaryBackgroundIndexer =
        std::make_shared<DictionaryBackgroundIndexer>(std::move(operations), _dictionaryClock());
  }
  return *_dictionaryBackgroundIndexer;
}

VideoExampleBackgroundIndexer& NativeKorvaleBackend::videoExampleIndexer() {
  if (!_videoExampleIndexer) {
    const std::weak_ptr<NativeKorvaleBackend> weak = weak_from_this();
    VideoExampleBackgroundIndexer::Operations operations;
    operations.indexChunk = [weak](int batch) -> QCoro::Task<bool> {
      auto self = weak.lock();
      if (!self) throw _workspaceClosedError();
      return self->_indexVideoExampleChunk(batch);
    };
    operations.prepareWord = [weak](QString word) -> QCoro::Task<> {
      auto self = weak.lock();
      if (!self) throw _workspaceClosedError();
      return self->_prepareVideoExamples(std::move(word));
    };
    BackgroundWorkBudget* budget = &_dictionaryBudget();
    operations.canRun = [budget] { return budget->canRun(); };
    operations.waitForIdle = waitForIdleOf(weak, *budget);
    operations.ownerClosed = ownerClosedOf(weak);
    _videoExampleIndexer =
        std::make_shared<VideoExampleBackgroundIndexer>(std::move(operations), _dictionaryClock());
  }
  return *_videoExampleIndexer;
}

QCoro::Task<bool> NativeKorvaleBackend::_indexVideoExampleChunk(int batchSize) {
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::IndexVideoExampleChunk>(std::optional<std::string>(),
                                                                   uint32_t(batchSize));
  const bridge::VideoExampleIndexStateDto state = co_await std::move(pending);
  co_return state.isComplete;
}

QCoro::Task<> NativeKorvaleBackend::_prepareVideoExamples(QString word) {
  auto pending =
      _callWithWorkspace<calls::ListVideoStudyExamples>(word.toStdString(), kPreparedVideoExamples);
  co_await std::move(pending);
}

void NativeKorvaleBackend::startBackgroundIndexersAfterStartup() {
  detach(_discoverDictionarySearchIndexesSoonAfterStartup(shared_from_this()));
  detach(_discoverVideoExamplesAfterStartup(shared_from_this()));
}

QCoro::Task<> NativeKorvaleBackend::_discoverDictionarySearchIndexesSoonAfterStartup(
    std::shared_ptr<NativeKorvaleBackend> self) {
  co_await sleepFor(self->_dictionaryClock(), kBackgroundIndexerStartupDelay);
  co_await self->_waitForDictionaryMaintenanceQuietPeriod();
  if (self->_closed) co_return;
  Future<> queued = self->dictionaryBackgroundIndexer().discoverAndSchedule();
  co_await queued;
}

QCoro::Task<> NativeKorvaleBackend::_discoverVideoExamplesAfterStartup(
    std::shared_ptr<NativeKorvaleBackend> self) {
  co_await sleepFor(self->_dictionaryClock(), kBackgroundIndexerStartupDelay);
  if (self->_closed) co_return;
  self->videoExampleIndexer().schedule();
}

QCoro::Task<> NativeKorvaleBackend::_waitForDictionaryMaintenanceQuietPeriod() {
  while (!_closed && _lastForegroundDictionaryOperationAt) {
    const auto remaining = std::chrono::ceil<Milliseconds>(*_lastForegroundDictionaryOperationAt +
                                                           DictionaryBackgroundIndexer::kDeferral -
                                                           _dictionaryClock().steadyNow());
    if (remaining <= Milliseconds(0)) break;
    co_await sleepFor(_dictionaryClock(), remaining);
  }
}

void NativeKorvaleBackend::_stampForegroundDictionaryOperation() {
  _lastForegroundDictionaryOperationAt = _dictionaryClock().steadyNow();
  dictionaryBackgroundIndexer().defer();
}

// --- look-ups ---------------------------------------------------------------------------------

QCoro::Task<DictionarySearchPageDto> NativeKorvaleBackend::searchDictionary(
    DictionarySearchRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::LookupDictionary>(bridge::DictionaryLookupRequestDto{
      request.query.toStdString(), uint32_t(request.pageSize), wireText(request.cursor)});
  bridge::DictionaryLookupResultDto result = co_await std::move(pending);
  auto mapping = _mapDictionaryLookupResult(std::move(result));
  co_return co_await std::move(mapping);
}

QCoro::Task<DictionarySearchPageDto> NativeKorvaleBackend::lookupDictionaryGroup(
    DictionaryGroupLookupRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending =
      _callWithWorkspace<calls::LookupDictionaryGroup>(bridge::DictionaryGroupLookupRequestDto{
          request.groupId.toStdString(), request.query.toStdString(), uint32_t(request.pageSize),
          wireText(request.cursor)});
  bridge::DictionaryLookupResultDto result = co_await std::move(pending);
  auto mapping = _mapDictionaryLookupResult(std::move(result));
  co_return co_await std::move(mapping);
}

QCoro::Task<DictionaryQueryResolutionDto> NativeKorvaleBackend::resolveDictionaryQuery(
    QString query) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::ResolveDictionaryQuery>(query.toStdString());
  const bridge::DictionaryQueryResolutionDto resolution = co_await std::move(pending);
  DictionaryQueryResolutionDto mapped;
  for (const auto& candidate : resolution.candidates) {
    const int kind = std::min(int(candidate.matchKind), int(DictionaryQueryMatchKind::spelling));
    mapped.candidates.append({text(candidate.headword), DictionaryQueryMatchKind(kind)});
  }
  co_return mapped;
}

QCoro::Task<DictionaryHeadwordSuggestionPageDto> NativeKorvaleBackend::suggestDictionaryHeadwords(
    DictionaryHeadwordSuggestionRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::SuggestDictionaryHeadwords>(
      bridge::DictionaryHeadwordSuggestionRequestDto{
          request.query.toStdString(), uint32_t(request.pageSize), wireText(request.cursor)});
  const bridge::DictionaryHeadwordSuggestionPageDto page = co_await std::move(pending);
  co_return mapSuggestionPage(page);
}

QCoro::Task<DictionaryHeadwordSuggestionPageDto>
NativeKorvaleBackend::suggestDictionaryGroupHeadwords(
    DictionaryGroupHeadwordSuggestionRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::SuggestDictionaryGroupHeadwords>(
      bridge::DictionaryGroupHeadwordSuggestionRequestDto{
          request.groupId.toStdString(), request.query.toStdString(), uint32_t(request.pageSize),
          wireText(request.cursor)});
  const bridge::DictionaryHeadwordSuggestionPageDto page = co_await std::move(pending);
  co_return mapSuggestionPage(page);
}

QCoro::Task<DictionaryFullTextSearchPageDto> NativeKorvaleBackend::searchDictionaryFullText(
    DictionaryFullTextSearchRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::SearchDictionaryFullText>(
      bridge::DictionaryFullTextSearchRequestDto{
          request.query.toStdString(), uint32_t(request.pageSize), wireText(request.cursor),
          wireTexts(request.dictionaryIds)});
  const bridge::DictionaryFullTextSearchPageDto page = co_await std::move(pending);
  co_return mapFullTextPage(page);
}

QCoro::Task<DictionaryFullTextSearchPageDto> NativeKorvaleBackend::searchDictionaryGroupFullText(
    DictionaryGroupFullTextSearchRequestDto request) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::SearchDictionaryGroupFullText>(
      bridge::DictionaryGroupFullTextSearchRequestDto{
          request.groupId.toStdString(), request.query.toStdString(), uint32_t(request.pageSize),
          wireText(request.cursor)});
  const bridge::DictionaryFullTextSearchPageDto page = co_await std::move(pending);
  co_return mapFullTextPage(page);
}

QCoro::Task<std::optional<DictionaryResourceDto>> NativeKorvaleBackend::lookupDictionaryResource(
    QString dictionaryId, QString resourceKey) {
  _stampForegroundDictionaryOperation();
  const ForegroundMark busy(_dictionaryBudget());
  auto pending = _callWithWorkspace<calls::LookupDictionaryResource>(dictionaryId.toStdString(),
                                                                     resourceKey.toStdString());
  const std::optional<bridge::DictionaryResourceDto> resource = co_await std::move(pending);
  if (!resource) co_return std::nullopt;
  co_return DictionaryResourceDto{text(resource->dictionaryId), text(resource->resourceKey),
                                  text(resource->mediaType),
                                  QByteArray(reinterpret_cast<const char*>(resource->bytes.data()),
                                             qsizetype(resource->bytes.size()))};
}

QCoro::Task<DictionarySearchPageDto> NativeKorvaleBackend::_mapDictionaryLookupResult(
    bridge::DictionaryLookupResultDto result) {
  QStringList headwords;
  QStringList htmlTexts;
  headwords.reserve(qsizetype(result.entries.size()));
  htmlTexts.reserve(qsizetype(result.entries.size()));
  for (const auto& entry : result.entries) {
    headwords.append(text(entry.headword));
    htmlTexts.append(text(entry.content));
  }
  auto pending = _loadDictionaryCollectionItems(headwords);
  const QHash<QString, bridge::LearningItemDto> items = co_await std::move(pending);
  Future<QStringList> previewing = prepareDictionaryLookupPreviews(htmlTexts);
  const QStringList previews = co_await previewing;

  DictionarySearchPageDto page;
  page.entries.reserve(qsizetype(result.entries.size()));
  for (size_t i = 0; i < result.entries.size(); ++i) {
    const auto found = items.constFind(headwords.at(qsizetype(i)));
    page.entries.append(_mapDictionaryLookupEntry(result.entries[i], previews.at(qsizetype(i)),
                                                  found == items.constEnd() ? nullptr : &*found));
  }
  page.nextCursor = text(result.nextCursor);
  co_return page;
}

QCoro::Task<QHash<QString, bridge::LearningItemDto>>
NativeKorvaleBackend::_loadDictionaryCollectionItems(QStringList headwords) {
  QHash<QString, bridge::LearningItemDto> result;
  QHash<QString, std::optional<bridge::LearningItemDto>> looked;
  for (const QString& headword : headwords) {
    const QString trimmed = headword.trimmed();
    if (trimmed.isEmpty() || trimmed.toUtf8().size() > kCollectionHeadwordBytes) continue;
    const QString key = trimmed.toLower();
    if (!looked.contains(key)) {
      auto pending = _callWithWorkspace<calls::FindWordbookItem>(trimmed.toStdString());
      looked.insert(key, co_await std::move(pending));
    }
    const std::optional<bridge::LearningItemDto>& item = looked[key];
    if (item && item->state != bridge::LearningItemStateDto::archived)
      result.insert(headword, *item);
  }
  co_return result;
}

DictionaryEntryDto NativeKorvaleBackend::_mapDictionaryLookupEntry(
    const bridge::DictionaryEntryDto& entry, const QString& preview,
    const bridge::LearningItemDto* item) {
  DictionaryEntryDto mapped;
  mapped.dictionaryId = text(entry.dictionaryId);
  mapped.ordinal = int64_t(entry.ordinal);
  mapped.id = mapped.dictionaryId + u':' + QString::number(entry.ordinal);
  _dictionaryEntryRefCache.insert(mapped.id,
                                  bridge::DictionaryEntryRefDto{entry.dictionaryId, entry.ordinal});
  mapped.dictionaryTitle = displayTitle(entry.dictionaryTitle, entry.dictionaryId);
  mapped.html = text(entry.content);
  mapped.headword = text(entry.headword);
  mapped.kind = core::inferLearningItemKind(mapped.headword);
  mapped.definitions = {
      DictionaryDefinitionDto{preview.isEmpty() ? QStringLiteral("暂无可显示释义") : preview, {}}};
  mapped.isCollected = item != nullptr;
  mapped.note = core::optionalText(entry.userNote);
  if (!mapped.note && item) mapped.note = core::optionalText(item->userNote);
  mapped.importance = item ? int(item->importance) : 0;
  mapped.occurrenceCount = item ? int(item->occurrences.size()) : 0;
  mapped.nextReviewLabel = _dictionaryNextReviewLabel(item);
  return mapped;
}

QString NativeKorvaleBackend::_dictionaryNextReviewLabel(
    const bridge::LearningItemDto* item) const {
  return core::nextReviewLabel(item, _dictionaryClock().utcNowMs());
}

// --- catalogue and groups -----------------------------------------------------------------------

QCoro::Task<QList<DictionaryInfoDto>> NativeKorvaleBackend::listDictionaries() {
  const std::vector<bridge::DictionaryInfoDto> dictionaries =
      co_await _callWithWorkspace<calls::ListDictionaries>();
  QList<DictionaryInfoDto> mapped;
  mapped.reserve(qsizetype(dictionaries.size()));
  for (const auto& dictionary : dictionaries) mapped.append(mapDictionary(dictionary));
  co_return mapped;
}

QCoro::Task<DictionaryInfoDto> NativeKorvaleBackend::setDictionaryEnabled(QString dictionaryId,
                                                                          bool enabled) {
  auto pending =
      _callWithWorkspace<calls::SetDictionaryEnabled>(dictionaryId.toStdString(), enabled);
  const bridge::DictionaryInfoDto info = co_await std::move(pending);
  // The indexer follows the state the backend answered, not the one asked for.
  if (!info.isEnabled) {
    dictionaryBackgroundIndexer().cancel(text(info.id));
  } else {
    (void)dictionaryBackgroundIndexer().discoverAndSchedule(QSet<QString>{text(info.id)});
  }
  co_return mapDictionary(info);
}

QCoro::Task<> NativeKorvaleBackend::removeDictionary(QString dictionaryId) {
  dictionaryBackgroundIndexer().cancel(dictionaryId);
  auto pending = _callWithWorkspace<calls::RemoveDictionary>(dictionaryId.toStdString());
  co_await std::move(pending);
}

QCoro::Task<> NativeKorvaleBackend::reorderDictionaries(QStringList orderedDictionaryIds) {
  auto pending = _callWithWorkspace<calls::ReorderDictionaries>(wireTexts(orderedDictionaryIds));
  co_await std::move(pending);
}

QCoro::Task<QList<DictionaryGroupDto>> NativeKorvaleBackend::listDictionaryGroups() {
  const std::vector<bridge::DictionaryGroupDto> groups =
      co_await _callWithWorkspace<calls::ListDictionaryGroups>();
  QList<DictionaryGroupDto> mapped;
  for (const auto& group : groups) mapped.append(mapGroup(group));
  co_return mapped;
}

QCoro::Task<DictionaryGroupDto> NativeKorvaleBackend::upsertDictionaryGroup(
    DictionaryGroupUpsertRequestDto request) {
  auto pending =
      _callWithWorkspace<calls::UpsertDictionaryGroup>(bridge::DictionaryGroupUpsertRequestDto{
          request.groupId.toStdString(), request.name.toStdString(),
          wireTexts(request.dictionaryIds), wireText(request.overviewDictionaryId)});
  const bridge::DictionaryGroupDto group = co_await std::move(pending);
  co_return mapGroup(group);
}

QCoro::Task<DictionaryGroupDto> NativeKorvaleBackend::removeDictionaryGroup(QString groupId) {
  auto pending = _callWithWorkspace<calls::RemoveDictionaryGroup>(groupId.toStdString());
  const bridge::DictionaryGroupDto group = co_await std::move(pending);
  co_return mapGroup(group);
}

int NativeKorvaleBackend::dictionaryCatalogChanges(std::function<void()> listener) {
  const int id = _nextDictionaryCatalogListenerId++;
  _dictionaryCatalogListeners.emplace(id, std::move(listener));
  return id;
}

void NativeKorvaleBackend::stopListeningToDictionaryCatalogChanges(int listenerId) {
  _dictionaryCatalogListeners.erase(listenerId);
}

// --- search indexes -----------------------------------------------------------------------------

QCoro::Task<QList<DictionarySearchIndexStateDto>>
NativeKorvaleBackend::listDictionarySearchIndexStates() {
  const std::vector<bridge::DictionarySearchIndexStateDto> states =
      co_await _callWithWorkspace<calls::ListDictionarySearchIndexStates>();
  QList<DictionarySearchIndexStateDto> mapped;
  mapped.reserve(qsizetype(states.size()));
  for (const auto& state : states) mapped.append(mapIndexState(state));
  co_return mapped;
}

QCoro::Task<DictionarySearchIndexStateDto> NativeKorvaleBackend::buildDictionarySearchIndexChunk(
    QString dictionaryId, int batchSize) {
  auto pending = _callWithWorkspace<calls::BuildDictionarySearchIndexChunk>(
      dictionaryId.toStdString(), uint32_t(batchSize));
  const bridge::DictionarySearchIndexStateDto state = co_await std::move(pending);
  co_return mapIndexState(state);
}

QCoro::Task<DictionarySearchIndexStateDto> NativeKorvaleBackend::pauseDictionarySearchIndex(
    QString dictionaryId) {
  if (_closed) throw _workspaceClosedError();
  dictionaryBackgroundIndexer().cancel(dictionaryId);
  auto pending = _callWithWorkspace<calls::PauseDictionarySearchIndex>(dictionaryId.toStdString());
  const bridge::DictionarySearchIndexStateDto state = co_await std::move(pending);
  co_return mapIndexState(state);
}

QCoro::Task<DictionarySearchIndexStateDto> NativeKorvaleBackend::resetDictionarySearchIndex(
    QString dictionaryId) {
  if (_closed) throw _workspaceClosedError();
  dictionaryBackgroundIndexer().cancel(dictionaryId);
  auto pending = _callWithWorkspace<calls::ResetDictionarySearchIndex>(dictionaryId.toStdString());
  const bridge::DictionarySearchIndexStateDto state = co_await std::move(pending);
  co_return mapIndexState(state);
}

QCoro::Task<QList<DictionaryResourceDiagnosticDto>>
NativeKorvaleBackend::listDictionaryResourceDiagnostics() {
  const std::vector<bridge::DictionaryResourceDiagnosticDto> diagnostics =
      co_await _callWithWorkspace<calls::ListDictionaryResourceDiagnostics>();
  QList<DictionaryResourceDiagnosticDto> mapped;
  for (const auto& diagnostic : diagnostics) mapped.append(mapDiagnostic(diagnostic));
  co_return mapped;
}

}  // namespace korvale::app
