#include "core/backend_factory_native.hpp"

#include <stdexcept>

#include "core/korvale_backend.hpp"

namespace korvale::app {

QCoro::Task<std::shared_ptr<KorvaleBackend>> createPlatformBackend(QString) {
  throw std::runtime_error("the backend client is not part of this build yet");
  co_return std::shared_ptr<KorvaleBackend>();
}

}  // namespace korvale::app
