// The error record of the call interface. Every operation reached through the call interface
// answers either its result record or an ApiError; the workspace runtime and the local services
// build it from a store's CoreError with from_core_error, and the call codec writes it as the
// payload of an error reply.
#pragma once

#include <string>
#include <utility>

#include "error/core_error.hpp"

namespace korvale::bridge {

struct ApiError {
  std::string code;     // UPPER_SNAKE_CASE machine code, e.g. "INVALID_ARGUMENT"
  std::string message;  // for the user, in Chinese
  std::string details;  // a JSON object as compact text; "{}" when there are none
  bool retryable = false;

  // Keeps every part of the store's error: the code of its kind, its message, its detail map as
  // compact JSON (keys in byte order, non-ASCII written as UTF-8) and its retryable flag. Never
  // fails: text that is not valid UTF-8 inside the details is replaced, not thrown on.
  static ApiError from_core_error(CoreError error) {
    ApiError api;
    api.code = std::string(error.code());
    api.message = std::move(error.message);
    api.details = error.details.is_object()
                      ? error.details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      : std::string("{}");
    api.retryable = error.retryable;
    return api;
  }

  bool operator==(const ApiError&) const = default;
};

}  // namespace korvale::bridge
