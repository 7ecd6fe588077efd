#include "dictionary_recorded_pronunciation.hpp"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

#include "dictionary_audio_playback_coordinator.hpp"
#include "dictionary_futures.hpp"
#include "dictionary_pronunciation_volume.hpp"

namespace korvale::app {

namespace {

constexpr auto kPlaybackWaitLimit = std::chrono::seconds(20);
constexpr auto kDefaultSearchLifetime = std::chrono::seconds(60);
const char* const kProbeWords[] = {"hello", "good", "book", "take", "run", "water", "time", "love"};

using Resource = std::optional<DictionaryResourceDto>;

bool isPronunciationDictionaryTitle(const QString& title) {
  const QString lower = title.toLower();
  return lower.contains(QStringLiteral("longman pronunciation dictionary")) ||
         lower.contains(QStringLiteral("朗文发音词典"));
}

QString familyText(const DictionaryInfoDto& dictionary) {
  return dictionary.title + u' ' + dictionary.fileName;
}

const QRegularExpression& regex(const char* pattern) {
  // Patterns are few and fixed: each compiled once.
  static thread_local std::map<const char*, QRegularExpression> compiled;
  auto it = compiled.find(pattern);
  if (it == compiled.end()) {
    it = compiled
             .emplace(pattern, QRegularExpression(QString::fromUtf8(pattern),
                                                  QRegularExpression::CaseInsensitiveOption))
             .first;
  }
  return it->second;
}

QStringList wordsOf(const QString& text) {
  QStringList words;
  auto matches = regex("[A-Za-z]+(?:['’-][A-Za-z]+)*").globalMatch(text);
  while (matches.hasNext()) words.append(matches.next().captured());
  return words;
}

}  // namespace

std::optional<QString> DictionaryRecordedPronunciation::sourceLabel(
    const DictionaryInfoDto& dictionary) {
  static const std::pair<const char*, const char*> kFamilies[] = {
      {"longman pronunciation dictionary|朗文发音词典", "朗文发音"},
      {"longman|朗文|ldoce", "朗文"},
      {"oxford|牛津|oald", "牛津"},
      {"cambridge|剑桥", "剑桥"},
      {"collins|柯林斯|cobuild", "柯林斯"},
      {"macmillan|麦克米伦", "麦克米伦"},
      {"merriam|webster|韦氏", "韦氏"},
      {"american heritage|美国传统", "美国传统"},
      {"vocabulary\\.com", "Vocabulary"},
  };
  const QString text = familyText(dictionary);
  for (const auto& [pattern, label] : kFamilies) {
    if (regex(pattern).match(text).hasMatch()) return QString::fromUtf8(label);
  }
  return std::nullopt;
}

bool DictionaryRecordedPronunciation::isWordAudioKey(const QString& key) {
  const QString normalized = key.toLower().replace(u'\\', u'/');
  return !regex(
              "(^|/)(?:exa|example|examples|sentence|sentences)(?:/|[_.-])|^_[^/"
              "]*__(?:gbs|uss|brs|ams)_")
              .match(normalized)
              .hasMatch();
}

int DictionaryRecordedPronunciation::accentScore(const DictionaryMediaReference& reference,
                                                 DictionaryPronunciationAccent wanted) {
  const QString label = QString::fromStdString(reference.label).toLower();
  const QString key = QString::fromStdString(reference.resourceKey).toLower().replace(u'\\', u'/');
  const bool british =
      label.contains(QStringLiteral("英音")) ||
      regex("breprons|/bre/|_gbs_|(?:^|[/_.-])(?:br|bre|british|gb|uk)(?:[/_.-]|$)")
          .match(key)
          .hasMatch();
  const bool american = label.contains(QStringLiteral("美音")) ||
                        regex("ameprons|/ame/|_uss_|(?:^|[/_.-])(?:ame|american|us)(?:[/_.-]|$)")
                            .match(key)
                            .hasMatch();
  const bool wantedHolds = wanted == DictionaryPronunciationAccent::british ? british : american;
  const bool otherHolds = wanted == DictionaryPronunciationAccent::british ? american : british;
  if (wantedHolds) return 3;
  if (otherHolds) return 1;
  return label.contains(QStringLiteral("发音")) ? 1 : 0;
}

struct RecordedPronunciationSteps {
  using Self = std::shared_ptr<DictionaryRecordedPronunciation>;
  using BeforeProbe = DictionaryRecordedPronunciation::BeforeProbe;

  static QCoro::Task<bool> allowed(BeforeProbe beforeProbe) {
    if (!beforeProbe) co_return true;
    QFuture<bool> asking = beforeProbe();
    co_return co_await asking;
  }

  static QCoro::Task<Resource> findResource(Self self, QString word, QString dictionaryId,
                                            DictionaryPronunciationAccent accent,
                                            std::optional<QList<DictionaryEntryDto>> given,
                                            BeforeProbe beforeProbe) {
    try {
      QList<DictionaryEntryDto> entries;
      if (given) {
        entries = *given;
      } else {
        DictionarySearchRequestDto request{word, 100, std::nullopt};
        QFuture<DictionarySearchPageDto> searching = self->_backend->searchDictionary(request);
        const DictionarySearchPageDto page = co_await searching;
        entries = page.entries;
      }
      const QString wanted = word.trimmed().toLower();
      for (const DictionaryEntryDto& entry : entries) {
        if (entry.dictionaryId != dictionaryId || entry.headword.trimmed().toLower() != wanted)
          continue;
        if (entry.html.isEmpty()) continue;
        const bool pronunciationFamily = isPronunciationDictionaryTitle(entry.dictionaryTitle);
        QString content = entry.html;
        if (pronunciationFamily) {
          const auto lineBreak = regex("<br\\b").match(content);
          if (lineBreak.hasMatch()) content = content.left(lineBreak.capturedStart());
        }
        const auto sanitized = sanitizeDictionaryHtml(content.toStdString());
        std::vector<std::pair<int, DictionaryMediaReference>> references;
        for (const auto& reference : sanitized.mediaReferences) {
          if (reference.kind != DictionaryMediaKind::audio) continue;
          if (!DictionaryRecordedPronunciation::isWordAudioKey(
                  QString::fromStdString(reference.resourceKey))) {
            continue;
          }
          references.emplace_back(DictionaryRecordedPronunciation::accentScore(reference, accent),
                                  reference);
        }
        std::stable_sort(references.begin(), references.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        const int threshold = pronunciationFamily ? 3 : 1;
        for (const auto& [score, reference] : references) {
          if (score < threshold) continue;
          QCoro::Task<bool> asking = allowed(beforeProbe);
          const bool mayProbe = co_await std::move(asking);
          if (!mayProbe) co_return std::nullopt;
          const QString key = QString::fromStdString(reference.resourceKey);
          QFuture<Resource> looking = self->_backend->lookupDictionaryResource(dictionaryId, key);
          const Resource resource = co_await looking;
          if (resource && isPlayableDictionaryAudioResource(*resource))
            co_return Resource(*resource);
        }
      }
      co_return std::nullopt;
    } catch (...) {
      co_return std::nullopt;
    }
  }

  static QCoro::Task<QList<DictionaryResourceDto>> resolveAudio(
      Self self, QString word, QString dictionaryId, DictionaryPronunciationAccent accent) {
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty()) co_return QList<DictionaryResourceDto>();
    QCoro::Task<Resource> whole =
        findResource(self, trimmed, dictionaryId, accent, std::nullopt, {});
    const Resource found = co_await std::move(whole);
    QList<DictionaryResourceDto> resources;
    if (found) {
      resources.append(*found);
      co_return resources;
    }
    const QStringList words = wordsOf(trimmed);
    if (words.size() < 2 || words.size() > 8) co_return resources;
    for (const QString& part : words) {
      QCoro::Task<Resource> single =
          findResource(self, part, dictionaryId, accent, std::nullopt, {});
      const Resource resource = co_await std::move(single);
      if (!resource) co_return QList<DictionaryResourceDto>();
      resources.append(*resource);
    }
    co_return resources;
  }

  static QCoro::Task<bool> play(Self self, QString word, QString dictionaryId,
                                DictionaryPronunciationAccent accent,
                                std::function<bool()> callerCurrent) {
    auto& coordinator = dictionaryAudioPlaybackCoordinator();
    const int64_t generation = coordinator.interruptionGeneration();
    const auto current = [&] {
      return coordinator.interruptionGeneration() == generation &&
             (!callerCurrent || callerCurrent());
    };
    QFuture<QList<DictionaryInfoDto>> listing = self->_backend->listDictionaries();
    const QList<DictionaryInfoDto> dictionaries = co_await listing;
    if (!current()) co_return true;
    const bool known =
        std::any_of(dictionaries.begin(), dictionaries.end(), [&](const DictionaryInfoDto& d) {
          return d.id == dictionaryId && d.enabled &&
                 DictionaryRecordedPronunciation::sourceLabel(d);
        });
    if (!known) co_return false;
    QCoro::Task<QList<DictionaryResourceDto>> resolving =
        resolveAudio(self, word, dictionaryId, accent);
    const QList<DictionaryResourceDto> resources = co_await std::move(resolving);
    if (!current()) co_return true;
    if (resources.isEmpty()) co_return false;
    QList<DictionaryMemoryMedia> items;
    const auto cleanUp = [&items] {
      for (const auto& item : items) cleanupDictionaryMemoryMedia(item);
      items.clear();
    };
    try {
      for (const auto& resource : resources)
        items.append(createDictionaryMemoryMedia(resource.bytes));
      if (!current()) {
        cleanUp();
        co_return true;
      }
      if (!self->_player) {
        DictionaryMediaPlayerOptions options;
        options.mediaTitle = QString::fromUtf8("霁岚英语词典发音");
        self->_player = dictionaryMediaPlayerFactory()(options);
      }
      const std::shared_ptr<DictionaryMediaPlayer> player = self->_player;
      std::weak_ptr<DictionaryMediaPlayer> weakPlayer = player;
      PlaybackStopCallback stop = [weakPlayer] {
        if (auto target = weakPlayer.lock()) target->stop();
        return readyFuture();
      };
      QFuture<std::optional<DictionaryAudioPlaybackLease>> activation =
          coordinator.activate(self.get(), std::move(stop));
      const auto lease = co_await activation;
      if (!lease || !lease->isActive() || !current()) {
        cleanUp();
        co_return false;
      }
      QFuture<void> configured = configureDictionaryPronunciationPlayer(player);
      co_await configured;
      if (!lease->isActive() || !current()) {
        cleanUp();
        co_return false;
      }
      QStringList files;
      for (const auto& item : items) files.append(item.path);
      QList<QFuture<void>> ends;
      ends.append(player->play(files));
      if (!player->completed()) {
        QFuture<void> ended = firstFinished(ends, kPlaybackWaitLimit);
        co_await ended;
      }
    } catch (...) {
      cleanUp();
      co_return false;
    }
    for (const auto& previous : self->_activeMedia) cleanupDictionaryMemoryMedia(previous);
    self->_activeMedia = items;
    co_return true;
  }

  static QCoro::Task<QList<DictionaryInfoDto>> audioCandidates(Self self, BeforeProbe beforeProbe) {
    QCoro::Task<bool> asking = allowed(beforeProbe);
    const bool mayProbe = co_await std::move(asking);
    if (!mayProbe) co_return QList<DictionaryInfoDto>();
    QFuture<QList<DictionaryInfoDto>> listing = self->_backend->listDictionaries();
    const QList<DictionaryInfoDto> dictionaries = co_await listing;
    QList<DictionaryInfoDto> candidates;
    for (const auto& dictionary : dictionaries) {
      if (dictionary.enabled && DictionaryRecordedPronunciation::sourceLabel(dictionary)) {
        candidates.append(dictionary);
      }
    }
    co_return candidates;
  }

  static QCoro::Task<QList<DictionaryInfoDto>> probeCandidates(Self self,
                                                               QList<DictionaryInfoDto> candidates,
                                                               BeforeProbe beforeProbe) {
    if (candidates.isEmpty()) co_return candidates;
    QSet<QString> confirmed;
    QSet<QString> wanted;
    for (const auto& candidate : candidates) wanted.insert(candidate.id);
    for (const char* probe : kProbeWords) {
      QCoro::Task<bool> asking = allowed(beforeProbe);
      const bool mayProbe = co_await std::move(asking);
      if (!mayProbe) co_return QList<DictionaryInfoDto>();
      const QString word = QString::fromLatin1(probe);
      DictionarySearchRequestDto request{word, 100, std::nullopt};
      QFuture<DictionarySearchPageDto> searching = self->_backend->searchDictionary(request);
      const DictionarySearchPageDto page = co_await searching;
      for (const DictionaryEntryDto& entry : page.entries) {
        if (confirmed.contains(entry.dictionaryId) || !wanted.contains(entry.dictionaryId))
          continue;
        QList<DictionaryEntryDto> single;
        single.append(entry);
        QCoro::Task<Resource> finding =
            findResource(self, word, entry.dictionaryId, DictionaryPronunciationAccent::british,
                         single, beforeProbe);
        const Resource found = co_await std::move(finding);
        if (found) confirmed.insert(entry.dictionaryId);
      }
      if (confirmed.size() == wanted.size()) break;
    }
    QCoro::Task<bool> asking = allowed(beforeProbe);
    const bool mayProbe = co_await std::move(asking);
    if (!mayProbe) co_return QList<DictionaryInfoDto>();
    QList<DictionaryInfoDto> available;
    for (const auto& candidate : candidates) {
      if (confirmed.contains(candidate.id)) available.append(candidate);
    }
    co_return available;
  }

  static QCoro::Task<std::optional<QString>> findDefault(Self self) {
    QCoro::Task<QList<DictionaryInfoDto>> listing = audioCandidates(self, {});
    const QList<DictionaryInfoDto> candidates = co_await std::move(listing);
    QList<DictionaryInfoDto> ordered;
    for (const char* family : {"longman|朗文", "oxford|牛津"}) {
      for (const auto& candidate : candidates) {
        const bool listed =
            std::any_of(ordered.begin(), ordered.end(),
                        [&](const DictionaryInfoDto& d) { return d.id == candidate.id; });
        if (!listed && regex(family).match(familyText(candidate)).hasMatch())
          ordered.append(candidate);
      }
    }
    for (const auto& candidate : ordered) {
      QList<DictionaryInfoDto> one;
      one.append(candidate);
      QCoro::Task<QList<DictionaryInfoDto>> probing = probeCandidates(self, one, {});
      const auto passed = co_await std::move(probing);
      if (!passed.isEmpty()) co_return std::optional<QString>(candidate.id);
    }
    co_return std::nullopt;
  }

  static QCoro::Task<QList<DictionaryInfoDto>> available(Self self, BeforeProbe beforeProbe) {
    QCoro::Task<QList<DictionaryInfoDto>> listing = audioCandidates(self, beforeProbe);
    const QList<DictionaryInfoDto> candidates = co_await std::move(listing);
    QCoro::Task<QList<DictionaryInfoDto>> probing = probeCandidates(self, candidates, beforeProbe);
    co_return co_await std::move(probing);
  }
};

std::shared_ptr<DictionaryRecordedPronunciation> DictionaryRecordedPronunciation::create(
    std::shared_ptr<DictionaryBackend> backend, SteadyClock clock) {
  return std::shared_ptr<DictionaryRecordedPronunciation>(
      new DictionaryRecordedPronunciation(std::move(backend), std::move(clock)));
}

DictionaryRecordedPronunciation::DictionaryRecordedPronunciation(
    std::shared_ptr<DictionaryBackend> backend, SteadyClock clock)
    : _backend(std::move(backend)),
      _clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

DictionaryRecordedPronunciation::~DictionaryRecordedPronunciation() {
  for (const auto& media : _activeMedia) cleanupDictionaryMemoryMedia(media);
}

QFuture<bool> DictionaryRecordedPronunciation::play(const QString& word,
                                                    const QString& dictionaryId,
                                                    DictionaryPronunciationAccent accent,
                                                    std::function<bool()> isCurrent) {
  auto self = shared_from_this();
  QCoro::Task<bool> playing =
      RecordedPronunciationSteps::play(self, word, dictionaryId, accent, std::move(isCurrent));
  return futureOf(std::move(playing));
}

QFuture<QList<DictionaryResourceDto>> DictionaryRecordedPronunciation::resolveAudio(
    const QString& word, const QString& dictionaryId, DictionaryPronunciationAccent accent) {
  auto self = shared_from_this();
  QCoro::Task<QList<DictionaryResourceDto>> resolving =
      RecordedPronunciationSteps::resolveAudio(self, word, dictionaryId, accent);
  return futureOf(std::move(resolving));
}

QFuture<Resource> DictionaryRecordedPronunciation::_findResource(
    const QString& word, const QString& dictionaryId, DictionaryPronunciationAccent accent,
    std::optional<QList<DictionaryEntryDto>> entries, BeforeProbe beforeProbe) {
  auto self = shared_from_this();
  QCoro::Task<Resource> finding = RecordedPronunciationSteps::findResource(
      self, word, dictionaryId, accent, std::move(entries), std::move(beforeProbe));
  return futureOf(std::move(finding));
}

QFuture<std::optional<QString>> DictionaryRecordedPronunciation::defaultDictionaryId() {
  const auto now = _clock();
  if (_defaultSearch && now - _defaultSearchStarted < kDefaultSearchLifetime)
    return *_defaultSearch;
  _defaultSearchStarted = now;
  auto self = shared_from_this();
  QCoro::Task<std::optional<QString>> finding = RecordedPronunciationSteps::findDefault(self);
  _defaultSearch = futureOf(std::move(finding));
  return *_defaultSearch;
}

QFuture<QList<DictionaryInfoDto>> DictionaryRecordedPronunciation::availableDictionaries(
    BeforeProbe beforeProbe) {
  auto self = shared_from_this();
  QCoro::Task<QList<DictionaryInfoDto>> probing =
      RecordedPronunciationSteps::available(self, std::move(beforeProbe));
  return futureOf(std::move(probing));
}

QFuture<void> DictionaryRecordedPronunciation::dispose() {
  QFuture<void> stopping = dictionaryAudioPlaybackCoordinator().stop(this);
  if (auto player = std::exchange(_player, nullptr)) player->dispose();
  for (const auto& media : _activeMedia) cleanupDictionaryMemoryMedia(media);
  _activeMedia.clear();
  return stopping;
}

}  // namespace korvale::app
