// Recorded pronunciations of imported dictionaries: for a word and one chosen dictionary, the
// recorded audio of the wanted accent, played; the default pronunciation dictionary; which
// dictionaries really hold word audio; and each dictionary's family label. UI event loop only.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "dictionary_backend_records.hpp"
#include "dictionary_html_sanitizer.hpp"
#include "dictionary_media_player.hpp"
#include "dictionary_pronunciation_accent.hpp"

namespace korvale::app {

class DictionaryRecordedPronunciation
    : public std::enable_shared_from_this<DictionaryRecordedPronunciation> {
 public:
  using BeforeProbe = std::function<QFuture<bool>()>;
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

  static std::shared_ptr<DictionaryRecordedPronunciation> create(
      std::shared_ptr<DictionaryBackend> backend, SteadyClock clock = {});
  ~DictionaryRecordedPronunciation();

  // True when it played, or when the request was overtaken before anything started; false when
  // nothing playable was found or playback failed. A failed dictionary listing fails it.
  QFuture<bool> play(const QString& word, const QString& dictionaryId,
                     DictionaryPronunciationAccent accent, std::function<bool()> isCurrent);
  QFuture<QList<DictionaryResourceDto>> resolveAudio(const QString& word,
                                                     const QString& dictionaryId,
                                                     DictionaryPronunciationAccent accent);
  QFuture<std::optional<DictionaryResourceDto>> _findResource(
      const QString& word, const QString& dictionaryId, DictionaryPronunciationAccent accent,
      std::optional<QList<DictionaryEntryDto>> entries = std::nullopt,
      BeforeProbe beforeProbe = {});
  // Searched at most once a minute.
  QFuture<std::optional<QString>> defaultDictionaryId();
  QFuture<QList<DictionaryInfoDto>> availableDictionaries(BeforeProbe beforeProbe = {});
  QFuture<void> dispose();

  static std::optional<QString> sourceLabel(const DictionaryInfoDto& dictionary);
  // The accent score of a sound reference for the wanted accent (3, 1 or 0).
  static int accentScore(const DictionaryMediaReference& reference,
                         DictionaryPronunciationAccent wanted);
  // False for example-sentence audio.
  static bool isWordAudioKey(const QString& key);

 private:
  friend struct RecordedPronunciationSteps;
  DictionaryRecordedPronunciation(std::shared_ptr<DictionaryBackend> backend, SteadyClock clock);

  std::shared_ptr<DictionaryBackend> _backend;
  SteadyClock _clock;
  std::shared_ptr<DictionaryMediaPlayer> _player;
  QList<DictionaryMemoryMedia> _activeMedia;
  std::optional<QFuture<std::optional<QString>>> _defaultSearch;
  std::chrono::steady_clock::time_point _defaultSearchStarted;
};

}  // namespace korvale::app
