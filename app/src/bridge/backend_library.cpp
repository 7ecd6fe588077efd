#include "bridge/backend_library.hpp"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <type_traits>
#include <vector>

#include "wire/calls.hpp"

#ifndef KORVALE_BRIDGE_DEVELOPMENT_FOLDER
#define KORVALE_BRIDGE_DEVELOPMENT_FOLDER "."
#endif

namespace korvale::app {
namespace {

constexpr char kLibraryFolderVariable[] = "KORVALE_BRIDGE_DIR";

// The libraries' shutdown callbacks run once, when the application object is destroyed: replies
// of calls still running are dropped by the libraries from then on.
std::mutex g_shutdownMutex;
std::vector<KorvaleShutdownCallback>* g_shutdownCallbacks = nullptr;

void runShutdownCallbacks() {
  std::vector<KorvaleShutdownCallback> callbacks;
  {
    std::lock_guard lock(g_shutdownMutex);
    if (g_shutdownCallbacks) callbacks.swap(*g_shutdownCallbacks);
  }
  for (const KorvaleShutdownCallback callback : callbacks) callback(nullptr);
}

void attachShutdownCallback(KorvaleShutdownCallback callback) {
  if (!callback) return;
  std::lock_guard lock(g_shutdownMutex);
  if (!g_shutdownCallbacks) {
    g_shutdownCallbacks = new std::vector<KorvaleShutdownCallback>;  // kept for the process
  }
  if (g_shutdownCallbacks->empty() && QCoreApplication::instance()) {
    qAddPostRoutine(&runShutdownCallbacks);
  }
  g_shutdownCallbacks->push_back(callback);
}

QString programFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString hexAndDecimal(int32_t value) {
  return QStringLiteral("0x%1 (%2)")
      .arg(QString::number(static_cast<uint32_t>(value), 16).toUpper().rightJustified(8, u'0'))
      .arg(value);
}

}  // namespace

BackendLibraryLocation BackendLibraryLocation::forThisProgram() {
  BackendLibraryLocation location;
  const QString overridden = qEnvironmentVariable(kLibraryFolderVariable);
  location.folder = overridden.isEmpty()
                        ? QDir::cleanPath(programFolder() + QLatin1Char('/') +
                                          QStringLiteral(KORVALE_BRIDGE_DEVELOPMENT_FOLDER))
                        : overridden;
  return location;
}

BackendLibrary::BackendLibrary(BackendLibraryLocation location) : _location(std::move(location)) {}

// The library is never unloaded while the process runs: replies may still be on their way.
BackendLibrary::~BackendLibrary() = default;

BackendLibrary& BackendLibrary::instance() {
  static BackendLibrary* library = new BackendLibrary(BackendLibraryLocation::forThisProgram());
  return *library;
}

BridgeApiImpl& BackendLibrary::api() {
  if (!_api) throw BackendLibraryError("the backend library has not been initialised");
  return *_api;
}

void BackendLibrary::load() {
  const QString path =
      _location.folder.isEmpty() ? QString() : QDir(_location.folder).filePath(_location.fileName);
  QString target;
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    target = path;
    _description = QStringLiteral("opened from %1").arg(path);
  } else {
    target = _location.fileName;
    _description = QStringLiteral("opened by its name %1").arg(_location.fileName);
    if (!path.isEmpty()) {
      _description += QStringLiteral(" (%1 was tried first and does not exist)").arg(path);
    }
  }
  void* handle = dlopen(QFile::encodeName(target).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    throw BackendLibraryError(QStringLiteral("the backend library could not be loaded: %1; %2")
                                  .arg(QString::fromLocal8Bit(dlerror()), _description)
                                  .toStdString());
  }
  BridgeExports exports;
  const auto bind = [&](auto& function, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
      dlclose(handle);
      throw BackendLibraryError(
          QStringLiteral("the backend library has no export %1; the library may not have been "
                         "loaded correctly; %2")
              .arg(QLatin1String(name), _description)
              .toStdString());
    }
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  bind(exports.contentHash, "bridge_content_hash");
  bind(exports.storePostObject, "store_post_object");
  bind(exports.initHostApi, "bridge_init_host_api");
  bind(exports.createShutdownCallback, "bridge_create_shutdown_callback");
  bind(exports.bufferNew, "bridge_byte_buffer_new");
  bind(exports.bufferResize, "bridge_byte_buffer_resize");
  bind(exports.bufferFree, "bridge_byte_buffer_free");
  bind(exports.dispatchPrimary, "bridge_dispatch_primary");
  bind(exports.handleRetain, "workspace_handle_retain");
  bind(exports.handleRelease, "workspace_handle_release");
  bind(exports.freeReply, "free_zero_copy_buffer_u8");
  _handle = handle;
  _exports = exports;
}

QCoro::Task<> BackendLibrary::init() {
  if (_api) throw BackendLibraryError("the backend library must not be initialised twice");
  if (!_handle) load();

  const int32_t hash = _exports.contentHash();
  if (hash != bridge::kContentHash) {
    throw BackendLibraryError(
        QStringLiteral("the backend library's content hash is %1, this application expects %2: "
                       "the application module and the backend library were built from "
                       "different call-interface declarations")
            .arg(hexAndDecimal(hash), hexAndDecimal(bridge::kContentHash))
            .toStdString());
  }
  _exports.storePostObject(&ReplyPorts::post);
  _exports.initHostApi(nullptr);
  if (!_shutdownAttached) {
    attachShutdownCallback(_exports.createShutdownCallback());
    _shutdownAttached = true;
  }
  _api = std::make_unique<BridgeApiImpl>(_exports);
  co_await _api->initializationInitApp();
}

}  // namespace korvale::app
