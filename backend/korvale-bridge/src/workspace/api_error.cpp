#include "workspace/api_error.hpp"

namespace korvale::bridge {

ApiError ApiError::from_core_error(CoreError error) {
  // The details map is a sorted JSON object, so its text lists keys in ascending byte order.
  return ApiError{
      .code = std::string(error.code()),
      .message = std::move(error.message),
      .details = error.details.is_null() ? std::string("{}") : error.details.dump(),
      .retryable = error.retryable,
  };
}

}  // namespace korvale::bridge

namespace korvale::workspace {

namespace {
ApiError workspace_error(std::string code, std::string message, bool retryable) {
  return ApiError{.code = std::move(code), .message = std::move(message), .retryable = retryable};
}
}  // namespace

ApiError workspace_busy_error() {
  return workspace_error("WORKSPACE_BUSY", "霁岚英语工作区请求繁忙，请稍后重试", true);
}

ApiError workspace_closed_error() {
  return workspace_error("WORKSPACE_CLOSED", "霁岚英语工作区已关闭", false);
}

ApiError internal_error(std::string message) {
  return workspace_error("INTERNAL", std::move(message), false);
}

ApiError invalid_argument_error(std::string message) {
  return workspace_error("INVALID_ARGUMENT", std::move(message), false);
}

}  // namespace korvale::workspace
