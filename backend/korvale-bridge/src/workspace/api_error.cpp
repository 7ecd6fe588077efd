#include "workspace/api_error.hpp"

namespace korvale::workspace {

namespace {
ApiError workspace_error(std::string code, std::string message, bool retryable) {
  return ApiError{.code = std::move(code),
                  .message = std::move(message),
                  .details = "{}",
                  .retryable = retryable};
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
