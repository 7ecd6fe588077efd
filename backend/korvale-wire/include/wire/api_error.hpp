// The error record of the call interface: the payload of every Error reply.
#pragma once

#include <string>
#include <utility>

#include "wire/codec.hpp"

namespace korvale::bridge {

struct ApiError {
  std::string code;     // UPPER_SNAKE_CASE machine code, e.g. "INVALID_ARGUMENT"
  std::string message;  // for the user, in Chinese
  std::string details;  // a JSON object as compact text; "{}" when there are none
  bool retryable = false;

  // The backend's conversion from its stores' error record: the code of its kind, its message,
  // its detail map as compact JSON (keys in byte order, non-ASCII written as UTF-8; text that is
  // not valid UTF-8 is replaced, never thrown on) and its retryable flag. A template, so that this
  // header needs neither the stores nor a JSON library.
  template <class StoreError>
  static ApiError from_core_error(StoreError error) {
    ApiError api;
    api.code = std::string(error.code());
    api.message = std::move(error.message);
    using Json = std::remove_cvref_t<decltype(error.details)>;
    api.details = error.details.is_object()
                      ? error.details.dump(-1, ' ', false, Json::error_handler_t::replace)
                      : std::string("{}");
    api.retryable = error.retryable;
    return api;
  }

  bool operator==(const ApiError&) const = default;
};

}  // namespace korvale::bridge

KORVALE_WIRE_RECORD(korvale::bridge::ApiError, code, message, details, retryable);
