// The single write path of a source's playback progress: idempotent by the client's request id,
// guarded by the revision the caller last saw, moving the logical time strictly forward and keeping
// a completed source completed. Each accepted save leaves one sync event and makes it the source's
// progress winner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_views.hpp"

namespace korvale::library::repository {

inline constexpr std::string_view kSaveProgressOperation = "SAVE_PLAYBACK_PROGRESS";
// How far ahead of the local clock a save may be dated.
inline constexpr int64_t kProgressClockSkewMs = 300'000;

struct SavePlaybackProgressRequest {
  std::string clientRequestId;
  std::string sourceId;
  uint64_t expectedRevision = 0;  // 0 when the source has no progress yet
  uint64_t positionMs = 0;
  std::optional<uint64_t> durationMs;
  bool isCompleted = false;
  int64_t occurredAtMs = 0;
};

// `now_ms` is the local clock; a request dated more than five minutes after it is refused.
Result<PlaybackProgressView> save_playback_progress(db::Connection& connection,
                                                    const SavePlaybackProgressRequest& request,
                                                    int64_t now_ms);

}  // namespace korvale::library::repository
