#include "core/backend_factory_native.hpp"

#include <QDebug>
#include <optional>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "shared/completer.hpp"
#include "shared/coroutines.hpp"

namespace korvale::app {
namespace {

void progress(const char* step, const char* state) {
  qInfo().noquote() << "Korvale startup:" << step << state;
}

// The library's initialisation, run once; a failed run is forgotten so that the next start-up
// attempt loads again.
std::optional<Future<>> g_initialization;

QCoro::Task<> initializeLibrary(Completer<> done) {
  progress("initialize backend library", "begin");
  try {
    co_await BackendLibrary::instance().init();
    progress("initialize backend library", "complete");
    done.complete();
  } catch (...) {
    done.fail(std::current_exception());
  }
}

}  // namespace

QCoro::Task<std::shared_ptr<KorvaleBackend>> createPlatformBackend(
    QString applicationSupportFolder) {
  if (!g_initialization) {
    Completer<> done;
    g_initialization = done.future();
    detach(initializeLibrary(done));
  }
  Future<> initialization = *g_initialization;
  try {
    co_await initialization;
  } catch (...) {
    if (g_initialization && *g_initialization == initialization) g_initialization.reset();
    throw;
  }
  progress("open backend facade", "begin");
  std::shared_ptr<NativeKorvaleBackend> backend = co_await NativeKorvaleBackend::open(
      BackendLibrary::instance().api(), std::move(applicationSupportFolder));
  progress("open backend facade", "complete");
  // The application's own facade (never one scoped to a wordbook) builds the dictionaries'
  // search indexes and the video examples in the background once the start-up has settled.
  backend->startBackgroundIndexersAfterStartup();
  co_return std::shared_ptr<KorvaleBackend>(std::move(backend));
}

}  // namespace korvale::app
