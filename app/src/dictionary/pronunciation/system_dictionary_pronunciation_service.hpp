// A page's pronunciation service: speaks a text with the online voice or the operating system's
// speech synthesis, one operation at a time, drops requests that a newer request or an
// interruption overtook, takes and gives up the process-wide playback ownership, and shuts down
// only after its pending operations have ended. UI event loop only.
#pragma once

#include <QFuture>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "dictionary_audio_playback_coordinator.hpp"
#include "dictionary_pronunciation_accent.hpp"

namespace korvale::app {

class DictionaryOnlinePronunciationAudioSource;
class DictionaryOnlinePronunciationAudioPlayback;

// What the speech player and the audio controls ask of a page's service.
class DictionaryPronunciationService {
 public:
  virtual ~DictionaryPronunciationService() = default;
  // The system voice; fails when the text cannot be spoken or the voice fails.
  virtual QFuture<void> speakSystemOnly(const QString& text,
                                        DictionaryPronunciationAccent accent) = 0;
  // The online voice, word by word when the whole phrase has no audio. True: spoken, or overtaken.
  virtual QFuture<bool> speakOnlinePhraseOnly(const QString& text,
                                              DictionaryPronunciationAccent accent) = 0;
  // The online voice for one word, never word by word.
  virtual QFuture<bool> speakOnlineWordOnly(const QString& text,
                                            DictionaryPronunciationAccent accent) = 0;
  virtual QFuture<void> stop() = 0;
  virtual QFuture<void> dispose() = 0;
  // The service's identity as a playback owner.
  PlaybackOwner owner() const { return this; }
};

// The online voice for one word through a service; any error gives false.
QFuture<bool> trySpeakOnlineDictionaryPronunciation(
    std::shared_ptr<DictionaryPronunciationService> service, const QString& text,
    DictionaryPronunciationAccent accent);

// The operating system's speech synthesis; each operation answers whether it succeeded.
class DictionaryTextToSpeechEngine {
 public:
  virtual ~DictionaryTextToSpeechEngine() = default;
  virtual QFuture<bool> setLanguage(const QString& languageTag) = 0;
  virtual QFuture<bool> setVolume(double volume) = 0;
  // Answers only when speaking has finished.
  virtual QFuture<bool> speak(const QString& text) = 0;
  virtual QFuture<bool> stop() = 0;
};

using DictionaryTextToSpeechEngineFactory =
    std::function<std::shared_ptr<DictionaryTextToSpeechEngine>()>;
using DictionaryOnlinePlaybackFactory =
    std::function<std::shared_ptr<DictionaryOnlinePronunciationAudioPlayback>()>;

// QTextToSpeech behind the engine interface.
std::shared_ptr<DictionaryTextToSpeechEngine> createPlatformDictionaryTextToSpeechEngine();

class SystemDictionaryPronunciationService final
    : public DictionaryPronunciationService,
      public std::enable_shared_from_this<SystemDictionaryPronunciationService> {
 public:
  struct Options {
    // Compared by equality; each new request anywhere that changes it silences this service.
    std::function<QVariant()> requestRevision;
    DictionaryTextToSpeechEngineFactory engineFactory;
    std::shared_ptr<DictionaryOnlinePronunciationAudioSource> onlineSource;
    DictionaryOnlinePlaybackFactory onlinePlaybackFactory;
  };

  static std::shared_ptr<SystemDictionaryPronunciationService> create(Options options = {});

  QFuture<void> speakSystemOnly(const QString& text, DictionaryPronunciationAccent accent) override;
  QFuture<bool> speakOnlinePhraseOnly(const QString& text,
                                      DictionaryPronunciationAccent accent) override;
  QFuture<bool> speakOnlineWordOnly(const QString& text,
                                    DictionaryPronunciationAccent accent) override;
  QFuture<void> stop() override;
  QFuture<void> dispose() override;

 private:
  friend struct PronunciationServiceSteps;
  explicit SystemDictionaryPronunciationService(Options options);

  struct Currency {
    int64_t counter;
    std::optional<QVariant> revision;
    int64_t interruption;
  };
  Currency currency() const;
  bool isCurrent(const Currency& taken) const;
  QFuture<bool> speakOnline(const QString& text, DictionaryPronunciationAccent accent,
                            bool fallbackToWords);
  QFuture<void> stopActivePlayback();

  Options _options;
  std::optional<DictionaryAudioPlaybackLease> _lease;
  std::shared_ptr<DictionaryTextToSpeechEngine> _engine;
  std::shared_ptr<DictionaryOnlinePronunciationAudioPlayback> _onlinePlayback;
  QFuture<void> _operationChain;
  std::optional<QFuture<void>> _disposal;
  bool _disposed = false;
  int64_t _requestCounter = 0;
};

}  // namespace korvale::app
