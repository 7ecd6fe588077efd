// The media player that every dictionary pronunciation plays through, and the in-memory media
// items it plays: bytes held in a temporary file of a private folder. The player only ever opens
// such local files: no network, no scripts, no video.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace korvale::app {

struct DictionaryMediaPlayerOptions {
  QString mediaTitle;
  qint64 bufferBytes = 32 * 1024 * 1024;
  // The native audio output; empty for the system's default (tests use "null").
  QString audioOutput;
};

class DictionaryMediaPlayer {
 public:
  virtual ~DictionaryMediaPlayer() = default;
  // A property of the native engine ("mute", "volume-max"), written as text.
  virtual void setProperty(const QString& name, const QString& value) = 0;
  virtual void setVolume(double percent) = 0;
  // Opens the files as a playlist from the first and starts playing. The future completes when
  // the last item has finished playing, or fails when the media cannot be played.
  virtual QFuture<void> play(const QStringList& files) = 0;
  virtual bool completed() const = 0;
  virtual void stop() = 0;
  virtual void dispose() = 0;
};

// Players are shared so that a step still holding one after its owner disposed it stays safe (a
// disposed player ignores every call).
using DictionaryMediaPlayerFactory =
    std::function<std::shared_ptr<DictionaryMediaPlayer>(const DictionaryMediaPlayerOptions&)>;

// The factory players are made with: libmpv with no video and file access only, unless a test
// installs another.
DictionaryMediaPlayerFactory& dictionaryMediaPlayerFactory();
std::shared_ptr<DictionaryMediaPlayer> createMpvDictionaryMediaPlayer(
    const DictionaryMediaPlayerOptions& options);

// An in-memory media item: its bytes in a temporary file.
struct DictionaryMemoryMedia {
  QString path;
};

// Writes the bytes to a new private temporary file; fails with a runtime error when it cannot.
DictionaryMemoryMedia createDictionaryMemoryMedia(const QByteArray& bytes);
// Deletes the item's temporary file if it exists; file-system errors are ignored.
void cleanupDictionaryMemoryMedia(const DictionaryMemoryMedia& media);

// The volume routine every pronunciation player uses: clamps to 0-500 %, and prepares the native
// engine for boosted output first ("mute" no, "volume-max" the volume rounded up within 200-500).
void configureAudioPlayerVolume(DictionaryMediaPlayer& player, double percent);

}  // namespace korvale::app
