#include "api/initialization_calls.hpp"

namespace korvale::bridge::api {

CallTask prepare_init_app(CallContext&) {
  return [] {
    install_trace_hook();
    return success_reply();
  };
}

}  // namespace korvale::bridge::api
