// The local video-example index: the words of the subtitle cues of the learner's own local
// videos, filled a small chunk at a time, and the look-up of example sentences for a word. Both
// run on the video-example thread's own connection (or the workspace thread in memory).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::video_examples {

struct VideoExampleIndexState {
  uint32_t processedCueCount = 0;  // cues read by this chunk
  bool complete = false;           // no track needed indexing
  bool operator==(const VideoExampleIndexState&) const = default;
};

struct VideoStudyExample {
  std::string sourceId;
  std::string sourceTitle;
  std::string subtitleTrackId;
  uint32_t cueOrdinal = 0;
  uint64_t startMs = 0;
  uint64_t endMs = 0;
  std::string darurid;
  std::optional<std::string> translation;
  bool operator==(const VideoStudyExample&) const = default;
};

// Indexes at most `budget` (1 to 16) cues of the first track that needs it, optionally of one
// source; a track whose content changed is indexed again from its first cue.
Result<VideoExampleIndexState> index_chunk(db::Connection& connection,
                                           const std::optional<std::string>& source_id,
                                           uint32_t budget);

// At most `limit` (1 to 24) distinct sentences that use the word or one of its forms.
Result<std::vector<VideoStudyExample>> list_study_examples(db::Connection& connection,
                                                           std::string_view word, uint32_t limit);

}  // namespace korvale::library::video_examples
