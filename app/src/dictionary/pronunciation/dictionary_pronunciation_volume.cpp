#include "dictionary_pronunciation_volume.hpp"

#include "dictionary_futures.hpp"
#include "dictionary_media_player.hpp"
#include "pronunciation_settings.hpp"

namespace korvale::app {

double dictionaryPronunciationPlaybackVolume() {
  return static_cast<double>(PronunciationSettingsStore::current().effectiveWordGain());
}

QFuture<void> configureDictionaryPronunciationPlayer(
    std::shared_ptr<DictionaryMediaPlayer> player) {
  return futureOf([](std::shared_ptr<DictionaryMediaPlayer> target) -> QCoro::Task<void> {
    QFuture<void> loaded = PronunciationSettingsStore::ensureLoaded();
    co_await loaded;
    configureAudioPlayerVolume(*target, dictionaryPronunciationPlaybackVolume());
  }(std::move(player)));
}

std::optional<QString> normalizeDictionaryPronunciationText(const QString& text, int maximumRunes) {
  const QString normalized = text.simplified();
  if (normalized.isEmpty()) return std::nullopt;
  if (normalized.toUcs4().size() > maximumRunes) return std::nullopt;
  const bool hasLetter = std::any_of(normalized.begin(), normalized.end(), [](QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  });
  if (!hasLetter) return std::nullopt;
  return normalized;
}

}  // namespace korvale::app
