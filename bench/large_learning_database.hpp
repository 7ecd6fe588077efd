// The large learning database of the review benchmarks: 100,000 items with 500,000 cards (one
// per creatable kind), most of them studied before with a stored answer each, every hundredth
// never studied. Written straight into the store's tables in one transaction.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "ids/uuid.hpp"

namespace korvale::bench {

inline constexpr int64_t kDay = 86'400'000;
inline constexpr int64_t kNow = 1'700'000'000'000;
inline constexpr int64_t kTodayStart = kNow - 10 * 3'600'000;
inline constexpr int kItems = 100'000;
inline constexpr const char* kKinds[] = {"MEANING_RECALL", "REVERSE_PRODUCTION", "CONTEXT_CLOZE",
                                         "SPELLING", "AUDIO_RECOGNITION"};

struct AnswerTarget {
  std::string card_id;
  uint64_t revision = 0;
};

// Item i: every hundredth never studied (all cards due); of the rest one in five LEARNING and
// the others KNOWN, each card answered once, due from 4 days ago to about 400 days ahead. Cards
// due later than now are collected in `targets` (up to 200,000), the first studied card in
// `preview_card`.
inline void fill_large_learning_database(db::Connection& c, std::vector<AnswerTarget>& targets,
                                         std::string& preview_card) {
  (void)c.exec("BEGIN IMMEDIATE");
  constexpr std::string_view kItemSql =
      "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
      "importance, state, revision, created_at_ms, updated_at_ms, wordbook_id, semantic_key) "
      "VALUES (?1, 'WORD', ?2, ?2, 'en', ?3, ?4, 0, ?5, ?5, '', ?6)";
  constexpr std::string_view kCardSql =
      "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, "
      "stability, difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, "
      "updated_at_ms) VALUES (?1, ?2, ?3, '6.6.1', ?4, ?5, ?6, ?7, ?8, 1, ?9, ?9)";
  constexpr std::string_view kEventSql =
      "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
      "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
      "stability, difficulty, interval_days, algorithm_revision, created_at_ms) "
      "VALUES (?1, ?2, 'GOOD', ?3, 3000, 0, 1, ?4, ?5, ?6, 5.0, ?6, "
      "'FSRS-6.6.1-default-r0.90', ?3)";
  const auto run = [](db::Statement& statement) {
    if (auto done = statement.execute(); !done) throw std::runtime_error(done.error().message);
  };
  const int64_t created = kNow - 400 * kDay;
  for (int i = 0; i < kItems; ++i) {
    const bool fresh = i % 100 == 0;
    const auto item_id = ids::new_uuid_v7();
    auto item = c.prepared(kItemSql);
    item.bind(1, item_id)
        .bind(2, "word" + std::to_string(i))
        .bind(3, 1 + i % 5)
        .bind(4, fresh || i % 5 == 0 ? "LEARNING" : "KNOWN")
        .bind(5, created)
        .bind(6, "bench|" + std::to_string(i));
    run(item);
    for (int k = 0; k < 5; ++k) {
      const auto card_id = ids::new_uuid_v7();
      const int64_t spread = (static_cast<int64_t>(i) * 7919 + k * 104'729) % 400 - 4;
      const int64_t due = fresh ? created : kNow + spread * kDay + k * 1000;
      const double stability = 5.0 + static_cast<double>((spread + 4) % 40);
      const int64_t reviewed = std::min(due - static_cast<int64_t>(stability) * kDay, kNow - kDay);
      auto card = c.prepared(kCardSql);
      card.bind(1, card_id).bind(2, item_id).bind(3, kKinds[k]).bind(4, due);
      if (fresh) {
        card.bind(5, nullptr).bind(6, nullptr).bind(7, nullptr).bind(8, 0);
      } else {
        card.bind(5, stability).bind(6, 5.0).bind(7, reviewed).bind(8, 1);
      }
      card.bind(9, created);
      run(card);
      if (fresh) continue;
      auto event = c.prepared(kEventSql);
      event.bind(1, ids::new_uuid_v7())
          .bind(2, card_id)
          .bind(3, reviewed)
          .bind(4, created)
          .bind(5, due)
          .bind(6, stability);
      run(event);
      if (spread > 0 && targets.size() < 200'000) targets.push_back({card_id, 1});
      if (preview_card.empty()) preview_card = card_id;
    }
  }
  (void)c.exec("COMMIT");
  (void)c.exec("ANALYZE");
  // As a database in use would be: its log written back into the file.
  (void)c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace korvale::bench
