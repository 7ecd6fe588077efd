#include "system_dictionary_pronunciation_service.hpp"

#include <QLocale>
#include <QTextToSpeech>
#include <stdexcept>

#include "dictionary_futures.hpp"
#include "dictionary_pronunciation_volume.hpp"
#include "dictionary_resource_session.hpp"
#include "online_pronunciation_audio.hpp"

namespace korvale::app {

namespace {

constexpr int kMaximumSpokenRunes = 1200;

DictionaryStateError serviceDisposed() {
  return DictionaryStateError("Dictionary pronunciation disposed");
}

std::invalid_argument nothingToSpeak() {
  return std::invalid_argument("缺少可发音的英文单词或短语");
}

bool isAsciiLetter(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The matches of "[A-Za-z]+(?:[’'-][A-Za-z]+)*" in order.
QStringList wordsOf(const QString& text) {
  QStringList words;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!isAsciiLetter(text[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < text.size() && isAsciiLetter(text[i])) ++i;
    while (i + 1 < text.size() && (text[i] == u'\'' || text[i] == u'’' || text[i] == u'-') &&
           isAsciiLetter(text[i + 1])) {
      ++i;
      while (i < text.size() && isAsciiLetter(text[i])) ++i;
    }
    words.append(text.mid(start, i - start));
  }
  return words;
}

// QTextToSpeech: the voice of the language tag when the system has one.
class PlatformTextToSpeechEngine final : public DictionaryTextToSpeechEngine {
 public:
  PlatformTextToSpeechEngine() : _speech(std::make_unique<QTextToSpeech>()) {}

  QFuture<bool> setLanguage(const QString& languageTag) override {
    const QLocale wanted(languageTag);
    for (const QLocale& locale : _speech->availableLocales()) {
      if (locale.language() == wanted.language() && locale.territory() == wanted.territory()) {
        _speech->setLocale(locale);
        return readyFuture(true);
      }
    }
    return readyFuture(false);
  }

  QFuture<bool> setVolume(double) override {
    _speech->setVolume(1.0);
    return readyFuture(true);
  }

  QFuture<bool> speak(const QString& text) override {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto started = std::make_shared<bool>(false);
    *connection = QObject::connect(
        _speech.get(), &QTextToSpeech::stateChanged, _speech.get(),
        [promise, connection, started](QTextToSpeech::State state) {
          if (state == QTextToSpeech::Speaking) *started = true;
          if (state == QTextToSpeech::Error || (state == QTextToSpeech::Ready && *started)) {
            QObject::disconnect(*connection);
            promise->addResult(state == QTextToSpeech::Ready);
            promise->finish();
          }
        });
    _speech->say(text);
    if (_speech->state() == QTextToSpeech::Error) {
      QObject::disconnect(*connection);
      return readyFuture(false);
    }
    return promise->future();
  }

  QFuture<bool> stop() override {
    _speech->stop();
    return readyFuture(true);
  }

 private:
  std::unique_ptr<QTextToSpeech> _speech;
};

}  // namespace

std::shared_ptr<DictionaryTextToSpeechEngine> createPlatformDictionaryTextToSpeechEngine() {
  return std::make_shared<PlatformTextToSpeechEngine>();
}

struct PronunciationServiceSteps {
  using Service = std::shared_ptr<SystemDictionaryPronunciationService>;
  using Currency = SystemDictionaryPronunciationService::Currency;

  // Takes the one playback lease of the application for this service; another player taking it
  // stops this service's playback, unless the service is gone by then.
  static QFuture<std::optional<DictionaryAudioPlaybackLease>> activatePlayback(
      const Service& self) {
    std::weak_ptr<SystemDictionaryPronunciationService> weak = self;
    PlaybackStopCallback stop = [weak] {
      if (auto service = weak.lock()) return service->stopActivePlayback();
      return readyFuture();
    };
    return dictionaryAudioPlaybackCoordinator().activate(self->owner(), std::move(stop));
  }

  static QCoro::Task<bool> onlineOperation(Service self, QFuture<void> previous, QString text,
                                           DictionaryPronunciationAccent accent, Currency taken,
                                           bool fallbackToWords) {
    co_await previous;
    if (self->_disposed) throw serviceDisposed();
    QCoro::Task<bool> attempt = trySpeakOnline(self, text, accent, taken, fallbackToWords);
    co_return co_await std::move(attempt);
  }

  static QCoro::Task<bool> trySpeakOnline(Service self, QString text,
                                          DictionaryPronunciationAccent accent, Currency taken,
                                          bool fallbackToWords) {
    if (!self->isCurrent(taken)) co_return true;
    bool leaseTaken = false;
    try {
      auto source = self->_options.onlineSource;
      QFuture<std::optional<DictionaryOnlinePronunciationAudio>> looking =
          source->lookup(text, accent);
      std::optional<DictionaryOnlinePronunciationAudio> audio = co_await looking;
      if (self->_disposed) throw serviceDisposed();
      if (!self->isCurrent(taken)) co_return true;
      if (!audio && fallbackToWords) {
        const QStringList words = wordsOf(text);
        if (words.size() < 2) co_return false;
        QList<DictionaryOnlinePronunciationAudioSegment> segments;
        for (const QString& word : words) {
          QFuture<std::optional<DictionaryOnlinePronunciationAudio>> wordLooking =
              source->lookup(word, accent);
          const auto wordAudio = co_await wordLooking;
          if (self->_disposed) throw serviceDisposed();
          if (!self->isCurrent(taken)) co_return true;
          if (!wordAudio) co_return false;
          segments.append(wordAudio->segments());
        }
        audio = DictionaryOnlinePronunciationAudio::fromSegments(segments);
      }
      if (!audio) co_return false;
      if (!self->_onlinePlayback) self->_onlinePlayback = self->_options.onlinePlaybackFactory();
      QFuture<std::optional<DictionaryAudioPlaybackLease>> activation = activatePlayback(self);
      const auto lease = co_await activation;
      leaseTaken = lease.has_value();
      if (lease && lease->isActive() && self->isCurrent(taken)) {
        self->_lease = lease;
        QFuture<void> playing = self->_onlinePlayback->play(*audio);
        co_await playing;
        if (lease->isActive() && self->_disposed) throw serviceDisposed();
        co_return true;
      }
      co_return true;
    } catch (const DictionaryStateError&) {
      if (self->_disposed) throw;
      co_return !self->isCurrent(taken) ||
          (leaseTaken && !(self->_lease && self->_lease->isActive()));
    } catch (...) {
      if (self->_disposed) throw serviceDisposed();
      const bool leaseLost = leaseTaken && !(self->_lease && self->_lease->isActive());
      co_return !self->isCurrent(taken) || leaseLost;
    }
  }

  static QCoro::Task<void> systemOperation(Service self, QFuture<void> previous, QString text,
                                           DictionaryPronunciationAccent accent, Currency taken) {
    co_await previous;
    if (!self->isCurrent(taken)) co_return;
    if (!self->_engine) self->_engine = self->_options.engineFactory();
    auto engine = self->_engine;
    if (!(self->_lease && self->_lease->isActive())) {
      QFuture<bool> stopping = engine->stop();
      const bool stopped = co_await stopping;
      if (self->_disposed) throw serviceDisposed();
      if (!self->isCurrent(taken)) co_return;
      if (!stopped) throw DictionaryStateError("System voice playback could not be stopped");
    }
    QFuture<std::optional<DictionaryAudioPlaybackLease>> activation = activatePlayback(self);
    const auto lease = co_await activation;
    if (!lease || !lease->isActive() || !self->isCurrent(taken)) co_return;
    self->_lease = lease;
    const QString tag = languageTag(accent);
    QFuture<bool> language = engine->setLanguage(tag);
    const bool languageSet = co_await language;
    if (self->_disposed) throw serviceDisposed();
    if (!self->isCurrent(taken) || !lease->isActive()) co_return;
    if (!languageSet) {
      throw DictionaryStateError(("System voice " + tag + " is unavailable").toStdString());
    }
    QFuture<bool> volume = engine->setVolume(1.0);
    const bool volumeSet = co_await volume;
    if (self->_disposed) throw serviceDisposed();
    if (!self->isCurrent(taken) || !lease->isActive()) co_return;
    if (!volumeSet) throw DictionaryStateError("System voice volume could not be configured");
    QFuture<bool> speaking = engine->speak(text);
    const bool spoken = co_await speaking;
    if (self->_disposed) throw serviceDisposed();
    if (!spoken) throw DictionaryStateError("System voice playback failed");
  }

  static QCoro::Task<void> disposeAfterPendingOperations(Service self) {
    QFuture<void> stopping = self->stop();
    QCoro::Task<void> stopped = awaitIgnoringErrors(stopping);
    co_await std::move(stopped);
    QFuture<void> chain = self->_operationChain;
    QCoro::Task<void> draining = awaitIgnoringErrors(chain);
    co_await std::move(draining);
    if (auto playback = std::exchange(self->_onlinePlayback, nullptr)) {
      QFuture<void> disposing = playback->dispose();
      QCoro::Task<void> waiting = awaitIgnoringErrors(disposing);
      co_await std::move(waiting);
    }
    if (self->_options.onlineSource) {
      QFuture<void> disposing = self->_options.onlineSource->dispose();
      QCoro::Task<void> waiting = awaitIgnoringErrors(disposing);
      co_await std::move(waiting);
    }
    if (auto engine = std::exchange(self->_engine, nullptr)) {
      // A service that follows a wider request revision leaves the shared system voice alone.
      if (!self->_options.requestRevision) {
        QFuture<bool> stopping2 = engine->stop();
        QCoro::Task<void> waiting = awaitIgnoringErrors(stopping2);
        co_await std::move(waiting);
      }
    }
  }
};

std::shared_ptr<SystemDictionaryPronunciationService> SystemDictionaryPronunciationService::create(
    Options options) {
  return std::shared_ptr<SystemDictionaryPronunciationService>(
      new SystemDictionaryPronunciationService(std::move(options)));
}

SystemDictionaryPronunciationService::SystemDictionaryPronunciationService(Options options)
    : _options(std::move(options)), _operationChain(readyFuture()) {
  if (!_options.engineFactory) _options.engineFactory = createPlatformDictionaryTextToSpeechEngine;
  if (!_options.onlineSource)
    _options.onlineSource = HttpDictionaryOnlinePronunciationAudioSource::create();
  if (!_options.onlinePlaybackFactory) {
    _options.onlinePlaybackFactory = [] {
      return PlayerDictionaryOnlinePronunciationAudioPlayback::create();
    };
  }
}

SystemDictionaryPronunciationService::Currency SystemDictionaryPronunciationService::currency()
    const {
  std::optional<QVariant> revision;
  if (_options.requestRevision) revision = _options.requestRevision();
  return {_requestCounter, revision, dictionaryAudioPlaybackCoordinator().interruptionGeneration()};
}

bool SystemDictionaryPronunciationService::isCurrent(const Currency& taken) const {
  if (_disposed || taken.counter != _requestCounter) return false;
  if (taken.interruption != dictionaryAudioPlaybackCoordinator().interruptionGeneration())
    return false;
  if (_options.requestRevision && _options.requestRevision() != taken.revision) return false;
  return true;
}

QFuture<bool> SystemDictionaryPronunciationService::speakOnline(
    const QString& text, DictionaryPronunciationAccent accent, bool fallbackToWords) {
  const auto normalized = normalizeDictionaryPronunciationText(text, kMaximumSpokenRunes);
  if (!normalized) return failedFuture<bool>(nothingToSpeak());
  if (_disposed) return failedFuture<bool>(serviceDisposed());
  const Currency taken = currency();
  auto self = shared_from_this();
  QCoro::Task<bool> operation = PronunciationServiceSteps::onlineOperation(
      self, _operationChain, *normalized, accent, taken, fallbackToWords);
  QFuture<bool> result = futureOf(std::move(operation));
  _operationChain = settled(result);
  return result;
}

QFuture<bool> SystemDictionaryPronunciationService::speakOnlinePhraseOnly(
    const QString& text, DictionaryPronunciationAccent accent) {
  return speakOnline(text, accent, true);
}

QFuture<bool> SystemDictionaryPronunciationService::speakOnlineWordOnly(
    const QString& text, DictionaryPronunciationAccent accent) {
  return speakOnline(text, accent, false);
}

QFuture<void> SystemDictionaryPronunciationService::speakSystemOnly(
    const QString& text, DictionaryPronunciationAccent accent) {
  const auto normalized = normalizeDictionaryPronunciationText(text, kMaximumSpokenRunes);
  if (!normalized) return failedFuture<void>(nothingToSpeak());
  if (_disposed) return failedFuture<void>(serviceDisposed());
  const Currency taken = currency();
  auto self = shared_from_this();
  QCoro::Task<void> operation =
      PronunciationServiceSteps::systemOperation(self, _operationChain, *normalized, accent, taken);
  QFuture<void> result = futureOf(std::move(operation));
  _operationChain = settled(result);
  return result;
}

QFuture<void> SystemDictionaryPronunciationService::stopActivePlayback() {
  if (_onlinePlayback) {
    try {
      _onlinePlayback->stop();
    } catch (...) {
    }
  }
  if (_engine) {
    try {
      _engine->stop();
    } catch (...) {
    }
  }
  return readyFuture();
}

QFuture<void> SystemDictionaryPronunciationService::stop() {
  ++_requestCounter;
  return dictionaryAudioPlaybackCoordinator().stop(owner());
}

QFuture<void> SystemDictionaryPronunciationService::dispose() {
  if (_disposal) return *_disposal;
  _disposed = true;
  auto self = shared_from_this();
  QCoro::Task<void> disposing = PronunciationServiceSteps::disposeAfterPendingOperations(self);
  _disposal = futureOf(std::move(disposing));
  return *_disposal;
}

QFuture<bool> trySpeakOnlineDictionaryPronunciation(
    std::shared_ptr<DictionaryPronunciationService> service, const QString& text,
    DictionaryPronunciationAccent accent) {
  return futureOf([](std::shared_ptr<DictionaryPronunciationService> target, QString word,
                     DictionaryPronunciationAccent chosen) -> QCoro::Task<bool> {
    try {
      QFuture<bool> speaking = target->speakOnlineWordOnly(word, chosen);
      co_return co_await speaking;
    } catch (...) {
      co_return false;
    }
  }(std::move(service), text, accent));
}

}  // namespace korvale::app
