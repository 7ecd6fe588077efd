// The backend's log facade: records with a level and a target go to one sink when the maximum
// level admits them. The default sink writes "LEVEL target: text" lines to standard error; the
// host or a test may install another one. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace korvale::logging {

enum class Level : uint8_t { Off, Error, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level level, std::string_view target, std::string_view text)>;

// Records above this level are dropped before they reach the sink (Info by default).
void set_max_level(Level level);
Level max_level();
bool enabled(Level level);

// Installs a sink; an empty one restores standard error. Returns the previous sink.
Sink set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view text);

}  // namespace korvale::logging
