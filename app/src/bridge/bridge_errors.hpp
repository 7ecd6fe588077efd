// The ways a call of the call interface fails on the application's side.
#pragma once

#include <stdexcept>
#include <string>

#include "wire/api_error.hpp"

namespace korvale::app {

// The backend answered with its error record.
class ApiErrorException : public std::runtime_error {
 public:
  explicit ApiErrorException(bridge::ApiError error)
      : std::runtime_error(error.code + ": " + error.message), _error(std::move(error)) {}
  const bridge::ApiError& error() const { return _error; }

 private:
  bridge::ApiError _error;
};

// The backend caught an unexpected failure inside the call (a fault reply with its text).
class BackendPanicError : public std::runtime_error {
 public:
  explicit BackendPanicError(const std::string& text)
      : std::runtime_error("the backend failed inside the call: " + text), _text(text) {}
  const std::string& text() const { return _text; }

 private:
  std::string _text;
};

// The reply could not be read: an unknown action, index or tag, bytes missing or left over,
// text that is not UTF-8; or a reply no call of the interface sends.
class BridgeDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loading or preparing the backend library failed, or it is used before it is ready.
class BackendLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvale::app
