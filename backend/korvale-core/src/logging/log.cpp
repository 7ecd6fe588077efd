#include "logging/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace korvale::logging {

namespace {

std::atomic<Level> g_max_level{Level::Info};

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

Sink& current_sink() {
  static Sink sink;
  return sink;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

}  // namespace

void set_max_level(Level level) {
  g_max_level.store(level, std::memory_order_relaxed);
}

Level max_level() {
  return g_max_level.load(std::memory_order_relaxed);
}

bool enabled(Level level) {
  return level != Level::Off && static_cast<uint8_t>(level) <= static_cast<uint8_t>(max_level());
}

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void write(Level level, std::string_view target, std::string_view text) {
  if (!enabled(level)) return;
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(level, target, text);
    return;
  }
  const auto name = level_name(level);
  std::fprintf(stderr, "%.*s %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(target.size()), target.data(), static_cast<int>(text.size()),
               text.data());
}

}  // namespace korvale::logging
