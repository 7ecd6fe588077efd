// Where word pronunciations come from and how loud word and listening playback are, kept for the
// whole application in the key-value preferences; and the size limit of the online pronunciation
// disk cache. UI event loop only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvale::app {

class PronunciationSettings {
 public:
  PronunciationSettings(QString source = QStringLiteral("default"),
                        std::optional<int> wordGain = std::nullopt,
                        std::optional<int> listeningGain = std::nullopt)
      : source(std::move(source)), wordGain(wordGain), listeningGain(listeningGain) {}

  // An omitted value keeps the old one, so a gain cannot be turned back to unset.
  PronunciationSettings copyWith(std::optional<QString> source = std::nullopt,
                                 std::optional<int> wordGain = std::nullopt,
                                 std::optional<int> listeningGain = std::nullopt) const;
  int effectiveWordGain() const { return wordGain.value_or(100); }
  int effectiveListeningGain() const { return listeningGain.value_or(100); }
  // Below 100 gives 100, above 500 gives 500.
  static int normalizeGain(int64_t gain);

  QString source;
  std::optional<int> wordGain;
  std::optional<int> listeningGain;
};

inline constexpr const char* kAudioSourceKey = "korvale.audio.source.v1";
inline constexpr const char* kWordGainKey = "korvale.audio.wordGain.v1";
inline constexpr const char* kListeningGainKey = "korvale.audio.listeningGain.v1";
inline constexpr const char* kOnlineCacheMaximumKey =
    "korvale.dictionary.onlinePronunciation.cacheMaximumBytes.v1";

// The observable holder of the current settings; every assignment notifies.
class PronunciationSettingsNotifier : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

class PronunciationSettingsStore {
 public:
  static const PronunciationSettings& current();
  static PronunciationSettingsNotifier& notifier();
  // Completes once the settings were read; the first call starts the read.
  static QFuture<void> ensureLoaded();
  // Starts a new read and makes it the one ensureLoaded returns.
  static QFuture<void> reload();
  // Publishes at once, then stores; a failed write restores the previous value and fails.
  static QFuture<void> save(PronunciationSettings settings);
  // Back to the state before any read (tests).
  static void resetForTesting();

 private:
  friend struct PronunciationSettingsSteps;
  static void assign(PronunciationSettings settings);
};

class DictionaryPronunciationCachePreferences {
 public:
  static constexpr int64_t minimumBytes = 1'073'741'824;
  static constexpr int64_t maximumBytesLimit = 68'719'476'736;
  static constexpr int64_t defaultBytes = 2'147'483'648;

  explicit DictionaryPronunciationCachePreferences(int64_t bytes = defaultBytes)
      : maximumBytes(normalize(bytes)) {}
  int maximumGb() const;
  QString maximumLabel() const;
  DictionaryPronunciationCachePreferences copyWith(int64_t bytes) const {
    return DictionaryPronunciationCachePreferences(bytes);
  }
  static DictionaryPronunciationCachePreferences bytesFromGb(int64_t gigabytes);
  static int64_t normalize(int64_t bytes);
  bool operator==(const DictionaryPronunciationCachePreferences&) const = default;

  int64_t maximumBytes;
};

class DictionaryPronunciationCachePreferencesRepository {
 public:
  virtual ~DictionaryPronunciationCachePreferencesRepository() = default;
  virtual QFuture<DictionaryPronunciationCachePreferences> load() = 0;
  virtual QFuture<void> save(DictionaryPronunciationCachePreferences preferences) = 0;
};

class SharedPreferencesDictionaryPronunciationCachePreferencesRepository final
    : public DictionaryPronunciationCachePreferencesRepository {
 public:
  QFuture<DictionaryPronunciationCachePreferences> load() override;
  QFuture<void> save(DictionaryPronunciationCachePreferences preferences) override;
};

}  // namespace korvale::app
