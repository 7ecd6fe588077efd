// Whole devices that sync with each other: each has its learning store (which writes the outbox)
// and its sync store. Segments move between them through a transport (a map of remote objects, or
// the real WebDAV drive), and a device applies until a call changes nothing. The canonical dump
// of the learning data tells whether two devices hold the same data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../sync/sync_store_fixture.hpp"
#include "ids/uuid.hpp"
#include "learning/item_commands.hpp"
#include "learning/review_submission.hpp"
#include "sync/domain/apply_sync_domain_events.hpp"

namespace korvale::sync::testing {

// The remote store: path -> envelope. Objects are immutable, as on the drive.
using RemoteObjects = std::map<std::string, std::vector<uint8_t>>;

// Prepares, "uploads" and confirms every pending segment of the device.
inline void upload_all(Device& device, RemoteObjects& remote, int64_t at_ms) {
  for (int round = 0; round < 1000; ++round) {
    auto candidates = device.sync().list_sync_upload_candidates(1);
    ASSERT_TRUE(candidates) << candidates.error().message;
    std::optional<PreparedSyncSegment> segment;
    if (!candidates->empty()) {
      segment = candidates->front();
    } else {
      auto prepared = device.sync().prepare_sync_segment(at_ms);
      ASSERT_TRUE(prepared) << prepared.error().message;
      if (!*prepared) return;
      segment = **prepared;
    }
    remote.emplace(segment->object.remote_path, segment->object.envelope);
    auto confirmed = device.sync().confirm_sync_upload(segment->object.remote_path,
                                                       segment->object.envelope, at_ms);
    ASSERT_TRUE(confirmed) << confirmed.error().message;
  }
}

// Collects a word with two review kinds on the device, as a user does.
inline learning::LearningItemView collect(Device& device, const std::string& word, int64_t at,
                                          std::vector<std::string> tags = {}) {
  learning::repository::CollectLearningItemRequest request;
  request.clientRequestId = ids::new_uuid_v7();
  request.target = {learning::LearningItemKind::Word, word, "en"};
  request.userMeaning = "释义 " + word;
  request.tags = std::move(tags);
  request.importance = 3;
  request.reviewKinds = {learning::ReviewKind::MeaningRecall, learning::ReviewKind::Spelling};
  request.occurredAtMs = at;
  auto view = learning::repository::collect_learning_item(device.learning(), request);
  EXPECT_TRUE(view) << (view ? "" : view.error().message);
  return view ? *view : learning::LearningItemView{};
}

inline void ingest(Device& device, const std::string& path, const std::vector<uint8_t>& envelope,
                   int64_t at_ms) {
  auto result = device.sync().ingest_sync_envelope(path, envelope, at_ms);
  ASSERT_TRUE(result) << result.error().message;
}

// Applies until a call registers nothing new and changes no state; the reports of the calls.
inline std::vector<domain::ApplySyncDomainEventsReport> apply_until_stable(Device& device,
                                                                           int64_t at_ms,
                                                                           uint32_t limit = 16) {
  std::vector<domain::ApplySyncDomainEventsReport> reports;
  for (int call = 0; call < 200; ++call) {
    auto report = device.sync().apply_pending_sync_domain_events(limit, at_ms);
    EXPECT_TRUE(report) << (report ? "" : report.error().message);
    if (!report) break;
    const bool quiet =
        report->completed_batches == 0 && report->applied_events == 0 && report->events.empty();
    reports.push_back(std::move(*report));
    if (quiet) break;
  }
  return reports;
}

inline std::string dump_query(Device& device, const std::string& sql) {
  std::ostringstream out;
  auto statement = device.db().prepare_uncached(sql);
  EXPECT_TRUE(statement.prepared()) << sql;
  while (true) {
    auto row = statement.step();
    EXPECT_TRUE(row) << sql;
    if (!row || !*row) break;
    for (int i = 0; i < statement.column_count(); ++i) {
      if (i) out << '|';
      switch (statement.column_type(i)) {
        case SQLITE_NULL:
          out << "NULL";
          break;
        case SQLITE_INTEGER:
          out << statement.column_int64(i);
          break;
        case SQLITE_FLOAT: {
          char buffer[40];
          std::snprintf(buffer, sizeof buffer, "%.17g", statement.column_double(i));
          out << buffer;
          break;
        }
        default:
          out << statement.column_text(i);
      }
    }
    out << '\n';
  }
  return out.str();
}

// The learning data every device must agree on once all have seen every event. Bookkeeping that
// each device keeps for itself (revisions and update times of rows) stays out.
inline std::string learning_dump(Device& device) {
  std::string dump;
  dump += "items\n" + dump_query(device,
                                 "SELECT id, kind, surface, normalized_surface, language_tag,"
                                 " semantic_key, user_meaning, user_note, importance, state,"
                                 " dictionary_id, dictionary_entry_ordinal, created_at_ms,"
                                 " wordbook_id FROM learning_items ORDER BY id");
  dump += "cards\n" + dump_query(device,
                                 "SELECT id, learning_item_id, kind, fsrs_version, due_at_ms,"
                                 " stability, difficulty, last_reviewed_at_ms, is_enabled"
                                 " FROM review_cards ORDER BY id");
  dump += "reviews\n" + dump_query(device,
                                   "SELECT id, card_id, rating, reviewed_at_ms, elapsed_ms,"
                                   " previous_due_at_ms, scheduled_due_at_ms, stability,"
                                   " difficulty, interval_days, algorithm_revision,"
                                   " study_day_start_ms FROM review_events ORDER BY id");
  dump += "tags\n" + dump_query(device, "SELECT id, normalized_name FROM tags ORDER BY id");
  dump += "item tags\n" + dump_query(device,
                                     "SELECT learning_item_id, tag_id FROM learning_item_tags"
                                     " ORDER BY learning_item_id, tag_id");
  dump += "evidence\n" + dump_query(device,
                                    "SELECT learning_item_id, evidence_key, dictionary_id,"
                                    " dictionary_entry_ordinal, meaning FROM learning_item_evidence"
                                    " ORDER BY learning_item_id, evidence_key");
  dump += "occurrences\n" + dump_query(device,
                                       "SELECT id, learning_item_id, source_id, sentence,"
                                       " context_before, context_after, start_ms, end_ms, cue_id"
                                       " FROM occurrences ORDER BY id");
  dump += "examples\n" + dump_query(device,
                                    "SELECT learning_item_id, example_ordinal, dictionary_id,"
                                    " dictionary_entry_ordinal, dictionary_title, darurid,"
                                    " translation, audio_resource_key, has_audio_marker"
                                    " FROM learning_item_study_examples"
                                    " ORDER BY learning_item_id, example_ordinal");
  dump += "preferences\n" + dump_query(device,
                                       "SELECT key, value_json, updated_at_ms FROM user_preferences"
                                       " ORDER BY key");
  dump += "review preferences\n" +
          dump_query(device,
                     "SELECT daily_new_limit, daily_review_limit, desired_retention,"
                     " max_interval_days, queue_order, bury_siblings, leech_threshold,"
                     " updated_at_ms FROM review_preferences");
  return dump;
}

// The lines of one dump missing from the other, both ways: what a failed comparison prints.
inline std::string dump_difference(const std::string& left, const std::string& right) {
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (line.find('|') == std::string::npos) section = line;
      out.push_back(section + ": " + line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto a = lines(left);
  const auto b = lines(right);
  std::vector<std::string> only_a;
  std::vector<std::string> only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  std::string text;
  for (const auto& line : only_a) text += "- " + line + "\n";
  for (const auto& line : only_b) text += "+ " + line + "\n";
  return text;
}

}  // namespace korvale::sync::testing
