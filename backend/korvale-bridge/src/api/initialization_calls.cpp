#include "api/initialization_calls.hpp"

#include "logging/log.hpp"

namespace korvale::bridge::api {

CallTask prepare_init_app(CallContext&) {
  return [] {
    if (!install_trace_hook()) {
      logging::write(logging::Level::Debug, "korvale_bridge",
                     std::string("init_app: stack trace set-up skipped, ") + kBacktraceVariable +
                         " is already set");
    }
    return success_reply();
  };
}

}  // namespace korvale::bridge::api
