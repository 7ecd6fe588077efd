#include "dictionary_media_player.hpp"

#include <mpv/client.h>

#include <QFile>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "private_temporary_folder.hpp"

namespace korvale::app {

namespace {

constexpr const char* kMemoryMediaFolder = "korvale-dictionary-media";

// libmpv, loaded at the first player: linked, its many libraries would load at every start of
// the program, which costs several hundred milliseconds before the first frame.
struct Libmpv {
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_set_property) set_property = nullptr;
  decltype(&::mpv_set_property_string) set_property_string = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
};

// The library's functions, or nullptr when it cannot be loaded (the players then throw).
const Libmpv* libmpv() {
  static const Libmpv* const loaded = []() -> const Libmpv* {
    static QLibrary library(QStringLiteral("mpv"), MPV_CLIENT_API_VERSION >> 16);
    if (!library.load()) return nullptr;
    static Libmpv functions;
    bool complete = true;
    const auto resolve = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
      complete = complete && function != nullptr;
    };
    resolve(functions.create, "mpv_create");
    resolve(functions.initialize, "mpv_initialize");
    resolve(functions.set_option_string, "mpv_set_option_string");
    resolve(functions.set_property, "mpv_set_property");
    resolve(functions.set_property_string, "mpv_set_property_string");
    resolve(functions.command, "mpv_command");
    resolve(functions.wait_event, "mpv_wait_event");
    resolve(functions.set_wakeup_callback, "mpv_set_wakeup_callback");
    resolve(functions.terminate_destroy, "mpv_terminate_destroy");
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

// libmpv behind the player interface. mpv reports events from its own thread through the wakeup
// callback, which only queues a drain onto the UI event loop; every mpv call happens there.
class MpvDictionaryMediaPlayer final : public QObject, public DictionaryMediaPlayer {
 public:
  explicit MpvDictionaryMediaPlayer(const DictionaryMediaPlayerOptions& options)
      : _mpv(libmpv()), _handle(_mpv != nullptr ? _mpv->create() : nullptr) {
    if (_handle == nullptr) throw std::runtime_error("libmpv unavailable");
    const auto set = [&](const char* name, const QByteArray& value) {
      _mpv->set_option_string(_handle, name, value.constData());
    };
    set("vo", "null");
    set("vid", "no");
    set("audio-display", "no");
    if (!options.audioOutput.isEmpty()) set("ao", options.audioOutput.toUtf8());
    // Local files only: no scripts, configuration, web fetchers or referenced media.
    set("config", "no");
    set("load-scripts", "no");
    set("ytdl", "no");
    set("load-unsafe-playlists", "no");
    set("access-references", "no");
    set("demuxer-lavf-o", "protocol_whitelist=file");
    set("input-default-bindings", "no");
    set("input-vo-keyboard", "no");
    set("terminal", "no");
    set("osc", "no");
    set("idle", "yes");
    set("keep-open", "no");
    set("msg-level", "all=error");
    set("force-media-title", options.mediaTitle.toUtf8());
    set("demuxer-max-bytes", QByteArray::number(options.bufferBytes));
    if (_mpv->initialize(_handle) < 0) {
      _mpv->terminate_destroy(_handle);
      throw std::runtime_error("libmpv could not start");
    }
    _mpv->set_wakeup_callback(_handle, &MpvDictionaryMediaPlayer::wakeUp, this);
  }

  ~MpvDictionaryMediaPlayer() override { dispose(); }

  void setProperty(const QString& name, const QString& value) override {
    if (_handle != nullptr) {
      _mpv->set_property_string(_handle, name.toUtf8().constData(), value.toUtf8().constData());
    }
  }

  void setVolume(double percent) override {
    if (_handle != nullptr) _mpv->set_property(_handle, "volume", MPV_FORMAT_DOUBLE, &percent);
  }

  QFuture<void> play(const QStringList& files) override {
    finishPending(false);
    _pending = std::make_shared<QPromise<void>>();
    _pending->start();
    QFuture<void> future = _pending->future();
    if (_handle == nullptr || files.isEmpty()) {
      finishPending(true);
      return future;
    }
    _completed = false;
    _remaining = files.size();
    _played = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
      const QByteArray path = QFile::encodeName(files[i]);
      const char* command[] = {"loadfile", path.constData(), i == 0 ? "replace" : "append",
                               nullptr};
      _mpv->command(_handle, command);
    }
    const int pause = 0;
    _mpv->set_property(_handle, "pause", MPV_FORMAT_FLAG, const_cast<int*>(&pause));
    return future;
  }

  bool completed() const override { return _completed; }

  void stop() override {
    if (_handle != nullptr) {
      const char* command[] = {"stop", nullptr};
      _mpv->command(_handle, command);
    }
    finishPending(false);
  }

  void dispose() override {
    if (_handle == nullptr) return;
    _mpv->set_wakeup_callback(_handle, nullptr, nullptr);
    _mpv->terminate_destroy(_handle);
    _handle = nullptr;
    finishPending(false);
  }

 private:
  static void wakeUp(void* context) {
    // Called on an mpv thread: only hand the work to the UI event loop.
    QPointer<QObject> self(static_cast<MpvDictionaryMediaPlayer*>(context));
    QMetaObject::invokeMethod(
        static_cast<MpvDictionaryMediaPlayer*>(context),
        [self] {
          if (self) static_cast<MpvDictionaryMediaPlayer*>(self.data())->drainEvents();
        },
        Qt::QueuedConnection);
  }

  void drainEvents() {
    while (_handle != nullptr) {
      const mpv_event* event = _mpv->wait_event(_handle, 0);
      if (event->event_id == MPV_EVENT_NONE) break;
      if (event->event_id != MPV_EVENT_END_FILE || _remaining == 0) continue;
      const auto* end = static_cast<const mpv_event_end_file*>(event->data);
      if (end->reason == MPV_END_FILE_REASON_EOF) ++_played;
      if (end->reason == MPV_END_FILE_REASON_STOP) {
        _remaining = 0;
        finishPending(false);
        continue;
      }
      if (--_remaining == 0) {
        _completed = true;
        finishPending(_played == 0);
      }
    }
  }

  void finishPending(bool failed) {
    if (!_pending) return;
    auto pending = std::move(_pending);
    if (failed) {
      pending->setException(
          std::make_exception_ptr(std::runtime_error("media could not be played")));
    }
    pending->finish();
  }

  const Libmpv* _mpv;
  mpv_handle* _handle;
  std::shared_ptr<QPromise<void>> _pending;
  bool _completed = false;
  qsizetype _remaining = 0;
  qsizetype _played = 0;
};

}  // namespace

DictionaryMediaPlayerFactory& dictionaryMediaPlayerFactory() {
  static DictionaryMediaPlayerFactory factory = createMpvDictionaryMediaPlayer;
  return factory;
}

std::shared_ptr<DictionaryMediaPlayer> createMpvDictionaryMediaPlayer(
    const DictionaryMediaPlayerOptions& options) {
  return std::make_shared<MpvDictionaryMediaPlayer>(options);
}

DictionaryMemoryMedia createDictionaryMemoryMedia(const QByteArray& bytes) {
  const auto folder = privateTemporaryFolder(QString::fromLatin1(kMemoryMediaFolder));
  if (!folder) throw std::runtime_error("no private temporary folder for media");
  const auto path = writeExclusiveTemporaryFile(*folder, QStringLiteral("item-"), bytes);
  if (!path) throw std::runtime_error("media item could not be written");
  return {*path};
}

void cleanupDictionaryMemoryMedia(const DictionaryMemoryMedia& media) {
  if (media.path.isEmpty()) return;
  if (isPrivateTemporaryFile(media.path)) QFile::remove(media.path);
}

void configureAudioPlayerVolume(DictionaryMediaPlayer& player, double percent) {
  const double volume = std::clamp(percent, 0.0, 500.0);
  const double maximum = std::clamp(std::ceil(volume), 200.0, 500.0);
  player.setProperty(QStringLiteral("mute"), QStringLiteral("no"));
  player.setProperty(QStringLiteral("volume-max"), QString::number(static_cast<int>(maximum)));
  player.setVolume(volume);
}

}  // namespace korvale::app
