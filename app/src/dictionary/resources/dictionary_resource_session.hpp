// The one way screens read a dictionary's MDD resources: a session per dictionary asks the
// backend for each resource once, checks that the answer is the resource asked for and that its
// bytes really are what the media type claims, keeps what it accepted within fixed limits, and
// plays sounds under the process-wide playback coordinator. Sessions of one screen share a budget
// that bounds them together and sends their look-ups to the backend one at a time.
// UI event loop only, except the payload checks of large resources (a worker thread).
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "dictionary_resource_payload.hpp"

namespace korvale::app {

class DictionaryMediaPlayer;

// One resource of a dictionary as the backend answers it. The session's validated copies carry
// the payload record of their check, so that later questions about them need no new check.
struct DictionaryResourceDto {
  QString dictionaryId;
  QString key;
  QString mediaType;
  QByteArray bytes;
  std::shared_ptr<const DictionaryResourcePayload> validatedPayload;

  // Equal when identifier, key and media type are equal and they hold the same byte buffer.
  bool operator==(const DictionaryResourceDto& other) const {
    return dictionaryId == other.dictionaryId && key == other.key && mediaType == other.mediaType &&
           bytes.constData() == other.bytes.constData() && bytes.size() == other.bytes.size();
  }
};

// What the session needs of the backend facade: call 67.
class DictionaryResourceLookup {
 public:
  virtual ~DictionaryResourceLookup() = default;
  // None when the dictionary holds no resource of that key.
  virtual QFuture<std::optional<DictionaryResourceDto>> lookupDictionaryResource(
      const QString& dictionaryId, const QString& key) = 0;
};

// The backend facade's exception (machine code, message for the user, retryable flag).
class KorvaleBackendException : public std::runtime_error {
 public:
  KorvaleBackendException(QString code, QString message, bool retryable)
      : std::runtime_error(code.toStdString()),
        _code(std::move(code)),
        _message(std::move(message)),
        _retryable(retryable) {}
  const QString& code() const { return _code; }
  const QString& message() const { return _message; }
  bool retryable() const { return _retryable; }

 private:
  QString _code;
  QString _message;
  bool _retryable;
};

enum class DictionaryResourceLimit { requestCount, resourceBytes, cacheBytes, decodedImagePixels };

// The resource errors carry no text: each screen words them itself.
class DictionaryResourceLimitException : public std::exception {
 public:
  explicit DictionaryResourceLimitException(DictionaryResourceLimit limit) : _limit(limit) {}
  DictionaryResourceLimit limit() const { return _limit; }
  const char* what() const noexcept override { return "dictionary resource limit"; }

 private:
  DictionaryResourceLimit _limit;
};

class DictionaryResourceUnsupportedException : public std::exception {
 public:
  const char* what() const noexcept override { return "dictionary resource unsupported"; }
};

class DictionaryResourceUnavailableException : public std::exception {
 public:
  const char* what() const noexcept override { return "dictionary resource unavailable"; }
};

// A state error of a disposed object; the message names the object.
class DictionaryStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct DictionaryResourceLimits {
  static constexpr int64_t cachedLookups = 128;
  static constexpr int64_t resourceBytes = 8'388'608;
  static constexpr int64_t sessionBytes = 33'554'432;
  static constexpr int64_t sessionImages = 16;
  static constexpr int64_t decodedImagePixels = 8'388'608;
  static constexpr int64_t inlineValidationBytes = 65'536;
};

// Decoded pixels an image counts for: min(width, 1600) × min(height, 1200).
int64_t countedImagePixels(const DictionaryImageDimensions& dimensions);

class DictionaryResourceBudget : public std::enable_shared_from_this<DictionaryResourceBudget> {
 public:
  static constexpr int64_t maximumBytes = 67'108'864;
  static constexpr int64_t maximumPendingLookups = 128;
  static constexpr int64_t maximumImages = 32;
  static constexpr int64_t maximumImagePixels = 8'388'608;

  static std::shared_ptr<DictionaryResourceBudget> create();

  // Runs the task after every task scheduled before it has ended, one at a time.
  QFuture<std::optional<DictionaryResourceDto>> schedule(
      std::function<QFuture<std::optional<DictionaryResourceDto>>()> task);
  bool tryReserve(int64_t bytes);
  bool tryReserveImage(int64_t pixels);
  void release(int64_t bytes);
  void releaseImages(int64_t count, int64_t pixels);

  int64_t reservedBytes() const { return _reservedBytes; }
  int64_t reservedImages() const { return _reservedImages; }
  int64_t reservedImagePixels() const { return _reservedImagePixels; }
  int64_t pendingLookups() const { return _pendingLookups; }

 private:
  DictionaryResourceBudget() = default;

  int64_t _reservedBytes = 0;
  int64_t _pendingLookups = 0;
  int64_t _reservedImages = 0;
  int64_t _reservedImagePixels = 0;
  QFuture<void> _queue;
};

class DictionaryResourceSession : public std::enable_shared_from_this<DictionaryResourceSession> {
 public:
  static std::shared_ptr<DictionaryResourceSession> create(
      std::shared_ptr<DictionaryResourceLookup> backend, QString dictionaryId,
      std::shared_ptr<DictionaryResourceBudget> sharedBudget = nullptr);
  ~DictionaryResourceSession();

  const QString& dictionaryId() const { return _dictionaryId; }

  // The same future for every call with the same key while it stays cached; none when the
  // dictionary has no resource of that key.
  QFuture<std::optional<DictionaryResourceDto>> lookup(const QString& key);
  // Completes when the sound has finished, was stopped, or was superseded.
  QFuture<void> playAudio(const QString& key);
  QFuture<void> stopAudio();
  // The first call starts the disposal; every call returns the same future.
  QFuture<void> dispose();

  bool disposed() const { return _disposed; }
  int64_t cachedBytes() const { return _cachedBytes; }
  int64_t cachedImages() const { return _cachedImages; }
  int64_t cachedImagePixels() const { return _cachedImagePixels; }

  // How many payload checks ran off the UI thread, in this process (for the tests).
  static int64_t backgroundValidations();

 private:
  class AudioPlayback;
  struct AudioOperation {
    int64_t generation;
    QFuture<void> future;
    uint64_t id;
  };

  DictionaryResourceSession(std::shared_ptr<DictionaryResourceLookup> backend, QString dictionaryId,
                            std::shared_ptr<DictionaryResourceBudget> budget);

  QFuture<std::optional<DictionaryResourceDto>> _enqueueResourceLookup(const QString& key,
                                                                       bool keep);
  QFuture<void> _enqueueAudioPlayback(DictionaryResourceDto resource, int64_t generation);

  std::shared_ptr<DictionaryResourceLookup> _backend;
  QString _dictionaryId;
  std::shared_ptr<DictionaryResourceBudget> _budget;
  std::shared_ptr<AudioPlayback> _audio;
  QHash<QString, QFuture<std::optional<DictionaryResourceDto>>> _cache;
  QHash<QString, uint64_t> _cacheIds;  // which request each cache entry is
  QHash<QString, AudioOperation> _audioOperations;
  QFuture<void> _lookupQueue;
  QFuture<void> _audioQueue;
  std::optional<QFuture<void>> _disposeResult;
  int64_t _cachedBytes = 0;
  int64_t _cachedImages = 0;
  int64_t _cachedImagePixels = 0;
  uint64_t _nextOperationId = 0;
  bool _disposed = false;

  friend struct DictionaryResourceSessionSteps;
};

// Checks a resource and returns the validated copy, which carries its payload record.
DictionaryResourceDto _prepareDictionaryResourceValidation(const DictionaryResourceDto& resource);
// The playable flag of the resource's recorded check, or of a new inspection.
bool isPlayableDictionaryAudioResource(const DictionaryResourceDto& resource);
std::optional<DictionaryImageDimensions> _validatedDictionaryImageDimensions(
    const DictionaryResourceDto& resource);

}  // namespace korvale::app
