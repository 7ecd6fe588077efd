#include "online_pronunciation_audio.hpp"

#include <qcoro/qcoronetworkreply.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QTimer>
#include <chrono>
#include <stdexcept>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "dictionary_futures.hpp"
#include "dictionary_preference_store.hpp"
#include "dictionary_pronunciation_volume.hpp"
#include "dictionary_resource_session.hpp"
#include "private_temporary_folder.hpp"
#include "pronunciation_settings.hpp"

namespace korvale::app {

namespace {

using AudioAnswer = std::optional<DictionaryOnlinePronunciationAudio>;
using Segment = DictionaryOnlinePronunciationAudioSegment;

constexpr auto kPlaybackWaitLimit = std::chrono::seconds(15);

DictionaryStateError sourceDisposed() {
  return DictionaryStateError("Online pronunciation source disposed");
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// application/x-www-form-urlencoded: unreserved characters stay, spaces become "+".
QByteArray formEncoded(const QString& value) {
  QByteArray out;
  for (const char c : value.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '.' || b == '*') {
      out.append(c);
    } else if (b == ' ') {
      out.append('+');
    } else {
      out.append('%');
      out.append(QByteArray::number(b >> 4, 16).toUpper());
      out.append(QByteArray::number(b & 15, 16).toUpper());
    }
  }
  return out;
}

QString defaultCacheDirectoryName() {
  return QStringLiteral("korvale-online-pronunciation");
}

QFuture<qint64> loadConfiguredLimit() {
  return futureOf([]() -> QCoro::Task<qint64> {
    SharedPreferencesDictionaryPronunciationCachePreferencesRepository repository;
    QFuture<DictionaryPronunciationCachePreferences> loading = repository.load();
    const DictionaryPronunciationCachePreferences preferences = co_await loading;
    co_return qint64(preferences.maximumBytes);
  }());
}

QFuture<QString> hostFromPreferences() {
  return futureOf([]() -> QCoro::Task<QString> {
    const auto store = dictionaryPreferenceStore();
    const QString key = QString::fromLatin1(kOnlinePronunciationHostKey);
    QFuture<std::optional<QString>> reading = store->getString(key);
    const std::optional<QString> host = co_await reading;
    co_return host.value_or(QString());
  }());
}

#ifndef _WIN32
struct CacheFile {
  QByteArray path;
  qint64 size;
  int64_t modifiedNs;
};

int64_t modifiedNanoseconds(const struct stat& info) {
  return int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}
#endif

}  // namespace

DictionaryOnlinePronunciationAudio DictionaryOnlinePronunciationAudio::fromSegments(
    QList<DictionaryOnlinePronunciationAudioSegment> segments) {
  if (segments.isEmpty()) throw std::invalid_argument("online pronunciation audio needs a segment");
  return DictionaryOnlinePronunciationAudio(std::move(segments));
}

std::optional<QString> _detectedOnlinePronunciationMimeType(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  if (bytes.size() >= 3 && (bytes.startsWith("ID3") || (b[0] == 0xFF && b[1] >= 0xE0))) {
    return QStringLiteral("audio/mpeg");
  }
  if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") {
    return QStringLiteral("audio/wav");
  }
  return std::nullopt;
}

// --- Disk cache ---------------------------------------------------------------------------------

FileSystemDictionaryOnlinePronunciationDiskCache::FileSystemDictionaryOnlinePronunciationDiskCache(
    qint64 builtInLimit, std::function<std::optional<QString>()> directory,
    std::function<QFuture<qint64>()> configuredLimit)
    : _builtInLimit(builtInLimit),
      _directoryResolver(directory
                             ? std::move(directory)
                             : [] { return privateTemporaryFolder(defaultCacheDirectoryName()); }),
      _configuredLimit(configuredLimit ? std::move(configuredLimit) : loadConfiguredLimit) {}

QString FileSystemDictionaryOnlinePronunciationDiskCache::fileNameFor(const QUrl& uri) {
  return QString::fromLatin1(QCryptographicHash::hash(uri.toString(QUrl::FullyEncoded).toUtf8(),
                                                      QCryptographicHash::Sha256)
                                 .toHex()) +
         QStringLiteral(".mp3");
}

std::optional<QString> FileSystemDictionaryOnlinePronunciationDiskCache::resolveDirectory() {
  if (!_directory) _directory = _directoryResolver();
  return *_directory;
}

QFuture<std::optional<QByteArray>> FileSystemDictionaryOnlinePronunciationDiskCache::read(
    const QUrl& uri) {
  using Answer = std::optional<QByteArray>;
  if (_disposed) return readyFuture<Answer>(std::nullopt);
  const auto directory = resolveDirectory();
  if (!directory) return readyFuture<Answer>(std::nullopt);
#ifndef _WIN32
  const QByteArray path = QFile::encodeName(QDir(*directory).filePath(fileNameFor(uri)));
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link planted in place of a cache file is removed, never followed.
    if (errno == ELOOP) ::unlink(path.constData());
    return readyFuture<Answer>(std::nullopt);
  }
  struct stat info {};
  QByteArray bytes;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size <= maximumFileBytes;
  if (ok) {
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      done += ok ? got : 0;
    }
  }
  ::close(fd);
  if (!ok) {
    ::unlink(path.constData());
    return readyFuture<Answer>(std::nullopt);
  }
  // Reading counts as use for trimming.
  ::utimensat(AT_FDCWD, path.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
  return readyFuture<Answer>(bytes);
#else
  QFile file(QDir(*directory).filePath(fileNameFor(uri)));
  if (!file.open(QIODevice::ReadOnly)) return readyFuture<Answer>(std::nullopt);
  const QByteArray bytes = file.read(maximumFileBytes + 1);
  file.close();
  if (bytes.isEmpty() || bytes.size() > maximumFileBytes) {
    file.remove();
    return readyFuture<Answer>(std::nullopt);
  }
  file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  return readyFuture<Answer>(bytes);
#endif
}

struct DiskCacheSteps {
  static QCoro::Task<void> write(FileSystemDictionaryOnlinePronunciationDiskCache* cache,
                                 std::shared_ptr<bool> alive, QUrl uri, QByteArray bytes) {
    try {
      qint64 limit = cache->_builtInLimit;
      try {
        QFuture<qint64> configured = cache->_configuredLimit();
        limit = co_await configured;
      } catch (...) {
        limit = cache->_builtInLimit;
      }
      if (!*alive || cache->_disposed || limit <= 0 || limit < bytes.size()) co_return;
      const auto directory = cache->resolveDirectory();
      if (!directory) co_return;
      const QString finalPath =
          QDir(*directory)
              .filePath(FileSystemDictionaryOnlinePronunciationDiskCache::fileNameFor(uri));
      const QString staging = finalPath + QStringLiteral(".tmp-") +
                              QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
      if (!writeStaging(staging, bytes)) co_return;
      if (!QFile::rename(staging, finalPath)) {
        QFile::remove(finalPath);
        if (!QFile::rename(staging, finalPath)) {
          QFile::copy(staging, finalPath);
          QFile::remove(staging);
        }
      }
      FileSystemDictionaryOnlinePronunciationDiskCache::_enforceLimits(*directory, limit);
    } catch (...) {
      // Every disk-cache problem degrades to not storing.
    }
  }

  static bool writeStaging(const QString& path, const QByteArray& bytes) {
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      const ssize_t wrote =
          ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (wrote < 0 && errno == EINTR) continue;
      ok = wrote > 0;
      done += ok ? wrote : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(native.constData());
    return ok;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!ok) file.remove();
    return ok;
#endif
  }
};

QFuture<void> FileSystemDictionaryOnlinePronunciationDiskCache::write(const QUrl& uri,
                                                                      const QByteArray& bytes) {
  if (_disposed || bytes.isEmpty() || bytes.size() > maximumFileBytes) return readyFuture();
  if (!_alive) _alive = std::make_shared<bool>(true);
  auto alive = _alive;
  QCoro::Task<void> writing = DiskCacheSteps::write(this, alive, uri, bytes);
  return futureOf(std::move(writing));
}

QFuture<void> FileSystemDictionaryOnlinePronunciationDiskCache::dispose() {
  _disposed = true;
  return readyFuture();
}

void FileSystemDictionaryOnlinePronunciationDiskCache::_enforceLimits(const QString& directory,
                                                                      qint64 limit) {
#ifndef _WIN32
  const QByteArray folder = QFile::encodeName(directory);
  DIR* listing = ::opendir(folder.constData());
  if (listing == nullptr) return;
  std::vector<CacheFile> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (!name.toLower().endsWith(".mp3")) continue;
    const QByteArray path = folder + '/' + name;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_size == 0) {
      ::unlink(path.constData());
      continue;
    }
    candidates.push_back({path, static_cast<qint64>(info.st_size), modifiedNanoseconds(info)});
  }
  ::closedir(listing);
  std::sort(candidates.begin(), candidates.end(),
            [](const CacheFile& a, const CacheFile& b) { return a.modifiedNs > b.modifiedNs; });
  qint64 total = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    total += candidates[i].size;
    if (static_cast<int64_t>(i + 1) > maximumFiles || total > limit) {
      ::unlink(candidates[i].path.constData());
    }
  }
#else
  QDir dir(directory);
  const auto entries =
      dir.entryInfoList({QStringLiteral("*.mp3")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
  qint64 total = 0;
  int position = 0;
  for (const QFileInfo& info : entries) {
    if (info.size() == 0) {
      QFile::remove(info.filePath());
      continue;
    }
    total += info.size();
    if (++position > maximumFiles || total > limit) QFile::remove(info.filePath());
  }
#endif
}

// --- Source -------------------------------------------------------------------------------------

QList<QUrl> HttpDictionaryOnlinePronunciationAudioSource::requestUris(
    const QString& host, const QString& text, DictionaryPronunciationAccent accent) {
  const QString trimmedHost = host.trimmed();
  if (trimmedHost.isEmpty()) return {};
  QUrl url;
  if (trimmedHost.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
      trimmedHost.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) {
    url = QUrl(trimmedHost, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    // Plain HTTP is only for a service on this machine (tests); anything else must be HTTPS.
    if (url.scheme() == QStringLiteral("http") && !isLoopbackHost(url.host())) return {};
    url = QUrl(url.scheme() + QStringLiteral("://") + url.authority());
  } else {
    url.setScheme(QStringLiteral("https"));
    url.setHost(trimmedHost, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
  }
  url.setPath(QStringLiteral("/dictvoice"));
  const QByteArray query =
      "type=" + formEncoded(onlineVoiceType(accent)) + "&audio=" + formEncoded(text);
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return {url};
}

std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource>
HttpDictionaryOnlinePronunciationAudioSource::create(
    std::shared_ptr<DictionaryOnlinePronunciationDiskCache> diskCache,
    std::function<QFuture<QString>()> host, int timeoutMs) {
  return std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource>(
      new HttpDictionaryOnlinePronunciationAudioSource(std::move(diskCache), std::move(host),
                                                       timeoutMs));
}

HttpDictionaryOnlinePronunciationAudioSource::HttpDictionaryOnlinePronunciationAudioSource(
    std::shared_ptr<DictionaryOnlinePronunciationDiskCache> diskCache,
    std::function<QFuture<QString>()> host, int timeoutMs)
    : _network(std::make_unique<QNetworkAccessManager>()),
      _diskCache(diskCache ? std::move(diskCache)
                           : std::make_shared<FileSystemDictionaryOnlinePronunciationDiskCache>(
                                 1'073'741'824)),
      _host(host ? std::move(host) : hostFromPreferences),
      _timeoutMs(timeoutMs) {}

struct OnlinePronunciationSteps {
  using Source = std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource>;

  static QCoro::Task<std::optional<Segment>> segment(Source self, QUrl uri) {
    QFuture<std::optional<QByteArray>> reading = self->_diskCache->read(uri);
    const std::optional<QByteArray> cached = co_await reading;
    if (self->_disposed) throw sourceDisposed();
    if (cached &&
        cached->size() <= HttpDictionaryOnlinePronunciationAudioSource::largestAudioBytes) {
      if (auto mime = _detectedOnlinePronunciationMimeType(*cached)) {
        co_return Segment{*cached, *mime, uri};
      }
    }
    QNetworkRequest request(uri);
    request.setRawHeader("Accept", "audio/mpeg,audio/*;q=0.9,*/*;q=0.1");
    request.setRawHeader("User-Agent", "Korvale-Darurid");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = self->_network->get(request);
    const qint64 cap = HttpDictionaryOnlinePronunciationAudioSource::largestAudioBytes;
    // Answers over the cap are cut off as they arrive, never held whole.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, cap](qint64 received, qint64) {
                       if (received > cap) reply->abort();
                     });
    QTimer::singleShot(self->_timeoutMs, reply, [reply] { reply->abort(); });
    auto finished = qCoro(reply).waitForFinished();
    co_await std::move(finished);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (self->_disposed) throw sourceDisposed();
    if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    QString declared = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (declared.isEmpty()) declared = QStringLiteral("audio/mpeg");
    declared = declared.section(u';', 0, 0).trimmed().toLower();
    if (status < 200 || status > 299 || body.isEmpty() || body.size() > cap ||
        !declared.startsWith(QStringLiteral("audio/"))) {
      co_return std::nullopt;
    }
    const auto mime = _detectedOnlinePronunciationMimeType(body);
    if (!mime) co_return std::nullopt;
    QFuture<void> written = self->_diskCache->write(uri, body);
    try {
      co_await written;
    } catch (...) {
    }
    co_return Segment{body, *mime, uri};
  }

  static QCoro::Task<AudioAnswer> fetch(Source self, QString text,
                                        DictionaryPronunciationAccent accent) {
    QFuture<QString> hostReading = self->_host();
    const QString host = co_await hostReading;
    const QList<QUrl> uris =
        HttpDictionaryOnlinePronunciationAudioSource::requestUris(host, text, accent);
    for (const QUrl& uri : uris) {
      std::optional<Segment> found;
      try {
        QCoro::Task<std::optional<Segment>> getting = segment(self, uri);
        found = co_await std::move(getting);
      } catch (...) {
        if (self->_disposed) throw;
        continue;
      }
      if (found) {
        QList<Segment> segments;
        segments.append(*found);
        co_return DictionaryOnlinePronunciationAudio::fromSegments(segments);
      }
    }
    co_return std::nullopt;
  }

  static QCoro::Task<AudioAnswer> lookup(Source self, QString text, QString key,
                                         DictionaryPronunciationAccent accent) {
    QCoro::Task<AudioAnswer> fetching = fetch(self, text, accent);
    AudioAnswer audio = co_await std::move(fetching);
    if (audio) {
      self->_memoryCache.append({key, *audio});
      while (self->_memoryCache.size() >
             HttpDictionaryOnlinePronunciationAudioSource::memoryCacheCapacity) {
        self->_memoryCache.removeFirst();
      }
    }
    co_return audio;
  }
};

QFuture<AudioAnswer> HttpDictionaryOnlinePronunciationAudioSource::lookup(
    const QString& text, DictionaryPronunciationAccent accent) {
  if (_disposed) return failedFuture<AudioAnswer>(sourceDisposed());
  const auto normalized = normalizeDictionaryPronunciationText(text, 220);
  if (!normalized) return readyFuture<AudioAnswer>(std::nullopt);
  const QString key = accentName(accent) + QChar(u'\0') + *normalized;
  for (qsizetype i = 0; i < _memoryCache.size(); ++i) {
    if (_memoryCache[i].first != key) continue;
    auto entry = _memoryCache.takeAt(i);
    _memoryCache.append(entry);
    return readyFuture<AudioAnswer>(entry.second);
  }
  auto self = shared_from_this();
  QCoro::Task<AudioAnswer> looking =
      OnlinePronunciationSteps::lookup(self, *normalized, key, accent);
  return futureOf(std::move(looking));
}

QFuture<void> HttpDictionaryOnlinePronunciationAudioSource::dispose() {
  if (_disposed) return readyFuture();
  _disposed = true;
  _memoryCache.clear();
  QFuture<void> disposing = _diskCache->dispose();
  return disposing;
}

// --- Playback -----------------------------------------------------------------------------------

std::shared_ptr<PlayerDictionaryOnlinePronunciationAudioPlayback>
PlayerDictionaryOnlinePronunciationAudioPlayback::create() {
  return std::shared_ptr<PlayerDictionaryOnlinePronunciationAudioPlayback>(
      new PlayerDictionaryOnlinePronunciationAudioPlayback());
}

PlayerDictionaryOnlinePronunciationAudioPlayback::
    ~PlayerDictionaryOnlinePronunciationAudioPlayback() {
  for (const auto& media : _activeMedia) cleanupDictionaryMemoryMedia(media);
}

struct OnlinePlaybackSteps {
  using Playback = std::shared_ptr<PlayerDictionaryOnlinePronunciationAudioPlayback>;

  static QCoro::Task<void> play(Playback self, DictionaryOnlinePronunciationAudio audio) {
    if (self->_disposed) throw DictionaryStateError("Online pronunciation player disposed");
    QList<DictionaryMemoryMedia> items;
    try {
      for (const auto& segment : audio.segments())
        items.append(createDictionaryMemoryMedia(segment.bytes));
    } catch (...) {
      for (const auto& item : items) cleanupDictionaryMemoryMedia(item);
      throw;
    }
    if (self->_disposed) {
      for (const auto& item : items) cleanupDictionaryMemoryMedia(item);
      co_return;
    }
    if (!self->_player) {
      DictionaryMediaPlayerOptions options;
      options.mediaTitle = QString::fromUtf8("霁岚英语在线发音");
      self->_player = dictionaryMediaPlayerFactory()(options);
    }
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    self->_pending = pending;
    try {
      const std::shared_ptr<DictionaryMediaPlayer> player = self->_player;
      QFuture<void> configured = configureDictionaryPronunciationPlayer(player);
      co_await configured;
      QStringList files;
      for (const auto& item : items) files.append(item.path);
      QList<QFuture<void>> ends;
      ends.append(player->play(files));
      ends.append(pending->future());
      if (!player->completed()) {
        QFuture<void> ended = firstFinished(ends, kPlaybackWaitLimit);
        co_await ended;
      }
    } catch (...) {
      for (const auto& item : items) cleanupDictionaryMemoryMedia(item);
      throw;
    }
    if (self->_pending == pending) self->_pending.reset();
    for (const auto& previous : self->_activeMedia) cleanupDictionaryMemoryMedia(previous);
    self->_activeMedia = items;
  }
};

QFuture<void> PlayerDictionaryOnlinePronunciationAudioPlayback::play(
    DictionaryOnlinePronunciationAudio audio) {
  auto self = shared_from_this();
  QCoro::Task<void> playing = OnlinePlaybackSteps::play(self, std::move(audio));
  return futureOf(std::move(playing));
}

QFuture<void> PlayerDictionaryOnlinePronunciationAudioPlayback::stop() {
  if (auto pending = std::exchange(_pending, nullptr)) pending->finish();
  if (_player) _player->stop();
  return readyFuture();
}

QFuture<void> PlayerDictionaryOnlinePronunciationAudioPlayback::dispose() {
  if (_disposed) return readyFuture();
  _disposed = true;
  if (auto pending = std::exchange(_pending, nullptr)) pending->finish();
  if (auto player = std::exchange(_player, nullptr)) player->dispose();
  for (const auto& media : _activeMedia) cleanupDictionaryMemoryMedia(media);
  _activeMedia.clear();
  return readyFuture();
}

}  // namespace korvale::app
