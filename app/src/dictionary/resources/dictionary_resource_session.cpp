#include "dictionary_resource_session.hpp"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "dictionary_audio_playback_coordinator.hpp"
#include "dictionary_futures.hpp"
#include "dictionary_media_player.hpp"
#include "dictionary_pronunciation_volume.hpp"

namespace korvale::app {

using ResourceAnswer = std::optional<DictionaryResourceDto>;

namespace {

constexpr auto kPlaybackWaitLimit = std::chrono::seconds(30);
std::atomic<int64_t> gBackgroundValidations{0};

DictionaryStateError sessionDisposed() {
  return DictionaryStateError("Dictionary resource session disposed");
}

KorvaleBackendException invalidResponse() {
  return KorvaleBackendException(QStringLiteral("INVALID_DICTIONARY_RESOURCE_RESPONSE"),
                                 QStringLiteral("词典资源响应无效"), false);
}

DictionaryResourceDto validateOnWorker(DictionaryResourceDto resource) {
  QThread::currentThread()->setObjectName(QStringLiteral("dictionary-resource-validation"));
  ++gBackgroundValidations;
  return _prepareDictionaryResourceValidation(resource);
}

}  // namespace

int64_t countedImagePixels(const DictionaryImageDimensions& d) {
  return std::min<int64_t>(d.width, 1600) * std::min<int64_t>(d.height, 1200);
}

DictionaryResourceDto _prepareDictionaryResourceValidation(const DictionaryResourceDto& resource) {
  DictionaryResourceDto copy;
  copy.dictionaryId = resource.dictionaryId;
  copy.key = resource.key;
  copy.mediaType = resource.mediaType;
  // A copy of its own, so that the backend's buffer can go.
  copy.bytes = QByteArray(resource.bytes.constData(), resource.bytes.size());
  const auto* data = reinterpret_cast<const uint8_t*>(copy.bytes.constData());
  copy.validatedPayload =
      std::make_shared<const DictionaryResourcePayload>(_inspectDictionaryResourcePayload(
          copy.mediaType.toStdString(),
          PayloadBytes(data, static_cast<size_t>(copy.bytes.size()))));
  return copy;
}

namespace {

DictionaryResourcePayload payloadOf(const DictionaryResourceDto& resource) {
  if (resource.validatedPayload) return *resource.validatedPayload;
  const auto* data = reinterpret_cast<const uint8_t*>(resource.bytes.constData());
  return _inspectDictionaryResourcePayload(
      resource.mediaType.toStdString(),
      PayloadBytes(data, static_cast<size_t>(resource.bytes.size())));
}

}  // namespace

bool isPlayableDictionaryAudioResource(const DictionaryResourceDto& resource) {
  return payloadOf(resource).playableAudio;
}

std::optional<DictionaryImageDimensions> _validatedDictionaryImageDimensions(
    const DictionaryResourceDto& resource) {
  return payloadOf(resource).dimensions;
}

// --- Budget -------------------------------------------------------------------------------------

std::shared_ptr<DictionaryResourceBudget> DictionaryResourceBudget::create() {
  auto budget = std::shared_ptr<DictionaryResourceBudget>(new DictionaryResourceBudget());
  budget->_queue = readyFuture();
  return budget;
}

QFuture<ResourceAnswer> DictionaryResourceBudget::schedule(
    std::function<QFuture<ResourceAnswer>()> task) {
  if (_pendingLookups >= maximumPendingLookups) {
    return failedFuture<ResourceAnswer>(
        DictionaryResourceLimitException(DictionaryResourceLimit::requestCount));
  }
  ++_pendingLookups;
  // Coroutine arguments are named values: GCC 12 destroys temporary arguments twice.
  auto self = shared_from_this();
  QFuture<ResourceAnswer> step =
      futureOf([](std::shared_ptr<DictionaryResourceBudget> self, QFuture<void> previous,
                  std::function<QFuture<ResourceAnswer>()> task) -> QCoro::Task<ResourceAnswer> {
        co_await previous;
        struct PendingCount {
          DictionaryResourceBudget* budget;
          ~PendingCount() { --budget->_pendingLookups; }
        } pending{self.get()};
        QFuture<ResourceAnswer> running = task();
        co_return co_await running;
      }(self, _queue, std::move(task)));
  _queue = settled(step);
  return step;
}

bool DictionaryResourceBudget::tryReserve(int64_t bytes) {
  if (bytes <= 0 || _reservedBytes + bytes > maximumBytes) return false;
  _reservedBytes += bytes;
  return true;
}

bool DictionaryResourceBudget::tryReserveImage(int64_t pixels) {
  if (pixels <= 0 || _reservedImages >= maximumImages ||
      _reservedImagePixels + pixels > maximumImagePixels) {
    return false;
  }
  ++_reservedImages;
  _reservedImagePixels += pixels;
  return true;
}

void DictionaryResourceBudget::release(int64_t bytes) {
  if (bytes <= 0) return;
  _reservedBytes = std::max<int64_t>(0, _reservedBytes - bytes);
}

void DictionaryResourceBudget::releaseImages(int64_t count, int64_t pixels) {
  if (count > 0) _reservedImages = std::max<int64_t>(0, _reservedImages - count);
  if (pixels > 0) _reservedImagePixels = std::max<int64_t>(0, _reservedImagePixels - pixels);
}

// --- Audio player -------------------------------------------------------------------------------

class DictionaryResourceSession::AudioPlayback
    : public std::enable_shared_from_this<DictionaryResourceSession::AudioPlayback> {
 public:
  ~AudioPlayback() { dispose(); }

  QCoro::Task<void> play(DictionaryResourceDto resource) {
    auto self = shared_from_this();
    if (_disposed) throw DictionaryStateError("Dictionary audio player disposed");
    const DictionaryMemoryMedia item = createDictionaryMemoryMedia(resource.bytes);
    try {
      if (!_player) _player = dictionaryMediaPlayerFactory()(playerOptions());
      auto completion = std::make_shared<QPromise<void>>();
      completion->start();
      _completion = completion;
      const std::shared_ptr<DictionaryMediaPlayer> player = _player;
      QFuture<void> configured = configureDictionaryPronunciationPlayer(player);
      co_await configured;
      if (_disposed) {
        cleanupDictionaryMemoryMedia(item);
        co_return;
      }
      // No braced lists in coroutines: GCC 12 cannot copy their arrays into the frame.
      const QStringList files(item.path);
      QList<QFuture<void>> ends;
      ends.append(player->play(files));
      ends.append(completion->future());
      if (!player->completed()) {
        QFuture<void> ended = firstFinished(ends, kPlaybackWaitLimit);
        co_await ended;
      }
      if (_completion == completion) _completion.reset();
    } catch (...) {
      cleanupDictionaryMemoryMedia(item);
      throw;
    }
    if (_disposed) {
      cleanupDictionaryMemoryMedia(item);
      co_return;
    }
    if (_lastItem) cleanupDictionaryMemoryMedia(*_lastItem);
    _lastItem = item;
  }

  static DictionaryMediaPlayerOptions playerOptions() {
    DictionaryMediaPlayerOptions options;
    options.mediaTitle = QString::fromUtf8("霁岚英语词典发音");
    options.bufferBytes = DictionaryResourceLimits::resourceBytes;
    return options;
  }

  QFuture<void> stop() {
    if (auto completion = std::exchange(_completion, nullptr)) completion->finish();
    if (_player) _player->stop();
    return readyFuture();
  }

  void dispose() {
    if (_disposed) return;
    _disposed = true;
    if (auto completion = std::exchange(_completion, nullptr)) completion->finish();
    if (_player) {
      _player->dispose();
      _player.reset();
    }
    if (_lastItem) cleanupDictionaryMemoryMedia(*_lastItem);
    _lastItem.reset();
  }

 private:
  std::shared_ptr<DictionaryMediaPlayer> _player;
  std::optional<DictionaryMemoryMedia> _lastItem;
  std::shared_ptr<QPromise<void>> _completion;
  bool _disposed = false;
};

// --- Session ------------------------------------------------------------------------------------

// The session's asynchronous steps; each holds the session alive while it runs.
struct DictionaryResourceSessionSteps {
  using Session = std::shared_ptr<DictionaryResourceSession>;

  static QCoro::Task<ResourceAnswer> lookupStep(Session self, QFuture<void> previous, QString key,
                                                bool keep) {
    co_await previous;
    if (self->_disposed) throw sessionDisposed();
    if (self->_budget) {
      std::function<QFuture<ResourceAnswer>()> proper = [self, key, keep] {
        return futureOf(lookupProper(self, key, keep));
      };
      QFuture<ResourceAnswer> scheduled = self->_budget->schedule(std::move(proper));
      co_return co_await scheduled;
    }
    QCoro::Task<ResourceAnswer> proper = lookupProper(self, key, keep);
    co_return co_await std::move(proper);
  }

  static QCoro::Task<ResourceAnswer> lookupProper(Session self, QString key, bool keep) {
    if (self->_disposed) throw sessionDisposed();
    QFuture<ResourceAnswer> request =
        self->_backend->lookupDictionaryResource(self->_dictionaryId, key);
    ResourceAnswer answer = co_await request;
    QCoro::Task<ResourceAnswer> checked = validate(self, std::move(answer), key, keep);
    co_return co_await std::move(checked);
  }

  static QCoro::Task<ResourceAnswer> validate(Session self, ResourceAnswer answer, QString key,
                                              bool keep) {
    using Limits = DictionaryResourceLimits;
    if (!answer) co_return std::nullopt;
    if (self->_disposed) throw sessionDisposed();
    if (answer->dictionaryId != self->_dictionaryId ||
        !_sameDictionaryResourceIdentity(answer->key.toStdString(), key.toStdString()) ||
        answer->mediaType.size() > 128) {
      throw invalidResponse();
    }
    const int64_t size = answer->bytes.size();
    const auto overSessionBytes = [&] { return self->_cachedBytes + size > Limits::sessionBytes; };
    if (size < 1 || size > Limits::resourceBytes) {
      throw DictionaryResourceLimitException(DictionaryResourceLimit::resourceBytes);
    }
    if (keep && overSessionBytes()) {
      throw DictionaryResourceLimitException(DictionaryResourceLimit::cacheBytes);
    }
    DictionaryResourceDto validated;
    if (size <= Limits::inlineValidationBytes) {
      validated = _prepareDictionaryResourceValidation(*answer);
    } else {
      // Large payloads are checked off the UI thread, on a copy.
      QFuture<DictionaryResourceDto> checked = QtConcurrent::run(validateOnWorker, *answer);
      validated = co_await checked;
    }
    if (self->_disposed) throw sessionDisposed();
    if (keep && overSessionBytes()) {
      throw DictionaryResourceLimitException(DictionaryResourceLimit::cacheBytes);
    }
    const DictionaryResourcePayload& payload = *validated.validatedPayload;
    if (!payload.supported) throw DictionaryResourceUnsupportedException();
    int64_t pixels = 0;
    if (payload.dimensions) {
      pixels = countedImagePixels(*payload.dimensions);
      if (self->_cachedImages >= Limits::sessionImages ||
          self->_cachedImagePixels + pixels > Limits::decodedImagePixels) {
        throw DictionaryResourceLimitException(DictionaryResourceLimit::decodedImagePixels);
      }
    }
    if (keep && self->_budget) {
      if (!self->_budget->tryReserve(size)) {
        throw DictionaryResourceLimitException(DictionaryResourceLimit::cacheBytes);
      }
      if (payload.dimensions && !self->_budget->tryReserveImage(pixels)) {
        self->_budget->release(size);
        throw DictionaryResourceLimitException(DictionaryResourceLimit::decodedImagePixels);
      }
    }
    if (keep) {
      self->_cachedBytes += size;
      if (payload.dimensions) {
        ++self->_cachedImages;
        self->_cachedImagePixels += pixels;
      }
    }
    co_return validated;
  }

  static QCoro::Task<void> forgetOnFailure(Session self, QString key,
                                           QFuture<ResourceAnswer> request, uint64_t id) {
    try {
      co_await request;
    } catch (...) {
      const auto it = self->_cacheIds.constFind(key);
      if (it != self->_cacheIds.constEnd() && *it == id) {
        self->_cache.remove(key);
        self->_cacheIds.remove(key);
      }
    }
  }

  static void forgetOperation(DictionaryResourceSession* self, const QString& key, uint64_t id) {
    const auto it = self->_audioOperations.constFind(key);
    if (it != self->_audioOperations.constEnd() && it->id == id) self->_audioOperations.remove(key);
  }

  static QCoro::Task<void> audioOperation(Session self, QString key, int64_t generation,
                                          uint64_t id) {
    try {
      QFuture<ResourceAnswer> request = self->_enqueueResourceLookup(key, false);
      ResourceAnswer resource = co_await request;
      if (self->_disposed ||
          dictionaryAudioPlaybackCoordinator().interruptionGeneration() != generation) {
        forgetOperation(self.get(), key, id);
        co_return;
      }
      if (!resource) throw DictionaryResourceUnavailableException();
      if (!isPlayableDictionaryAudioResource(*resource)) {
        throw DictionaryResourceUnsupportedException();
      }
      QFuture<void> played = self->_enqueueAudioPlayback(std::move(*resource), generation);
      co_await played;
    } catch (...) {
      forgetOperation(self.get(), key, id);
      throw;
    }
    forgetOperation(self.get(), key, id);
  }

  static QCoro::Task<void> audioStep(Session self, QFuture<void> previous,
                                     DictionaryResourceDto resource, int64_t generation) {
    co_await previous;
    if (self->_disposed) throw sessionDisposed();
    auto& coordinator = dictionaryAudioPlaybackCoordinator();
    if (coordinator.interruptionGeneration() != generation) co_return;
    std::weak_ptr<DictionaryResourceSession::AudioPlayback> weakAudio = self->_audio;
    PlaybackStopCallback stop = [weakAudio] {
      if (auto audio = weakAudio.lock()) return audio->stop();
      return readyFuture();
    };
    QFuture<std::optional<DictionaryAudioPlaybackLease>> activation =
        coordinator.activate(self->_audio.get(), std::move(stop));
    const auto lease = co_await activation;
    if (lease && lease->isActive() && !self->_disposed) {
      QCoro::Task<void> playing = self->_audio->play(std::move(resource));
      co_await std::move(playing);
    }
  }

  static QCoro::Task<void> finishDisposal(Session self, QFuture<void> stopped,
                                          QFuture<void> audioQueue) {
    QCoro::Task<void> stopping = awaitIgnoringErrors(stopped);
    co_await std::move(stopping);
    QCoro::Task<void> draining = awaitIgnoringErrors(audioQueue);
    co_await std::move(draining);
    self->_audio->dispose();
  }
};

std::shared_ptr<DictionaryResourceSession> DictionaryResourceSession::create(
    std::shared_ptr<DictionaryResourceLookup> backend, QString dictionaryId,
    std::shared_ptr<DictionaryResourceBudget> sharedBudget) {
  return std::shared_ptr<DictionaryResourceSession>(new DictionaryResourceSession(
      std::move(backend), std::move(dictionaryId), std::move(sharedBudget)));
}

DictionaryResourceSession::DictionaryResourceSession(
    std::shared_ptr<DictionaryResourceLookup> backend, QString dictionaryId,
    std::shared_ptr<DictionaryResourceBudget> budget)
    : _backend(std::move(backend)),
      _dictionaryId(std::move(dictionaryId)),
      _budget(std::move(budget)),
      _audio(std::make_shared<AudioPlayback>()),
      _lookupQueue(readyFuture()),
      _audioQueue(readyFuture()) {}

DictionaryResourceSession::~DictionaryResourceSession() {
  // A session dropped without dispose still gives back its share of the budget.
  if (!_disposed && _budget) {
    _budget->release(_cachedBytes);
    _budget->releaseImages(_cachedImages, _cachedImagePixels);
  }
}

int64_t DictionaryResourceSession::backgroundValidations() {
  return gBackgroundValidations.load();
}

QFuture<ResourceAnswer> DictionaryResourceSession::lookup(const QString& key) {
  using Steps = DictionaryResourceSessionSteps;
  if (_disposed) return failedFuture<ResourceAnswer>(sessionDisposed());
  if (const auto it = _cache.constFind(key); it != _cache.constEnd()) return *it;
  if (_cache.size() >= DictionaryResourceLimits::cachedLookups) {
    return failedFuture<ResourceAnswer>(
        DictionaryResourceLimitException(DictionaryResourceLimit::requestCount));
  }
  QFuture<ResourceAnswer> request = _enqueueResourceLookup(key, true);
  const uint64_t id = ++_nextOperationId;
  _cache.insert(key, request);
  _cacheIds.insert(key, id);
  auto self = shared_from_this();
  futureOf(Steps::forgetOnFailure(self, key, request, id));
  return request;
}

QFuture<ResourceAnswer> DictionaryResourceSession::_enqueueResourceLookup(const QString& key,
                                                                          bool keep) {
  auto self = shared_from_this();
  QFuture<ResourceAnswer> step =
      futureOf(DictionaryResourceSessionSteps::lookupStep(self, _lookupQueue, key, keep));
  _lookupQueue = settled(step);
  return step;
}

QFuture<void> DictionaryResourceSession::playAudio(const QString& key) {
  using Steps = DictionaryResourceSessionSteps;
  if (_disposed) return failedFuture<void>(sessionDisposed());
  const int64_t generation = dictionaryAudioPlaybackCoordinator().interruptionGeneration();
  if (const auto it = _audioOperations.constFind(key);
      it != _audioOperations.constEnd() && it->generation == generation) {
    return it->future;
  }
  const uint64_t id = ++_nextOperationId;
  _audioOperations.insert(key, {generation, readyFuture(), id});
  auto self = shared_from_this();
  QFuture<void> operation = futureOf(Steps::audioOperation(self, key, generation, id));
  const auto it = _audioOperations.find(key);
  if (it != _audioOperations.end() && it->id == id) it->future = operation;
  return operation;
}

QFuture<void> DictionaryResourceSession::_enqueueAudioPlayback(DictionaryResourceDto resource,
                                                               int64_t generation) {
  auto self = shared_from_this();
  QFuture<void> step = futureOf(DictionaryResourceSessionSteps::audioStep(
      self, _audioQueue, std::move(resource), generation));
  _audioQueue = settled(step);
  return step;
}

QFuture<void> DictionaryResourceSession::stopAudio() {
  return dictionaryAudioPlaybackCoordinator().stop(_audio.get());
}

QFuture<void> DictionaryResourceSession::dispose() {
  if (_disposeResult) return *_disposeResult;
  _disposed = true;
  QFuture<void> stopped = stopAudio();
  _cache.clear();
  _cacheIds.clear();
  _audioOperations.clear();
  if (_budget) {
    _budget->release(_cachedBytes);
    _budget->releaseImages(_cachedImages, _cachedImagePixels);
  }
  _cachedBytes = 0;
  _cachedImages = 0;
  _cachedImagePixels = 0;
  auto self = shared_from_this();
  _disposeResult =
      futureOf(DictionaryResourceSessionSteps::finishDisposal(self, stopped, _audioQueue));
  return *_disposeResult;
}

}  // namespace korvale::app
