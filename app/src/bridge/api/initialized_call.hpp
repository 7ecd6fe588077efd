// The module wrappers' one way into the backend: a call through the process's initialised
// library. Before the library is initialised the returned task fails with BackendLibraryError;
// a backend failure arrives unchanged as ApiErrorException (callers without the facade map it
// into their own errors).
#pragma once

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

#include "bridge/backend_library.hpp"
#include "bridge/bridge_api.hpp"

namespace korvale::app::api {

template <class Call, class... Args>
QCoro::Task<ReplyOf<Call>> callInitialized(Args... args) {
  BridgeApiImpl& client = BackendLibrary::instance().api();
  if constexpr (std::is_void_v<ReplyOf<Call>>) {
    co_await client.call<Call>(std::move(args)...);
  } else {
    co_return co_await client.call<Call>(std::move(args)...);
  }
}

}  // namespace korvale::app::api
