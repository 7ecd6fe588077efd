// The loudness of dictionary pronunciation, applied by every pronunciation player before it opens
// media, and the normal form of a text to pronounce.
#pragma once

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace korvale::app {

class DictionaryMediaPlayer;

// The word gain of the current pronunciation settings, in percent (100 means unchanged).
double dictionaryPronunciationPlaybackVolume();
// Waits for the settings to be loaded, then applies the word gain to the player.
QFuture<void> configureDictionaryPronunciationPlayer(std::shared_ptr<DictionaryMediaPlayer> player);

// White space collapsed and trimmed; none when empty, longer than `maximumRunes` code points, or
// without any ASCII letter.
std::optional<QString> normalizeDictionaryPronunciationText(const QString& text,
                                                            int maximumRunes = 160);

}  // namespace korvale::app
