// The errors the workspace itself answers with. Every other failure that leaves the workspace is a
// store's CoreError turned into the call interface's ApiError without any of its parts changing.
#pragma once

#include <expected>
#include <string>

#include "error/core_error.hpp"
#include "wire/api_error.hpp"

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
