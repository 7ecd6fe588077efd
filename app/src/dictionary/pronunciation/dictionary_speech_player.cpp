#include "dictionary_speech_player.hpp"

#include <optional>

#include "dictionary_audio_playback_coordinator.hpp"
#include "dictionary_backend_records.hpp"
#include "dictionary_futures.hpp"
#include "dictionary_recorded_pronunciation.hpp"
#include "dictionary_resource_session.hpp"
#include "pronunciation_settings.hpp"
#include "system_dictionary_pronunciation_service.hpp"

namespace korvale::app {

namespace {

struct PlayerState {
  std::shared_ptr<DictionaryRecordedPronunciation> recorded;
  int64_t wordRequest = 0;
};

PlayerState& state() {
  static PlayerState player;
  return player;
}

enum class SpeechKind { word, example };

struct Attempt {
  int64_t interruption;
  std::optional<int64_t> wordRequest;
  bool current() const {
    if (dictionaryAudioPlaybackCoordinator().interruptionGeneration() != interruption) return false;
    return !wordRequest || state().wordRequest == *wordRequest;
  }
};

bool isPhrase(const QString& text) {
  const QString trimmed = text.trimmed();
  return std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
}

QCoro::Task<DictionarySpeechSource> playProcedure(
    SpeechKind kind, DictionaryPronunciationAccent accent,
    std::shared_ptr<DictionaryPronunciationService> service, QString text,
    PlayPackaged playPackaged, bool useSystemFallback, std::optional<int64_t> wordRequest) {
  const Attempt attempt{dictionaryAudioPlaybackCoordinator().interruptionGeneration(), wordRequest};
  QFuture<void> loaded = PronunciationSettingsStore::ensureLoaded();
  co_await loaded;
  if (!attempt.current()) co_return DictionarySpeechSource::failed;
  if (kind == SpeechKind::word) {
    if (isPhrase(text)) {
      QFuture<bool> phrase = service->speakOnlinePhraseOnly(text, accent);
      const bool spoken = co_await phrase;
      if (spoken) co_return DictionarySpeechSource::online;
      throw DictionaryStateError(kPhraseVoiceUnavailable);
    }
    if (auto recorded = state().recorded) {
      const QString source = PronunciationSettingsStore::current().source;
      std::optional<QString> dictionaryId;
      if (source.startsWith(QStringLiteral("dictionary:"))) {
        dictionaryId = source.mid(11);
      } else if (source == QStringLiteral("default")) {
        QFuture<std::optional<QString>> finding = recorded->defaultDictionaryId();
        dictionaryId = co_await finding;
      }
      if (!attempt.current()) co_return DictionarySpeechSource::failed;
      if (dictionaryId && !dictionaryId->isEmpty()) {
        QFuture<bool> playing =
            recorded->play(text, *dictionaryId, accent, [attempt] { return attempt.current(); });
        const bool played = co_await playing;
        if (played) co_return DictionarySpeechSource::packaged;
      }
    }
    if (!attempt.current()) co_return DictionarySpeechSource::failed;
    QFuture<bool> online = trySpeakOnlineDictionaryPronunciation(service, text, accent);
    const bool spokenOnline = co_await online;
    if (spokenOnline) co_return DictionarySpeechSource::online;
  }
  bool packaged = false;
  if (!attempt.current()) {
    packaged = true;
  } else if (playPackaged) {
    try {
      QFuture<bool> playing = playPackaged();
      packaged = co_await playing;
    } catch (...) {
      packaged = false;
    }
  }
  if (packaged) co_return DictionarySpeechSource::packaged;
  if (!attempt.current()) co_return DictionarySpeechSource::failed;
  if (useSystemFallback) {
    QFuture<void> speaking = service->speakSystemOnly(text, accent);
    co_await speaking;
    co_return DictionarySpeechSource::system;
  }
  co_return DictionarySpeechSource::failed;
}

}  // namespace

void DictionarySpeechPlayer::configureBackend(std::shared_ptr<DictionaryBackend> backend) {
  auto previous =
      std::exchange(state().recorded, DictionaryRecordedPronunciation::create(std::move(backend)));
  if (previous) previous->dispose();
  PronunciationSettingsStore::ensureLoaded();
}

std::shared_ptr<DictionaryRecordedPronunciation> DictionarySpeechPlayer::recordedPronunciation() {
  return state().recorded;
}

QFuture<DictionarySpeechSource> DictionarySpeechPlayer::playWord(
    DictionaryPronunciationAccent accent, std::shared_ptr<DictionaryPronunciationService> service,
    const QString& text, PlayPackaged playPackaged) {
  const int64_t request = ++state().wordRequest;
  QCoro::Task<DictionarySpeechSource> attempt = playProcedure(
      SpeechKind::word, accent, std::move(service), text, std::move(playPackaged), true, request);
  return futureOf(std::move(attempt));
}

QFuture<DictionarySpeechSource> DictionarySpeechPlayer::playExample(
    DictionaryPronunciationAccent accent, PlayPackaged playPackaged,
    std::shared_ptr<DictionaryPronunciationService> service, const QString& text,
    bool useSystemFallback) {
  QCoro::Task<DictionarySpeechSource> attempt =
      playProcedure(SpeechKind::example, accent, std::move(service), text, std::move(playPackaged),
                    useSystemFallback, std::nullopt);
  return futureOf(std::move(attempt));
}

QFuture<void> DictionarySpeechPlayer::playPackagedOnly(std::function<QFuture<void>()> play) {
  return play();
}

bool DictionarySpeechPlayer::stillOwnsPlayback(const DictionaryPronunciationService* service,
                                               DictionarySpeechSource source) {
  const PlaybackOwner owner = dictionaryAudioPlaybackCoordinator().owner();
  switch (source) {
    case DictionarySpeechSource::packaged:
      return state().recorded && owner == state().recorded.get();
    case DictionarySpeechSource::online:
    case DictionarySpeechSource::system:
      return service != nullptr && owner == service->owner();
    case DictionarySpeechSource::failed:
      break;
  }
  return false;
}

void DictionarySpeechPlayer::cancelWordRequest(int64_t request) {
  if (state().wordRequest == request) ++state().wordRequest;
}

int64_t DictionarySpeechPlayer::currentWordRequest() {
  return state().wordRequest;
}

int64_t DictionarySpeechPlayer::beginWordRequest() {
  return ++state().wordRequest;
}

void DictionarySpeechPlayer::resetForTesting() {
  if (auto recorded = std::exchange(state().recorded, nullptr)) recorded->dispose();
  state().wordRequest = 0;
}

}  // namespace korvale::app
