// Word and phrase audio from the online dictionary voice service, with the recent answers kept in
// memory and the downloaded files in a size-limited disk cache in a private temporary folder, and
// a playback object for audio held in memory. The service's host is a setting that is empty by
// default: no request is made until the user sets one. UI event loop only.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dictionary_media_player.hpp"
#include "dictionary_pronunciation_accent.hpp"

namespace korvale::app {

struct DictionaryOnlinePronunciationAudioSegment {
  QByteArray bytes;
  QString mimeType;  // "audio/mpeg" or "audio/wav"
  QUrl uri;
};

class DictionaryOnlinePronunciationAudio {
 public:
  // Fails with std::invalid_argument for an empty list.
  static DictionaryOnlinePronunciationAudio fromSegments(
      QList<DictionaryOnlinePronunciationAudioSegment> segments);
  const QList<DictionaryOnlinePronunciationAudioSegment>& segments() const { return _segments; }

 private:
  explicit DictionaryOnlinePronunciationAudio(QList<DictionaryOnlinePronunciationAudioSegment> s)
      : _segments(std::move(s)) {}
  QList<DictionaryOnlinePronunciationAudioSegment> _segments;
};

class DictionaryOnlinePronunciationDiskCache {
 public:
  virtual ~DictionaryOnlinePronunciationDiskCache() = default;
  virtual QFuture<std::optional<QByteArray>> read(const QUrl& uri) = 0;
  // Never fails.
  virtual QFuture<void> write(const QUrl& uri, const QByteArray& bytes) = 0;
  virtual QFuture<void> dispose() = 0;
};

class FileSystemDictionaryOnlinePronunciationDiskCache final
    : public DictionaryOnlinePronunciationDiskCache {
 public:
  static constexpr int maximumFiles = 8192;
  static constexpr qint64 maximumFileBytes = 524'288;

  // `directory` null: the private temporary folder "korvale-online-pronunciation". `limit` null:
  // the configured limit of the preferences.
  FileSystemDictionaryOnlinePronunciationDiskCache(
      qint64 builtInLimit, std::function<std::optional<QString>()> directory = {},
      std::function<QFuture<qint64>()> configuredLimit = {});

  QFuture<std::optional<QByteArray>> read(const QUrl& uri) override;
  QFuture<void> write(const QUrl& uri, const QByteArray& bytes) override;
  QFuture<void> dispose() override;
  ~FileSystemDictionaryOnlinePronunciationDiskCache() override {
    if (_alive) *_alive = false;
  }

  // The file of a URI: lower-case hexadecimal SHA-256 of its text form and ".mp3".
  static QString fileNameFor(const QUrl& uri);
  // Removes empty files, then the oldest beyond 8,192 files or beyond the byte limit.
  static void _enforceLimits(const QString& directory, qint64 limit);

 private:
  std::optional<QString> resolveDirectory();

  qint64 _builtInLimit;
  std::function<std::optional<QString>()> _directoryResolver;
  std::function<QFuture<qint64>()> _configuredLimit;
  std::optional<std::optional<QString>> _directory;
  std::shared_ptr<bool> _alive;  // read by writes still running when the cache goes
  bool _disposed = false;

  friend struct DiskCacheSteps;
};

class DictionaryOnlinePronunciationAudioSource {
 public:
  virtual ~DictionaryOnlinePronunciationAudioSource() = default;
  virtual QFuture<std::optional<DictionaryOnlinePronunciationAudio>> lookup(
      const QString& text, DictionaryPronunciationAccent accent) = 0;
  virtual QFuture<void> dispose() = 0;
};

// The preference that holds the voice service's host (empty: no online voice).
inline constexpr const char* kOnlinePronunciationHostKey =
    "korvale.dictionary.onlinePronunciation.host.v1";

class HttpDictionaryOnlinePronunciationAudioSource final
    : public DictionaryOnlinePronunciationAudioSource,
      public std::enable_shared_from_this<HttpDictionaryOnlinePronunciationAudioSource> {
 public:
  static constexpr int requestTimeoutMs = 4000;
  static constexpr int memoryCacheCapacity = 96;
  static constexpr qint64 largestAudioBytes = 524'288;

  // `host` null: read from the preferences at each look-up.
  static std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource> create(
      std::shared_ptr<DictionaryOnlinePronunciationDiskCache> diskCache = nullptr,
      std::function<QFuture<QString>()> host = {}, int timeoutMs = requestTimeoutMs);

  QFuture<std::optional<DictionaryOnlinePronunciationAudio>> lookup(
      const QString& text, DictionaryPronunciationAccent accent) override;
  QFuture<void> dispose() override;

  // The request URIs for a normalised text: none without a host; a host may be written as a
  // loopback base URL ("http://127.0.0.1:8080") for tests.
  static QList<QUrl> requestUris(const QString& host, const QString& text,
                                 DictionaryPronunciationAccent accent);

 private:
  friend struct OnlinePronunciationSteps;
  HttpDictionaryOnlinePronunciationAudioSource(
      std::shared_ptr<DictionaryOnlinePronunciationDiskCache> diskCache,
      std::function<QFuture<QString>()> host, int timeoutMs);

  std::unique_ptr<QNetworkAccessManager> _network;
  std::shared_ptr<DictionaryOnlinePronunciationDiskCache> _diskCache;
  std::function<QFuture<QString>()> _host;
  int _timeoutMs;
  QList<QPair<QString, DictionaryOnlinePronunciationAudio>> _memoryCache;  // oldest first
  bool _disposed = false;
};

// Recognised from the bytes: "audio/mpeg", "audio/wav", or none.
std::optional<QString> _detectedOnlinePronunciationMimeType(const QByteArray& bytes);

class DictionaryOnlinePronunciationAudioPlayback {
 public:
  virtual ~DictionaryOnlinePronunciationAudioPlayback() = default;
  virtual QFuture<void> play(DictionaryOnlinePronunciationAudio audio) = 0;
  virtual QFuture<void> stop() = 0;
  virtual QFuture<void> dispose() = 0;
};

class PlayerDictionaryOnlinePronunciationAudioPlayback final
    : public DictionaryOnlinePronunciationAudioPlayback,
      public std::enable_shared_from_this<PlayerDictionaryOnlinePronunciationAudioPlayback> {
 public:
  static std::shared_ptr<PlayerDictionaryOnlinePronunciationAudioPlayback> create();
  ~PlayerDictionaryOnlinePronunciationAudioPlayback() override;
  QFuture<void> play(DictionaryOnlinePronunciationAudio audio) override;
  QFuture<void> stop() override;
  QFuture<void> dispose() override;

 private:
  friend struct OnlinePlaybackSteps;
  PlayerDictionaryOnlinePronunciationAudioPlayback() = default;

  std::shared_ptr<DictionaryMediaPlayer> _player;
  std::shared_ptr<QPromise<void>> _pending;
  QList<DictionaryMemoryMedia> _activeMedia;
  bool _disposed = false;
};

}  // namespace korvale::app
