#include "pronunciation_settings.hpp"

#include <cmath>

#include "dictionary_futures.hpp"
#include "dictionary_preference_store.hpp"

namespace korvale::app {

namespace {

PronunciationSettings& currentSettings() {
  static PronunciationSettings settings;
  return settings;
}

std::optional<QFuture<void>>& loadFuture() {
  static std::optional<QFuture<void>> future;
  return future;
}

}  // namespace

struct PronunciationSettingsSteps {
  static QCoro::Task<void> read() {
    try {
      auto preferences = dictionaryPreferenceStore();
      auto source = preferences->getString(QString::fromLatin1(kAudioSourceKey));
      auto wordGain = preferences->getInt(QString::fromLatin1(kWordGainKey));
      auto listeningGain = preferences->getInt(QString::fromLatin1(kListeningGainKey));
      const std::optional<QString> storedSource = co_await source;
      const std::optional<int64_t> storedWord = co_await wordGain;
      const std::optional<int64_t> storedListening = co_await listeningGain;
      PronunciationSettings settings(storedSource.value_or(QStringLiteral("default")));
      if (storedWord) settings.wordGain = PronunciationSettings::normalizeGain(*storedWord);
      if (storedListening) {
        settings.listeningGain = PronunciationSettings::normalizeGain(*storedListening);
      }
      PronunciationSettingsStore::assign(std::move(settings));
    } catch (...) {
      // A failing read keeps what is there; it is never reported.
    }
  }

  static QCoro::Task<void> save(PronunciationSettings requested) {
    QFuture<void> loaded = PronunciationSettingsStore::ensureLoaded();
    co_await loaded;
    const PronunciationSettings previous = currentSettings();
    PronunciationSettings settings(requested.source);
    if (requested.wordGain)
      settings.wordGain = PronunciationSettings::normalizeGain(*requested.wordGain);
    if (requested.listeningGain) {
      settings.listeningGain = PronunciationSettings::normalizeGain(*requested.listeningGain);
    }
    PronunciationSettingsStore::assign(settings);
    try {
      auto preferences = dictionaryPreferenceStore();
      const QString sourceKey = QString::fromLatin1(kAudioSourceKey);
      QFuture<void> written = preferences->setString(sourceKey, settings.source);
      co_await written;
      if (settings.wordGain) {
        const QString key = QString::fromLatin1(kWordGainKey);
        written = preferences->setInt(key, *settings.wordGain);
        co_await written;
      }
      if (settings.listeningGain) {
        const QString key = QString::fromLatin1(kListeningGainKey);
        written = preferences->setInt(key, *settings.listeningGain);
        co_await written;
      }
    } catch (...) {
      PronunciationSettingsStore::assign(previous);
      throw;
    }
  }
};

PronunciationSettings PronunciationSettings::copyWith(std::optional<QString> newSource,
                                                      std::optional<int> newWordGain,
                                                      std::optional<int> newListeningGain) const {
  return PronunciationSettings(newSource.value_or(source), newWordGain ? newWordGain : wordGain,
                               newListeningGain ? newListeningGain : listeningGain);
}

int PronunciationSettings::normalizeGain(int64_t gain) {
  return static_cast<int>(std::clamp<int64_t>(gain, 100, 500));
}

const PronunciationSettings& PronunciationSettingsStore::current() {
  return currentSettings();
}

PronunciationSettingsNotifier& PronunciationSettingsStore::notifier() {
  static PronunciationSettingsNotifier notifier;
  return notifier;
}

void PronunciationSettingsStore::assign(PronunciationSettings settings) {
  currentSettings() = std::move(settings);
  emit notifier().changed();
}

QFuture<void> PronunciationSettingsStore::ensureLoaded() {
  if (!loadFuture()) loadFuture() = futureOf(PronunciationSettingsSteps::read());
  return *loadFuture();
}

QFuture<void> PronunciationSettingsStore::reload() {
  loadFuture() = futureOf(PronunciationSettingsSteps::read());
  return *loadFuture();
}

QFuture<void> PronunciationSettingsStore::save(PronunciationSettings settings) {
  return futureOf(PronunciationSettingsSteps::save(std::move(settings)));
}

void PronunciationSettingsStore::resetForTesting() {
  loadFuture().reset();
  currentSettings() = PronunciationSettings();
}

int DictionaryPronunciationCachePreferences::maximumGb() const {
  const double gb = static_cast<double>(maximumBytes) / 1'073'741'824.0;
  return static_cast<int>(std::clamp<long>(std::lround(gb), 1L, 64L));
}

QString DictionaryPronunciationCachePreferences::maximumLabel() const {
  return QString::number(maximumGb()) + QStringLiteral(" GB");
}

DictionaryPronunciationCachePreferences DictionaryPronunciationCachePreferences::bytesFromGb(
    int64_t gigabytes) {
  // Shifting by 30 bits; counts beyond the limit are normalised anyway.
  const int64_t bounded = std::clamp<int64_t>(gigabytes, -(int64_t{1} << 32), int64_t{1} << 32);
  return DictionaryPronunciationCachePreferences(bounded * 1'073'741'824);
}

int64_t DictionaryPronunciationCachePreferences::normalize(int64_t bytes) {
  return std::clamp(bytes, minimumBytes, maximumBytesLimit);
}

QFuture<DictionaryPronunciationCachePreferences>
SharedPreferencesDictionaryPronunciationCachePreferencesRepository::load() {
  return futureOf([]() -> QCoro::Task<DictionaryPronunciationCachePreferences> {
    const auto preferences = dictionaryPreferenceStore();
    const QString key = QString::fromLatin1(kOnlineCacheMaximumKey);
    QFuture<std::optional<int64_t>> reading = preferences->getInt(key);
    const auto stored = co_await reading;
    co_return DictionaryPronunciationCachePreferences(
        stored.value_or(DictionaryPronunciationCachePreferences::defaultBytes));
  }());
}

QFuture<void> SharedPreferencesDictionaryPronunciationCachePreferencesRepository::save(
    DictionaryPronunciationCachePreferences preferences) {
  return dictionaryPreferenceStore()->setInt(QString::fromLatin1(kOnlineCacheMaximumKey),
                                             preferences.maximumBytes);
}

}  // namespace korvale::app
