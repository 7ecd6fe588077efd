// Pronunciation attempts: echo recordings of a source's sentences. A save takes the caller's
// recording into the managed store (the caller's file is copied, never moved or changed), gives it
// the next recording revision of its sentence, and records it with its local copy, its origin,
// its asset record and a sync event; it is idempotent by the client's request id. A listing shows
// the latest attempt of every sentence of a source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_views.hpp"
#include "library/managed_files.hpp"

namespace korvale::library::repository {

inline constexpr std::string_view kSaveAttemptOperation = "SAVE_PRONUNCIATION_ATTEMPT";
inline constexpr size_t kMaxAttemptTextBytes = 65'536;

struct SavePronunciationAttemptRequest {
  std::string clientRequestId;
  std::string sourceId;
  std::optional<std::string> learningItemId;
  std::optional<std::string> subtitleTrackId;
  std::optional<uint32_t> cueOrdinal;  // given together with subtitleTrackId
  std::string recordingPath;
  uint64_t durationMs = 0;
  std::optional<std::string> transcript;
  std::optional<nlohmann::json> scores;
  int64_t createdAtMs = 0;
};

// The stored view of an earlier save with this id, or none.
Result<std::optional<PronunciationAttemptView>> find_attempt_replay(
    db::Connection& connection, std::string_view client_request_id);

// `managed_root` none (an in-memory workspace): nothing is copied and the attempt names its
// storage key only.
Result<PronunciationAttemptView> save_pronunciation_attempt(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root,
    const managed::CapacityCheck& capacity_check, const SavePronunciationAttemptRequest& request);

Result<std::vector<PronunciationAttemptView>> list_pronunciation_attempts(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root,
    std::string_view source_id, const std::optional<std::string>& subtitle_track_id);

}  // namespace korvale::library::repository
