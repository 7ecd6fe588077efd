// The backend library as the application reaches it: found and loaded once per process, checked
// to be built from the same call-interface declarations as this module (its content hash), handed
// the port-posting function, and initialised (init_app) before any other call. After that every
// call of the interface goes through `api()`.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "bridge/bridge_api.hpp"
#include "bridge/bridge_exports.hpp"

namespace korvale::app {

// Where the library file is looked for.
struct BackendLibraryLocation {
  // The folder tried first; empty: only the loader's own search.
  QString folder;
  QString fileName = QStringLiteral("libkorvale_bridge.so");

  // The folder named by KORVALE_BRIDGE_DIR when it is set; otherwise the development build
  // folder, relative to the running program's own folder (never to the working directory, which
  // anyone starting the program chooses).
  static BackendLibraryLocation forThisProgram();
};

class BackendLibrary {
 public:
  explicit BackendLibrary(BackendLibraryLocation location);
  ~BackendLibrary();
  BackendLibrary(const BackendLibrary&) = delete;
  BackendLibrary& operator=(const BackendLibrary&) = delete;

  // The process's library, at the location forThisProgram() gives.
  static BackendLibrary& instance();

  // Loads, checks and initialises the library. Fails when called after an initialisation that
  // got as far as init_app, when the file cannot be loaded or lacks an export, and when its
  // content hash differs (nothing is called then). A failed load may be tried again.
  QCoro::Task<> init();

  bool isInitialized() const { return _api != nullptr; }
  // The client; fails with BackendLibraryError before init() has reached init_app.
  BridgeApiImpl& api();
  // How the library was opened (the name given to the loader and what was tried first).
  const QString& description() const { return _description; }

 private:
  void load();

  BackendLibraryLocation _location;
  QString _description;
  void* _handle = nullptr;
  BridgeExports _exports;
  bool _shutdownAttached = false;
  std::unique_ptr<BridgeApiImpl> _api;
};

}  // namespace korvale::app
