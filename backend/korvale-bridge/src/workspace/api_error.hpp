// The error record of the call interface, and the errors the workspace itself answers with.
//
// Every failure that leaves the backend is an ApiError: a code text, a Chinese message, the details
// as JSON object text and a retryable flag. A store's CoreError becomes one without any of its parts
// changing; the workspace adds only its own busy, closed and start-up errors.
#pragma once

#include <expected>
#include <string>

#include "error/core_error.hpp"

namespace korvale::bridge {

struct ApiError {
  std::string code;
  std::string message;
  std::string details = "{}";  // a JSON object, keys in ascending byte order
  bool retryable = false;

  // Code = the kind's text, message and retryable flag kept, details written as JSON text.
  static ApiError from_core_error(CoreError error);

  bool operator==(const ApiError&) const = default;
};

}  // namespace korvale::bridge

namespace korvale::workspace {

using bridge::ApiError;

// What a request method answers: the command's result record or an ApiError.
template <class T>
using Reply = std::expected<T, ApiError>;

// "WORKSPACE_BUSY": the lane is full; the caller may try again later.
ApiError workspace_busy_error();
// "WORKSPACE_CLOSED": the workspace is closed, or the thread serving the lane has ended.
ApiError workspace_closed_error();
// Start-up failures of the workspace itself, details "{}" and not retryable.
ApiError internal_error(std::string message);
ApiError invalid_argument_error(std::string message);

}  // namespace korvale::workspace
