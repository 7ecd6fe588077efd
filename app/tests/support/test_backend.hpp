// A facade that only records how it is closed, for tests of the screens and the start-up around
// the backend (tests of the facade itself use the real backend library).
#pragma once

#include <stdexcept>

#include "core/korvale_backend.hpp"

namespace korvale::app::testing {

class ClosingRecorderBackend final : public KorvaleBackend {
 public:
  explicit ClosingRecorderBackend(bool failClose = false) : _failClose(failClose) {}
  QCoro::Task<> close() override {
    ++closeCalls;
    if (_failClose) throw std::runtime_error("closing failed");
    co_return;
  }
  int closeCalls = 0;

 private:
  bool _failClose;
};

}  // namespace korvale::app::testing
