// Tables of the local video-example index inside korvale.db. The index creates them itself on its
// first run on a connection; the learning store's open does not.
#pragma once

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::video_examples {

// Creates, each only if missing, the track, cue and token tables and the token index. Every
// reference deletes on cascade, so removing a subtitle track or cue removes its rows here.
// Failure: kind 7 "本地视频例句索引操作失败".
Status ensure_schema(db::Connection& connection);

}  // namespace korvale::library::video_examples
