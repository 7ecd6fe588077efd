// What each applier makes of a received event: a table of payloads, each a real payload that a
// sender's learning store wrote, bent in one place, and the state and reason the receiving device
// records for it. Alias chains are followed to their end, up to the depth limit, and never around
// a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "domain_fixture.hpp"
#include "learning/item_commands.hpp"
#include "learning/item_view.hpp"
#include "learning/review_preferences.hpp"
#include "learning/review_submission.hpp"
#include "learning/user_preferences.hpp"
#include "peer_fixture.hpp"
#include "sync/domain/identity.hpp"

namespace korvale::sync::testing {
namespace {

using nlohmann::json;
using State = SyncDeliveryState;

constexpr const char* kOtherId = "0190a000-0000-7000-8000-0000000000f1";

// One event as a sender's outbox holds it.
struct SentEvent {
  json payload;
  std::string aggregate_type;
  std::string aggregate_id;
  int64_t at_ms = 0;
};

// Events a sender wrote: a collected word with an occurrence, a tag, a meaning and two cards; an
// answer of its first card; its archive; a user preference; review settings.
struct SentPayloads {
  std::map<std::string, SentEvent, std::less<>> events;  // by event type
};

SentPayloads payloads_of_a_sender(Device& sender) {
  SentPayloads sent;
  std::string card_id;
  learning::repository::CollectLearningItemRequest collect;
  collect.clientRequestId = ids::new_uuid_v7();
  collect.target = {learning::LearningItemKind::Word, "apple", "en"};
  collect.userMeaning = "苹果";
  collect.tags = {"fruit"};
  collect.occurrence = learning::repository::OccurrenceInput{
      std::nullopt, "An apple a day.", std::nullopt, std::nullopt,
      std::nullopt, std::nullopt,      std::nullopt};
  collect.importance = 3;
  collect.reviewKinds = {learning::ReviewKind::MeaningRecall, learning::ReviewKind::Spelling};
  collect.occurredAtMs = kNow + 10;
  auto item = learning::repository::collect_learning_item(sender.learning(), collect);
  EXPECT_TRUE(item) << item.error().message;
  card_id = item->reviewCards.front().id;

  learning::repository::SubmitReviewRequest answer;
  answer.clientRequestId = ids::new_uuid_v7();
  answer.cardId = card_id;
  answer.reviewedAtMs = kNow + 20;
  answer.elapsedMs = 3'000;
  answer.rating = learning::ReviewRating::Good;
  auto& learning = sender.learning();
  EXPECT_TRUE(learning::repository::submit_review_impl(learning.connection, learning.wordbook_scope,
                                                       learning.scheduler_model, answer,
                                                       std::nullopt));
  learning::repository::ArchiveLearningItemRequest archive;
  archive.clientRequestId = ids::new_uuid_v7();
  archive.itemId = item->id;
  archive.expectedRevision =
      static_cast<uint64_t>(sender.count("SELECT revision FROM learning_items"));
  archive.archivedAtMs = kNow + 30;
  EXPECT_TRUE(learning::repository::archive_learning_item(sender.learning(), archive));

  learning::repository::SaveUserPreferenceRequest preference;
  preference.clientRequestId = ids::new_uuid_v7();
  preference.key = "korvale.ui.theme.v1";
  preference.valueJson = "\"dark\"";
  preference.updatedAtMs = kNow + 40;
  EXPECT_TRUE(learning::repository::save_user_preference(sender.db(), preference));

  auto settings = learning::repository::get_review_preferences(sender.db());
  learning::repository::SaveReviewPreferencesRequest review_preferences;
  review_preferences.clientRequestId = ids::new_uuid_v7();
  review_preferences.expectedRevision = settings->revision;
  review_preferences.dailyNewLimit = 15;
  review_preferences.dailyReviewLimit = 150;
  review_preferences.desiredRetention = 0.9;
  review_preferences.maxIntervalDays = 365;
  review_preferences.queueOrder = learning::ReviewQueueOrder::DueFirst;
  review_preferences.burySiblings = true;
  review_preferences.leechThreshold = 8;
  review_preferences.updatedAtMs = kNow + 50;
  EXPECT_TRUE(learning::repository::save_review_preferences(sender.db(), review_preferences));

  for (const char* event_type :
       {"LEARNING_ITEM_COLLECTED", "LEARNING_ITEM_ARCHIVED", "REVIEW_SUBMITTED",
        "USER_PREFERENCE_SAVED", "REVIEW_PREFERENCES_SAVED"}) {
    auto row = sender.db().prepare_uncached(
        "SELECT payload_json, aggregate_type, aggregate_id, created_at_ms FROM sync_outbox"
        " WHERE event_type = ?1 ORDER BY created_at_ms LIMIT 1");
    row.bind(1, std::string_view(event_type));
    EXPECT_TRUE(row.step().value_or(false)) << event_type;
    sent.events[event_type] =
        SentEvent{json::parse(row.column_text(0)), std::string(row.column_text(1)),
                  std::string(row.column_text(2)), row.column_int64(3)};
  }
  // Events of the library that a word's sender does not write: playback of a source, an
  // imported folder, a pronunciation attempt, an asset manifest, each for a source not here.
  const std::string source = "0190a000-0000-7000-8000-0000000000c1";
  sent.events["PLAYBACK_PROGRESS_SAVED"] = SentEvent{json{{"schemaVersion", 1},
                                                          {"progress",
                                                           {{"sourceId", source},
                                                            {"positionMs", 1'000},
                                                            {"durationMs", 5'000},
                                                            {"isCompleted", false},
                                                            {"revision", 1},
                                                            {"updatedAtMs", kNow + 60}}}},
                                                     "SOURCE", source, kNow + 60};
  for (const auto& [event_type, version] :
       {std::pair{"LEARNING_RESOURCE_DIRECTORY_IMPORTED", 2},
        std::pair{"PRONUNCIATION_ATTEMPT_SAVED", 2}, std::pair{"ASSET_MANIFEST_PUBLISHED", 1}}) {
    sent.events[event_type] =
        SentEvent{json{{"schemaVersion", version}, {"logicalOperationId", ids::new_uuid_v7()}},
                  "SOURCE", source, kNow + 70};
  }
  return sent;
}

struct Case {
  const char* name;
  const char* event_type;
  // Bends the sent payload; may also change the event's aggregate id.
  std::function<void(json& payload, std::string& aggregate_id)> bend;
  State state;
  const char* reason;                 // "" for none
  std::optional<int64_t> at_ms = {};  // another event time than the sender's
};

class ApplierOutcomes : public ReceivingDevice {
 protected:
  void expect_outcomes(const SentPayloads& sent, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SentEvent event = sent.events.at(c.event_type);
      // Each case is its own user action: reusing the sender's operation id with another payload
      // would be a collision, which is not what the row is about.
      if (event.payload.contains("logicalOperationId")) {
        event.payload["logicalOperationId"] = ids::new_uuid_v7();
      }
      c.bend(event.payload, event.aggregate_id);
      if (c.at_ms) event.at_ms = *c.at_ms;
      auto made = make_event(event.aggregate_type, event.aggregate_id, c.event_type, event.payload,
                             event.at_ms);
      const std::string event_id = ids::format_uuid(made.event_id);
      receive({std::move(made)});
      // Events left waiting by earlier rows are offered again: find this row's own.
      const auto report = apply();
      const auto found = std::find_if(report.events.begin(), report.events.end(),
                                      [&](const auto& d) { return d.event_id == event_id; });
      ASSERT_NE(found, report.events.end());
      const auto& detail = *found;
      EXPECT_EQ(detail.state, c.state) << reason_of(detail);
      EXPECT_EQ(reason_of(detail), c.reason);
    }
  }

  korvale::testing::TempDir sender_dir_;
  Device sender_{sender_dir_.file("sender.db")};
};

void keep(json&, std::string&) {}

TEST_F(ApplierOutcomes, LearningItemEventsAreCheckedBeforeAnythingIsWritten) {
  const auto sent = payloads_of_a_sender(sender_);
  ASSERT_FALSE(HasFatalFailure());
  const std::string long_meaning(32'769, 'x');
  expect_outcomes(
      sent, {
                {"snapshot not an object", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["snapshot"] = 5; }, State::Quarantined,
                 "MALFORMED_LEARNING_ITEM_V3"},
                {"aggregate id of another item", "LEARNING_ITEM_COLLECTED",
                 [](json&, std::string& id) { id = kOtherId; }, State::Quarantined,
                 "LEARNING_ITEM_ENVELOPE_MISMATCH"},
                {"normalised surface not the surface's", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["snapshot"]["normalizedSurface"] = "APPLE"; },
                 State::Quarantined, "INVALID_LEARNING_ITEM_SNAPSHOT"},
                {"importance 6", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["snapshot"]["importance"] = 6; }, State::Quarantined,
                 "INVALID_LEARNING_ITEM_SNAPSHOT"},
                {"meaning over 32768 bytes", "LEARNING_ITEM_COLLECTED",
                 [&](json& p, std::string&) { p["snapshot"]["userMeaning"] = long_meaning; },
                 State::Quarantined, "INVALID_LEARNING_ITEM_METADATA"},
                {"33 cards in the delta", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) {
                   auto& cards = p["delta"]["reviewCards"];
                   const json first = cards.at(0);
                   while (cards.size() < 33) cards.push_back(first);
                 },
                 State::Quarantined, "LEARNING_ITEM_COLLECTION_LIMIT_EXCEEDED"},
                {"occurrence without a sentence", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["delta"]["occurrences"][0]["sentence"] = ""; },
                 State::Quarantined, "INVALID_OCCURRENCE"},
                {"tag id not an id", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["delta"]["tags"][0]["id"] = "fruit"; },
                 State::Quarantined, "INVALID_TAG"},
                {"blank tag name", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["delta"]["tags"][0]["name"] = " \t"; },
                 State::Quarantined, "INVALID_TAG"},
                {"evidence id not an id", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["delta"]["evidence"][0]["id"] = "x"; },
                 State::Quarantined, "INVALID_LEARNING_EVIDENCE"},
                {"checkpoint time not an integer", "LEARNING_ITEM_COLLECTED",
                 [](json& p, std::string&) { p["stateCheckpointAtMs"] = "soon"; },
                 State::Quarantined, "INVALID_LEARNING_CHECKPOINT"},
                {"the word itself", "LEARNING_ITEM_COLLECTED", keep, State::Applied, ""},
                {"archive with an unknown member", "LEARNING_ITEM_ARCHIVED",
                 [](json& p, std::string&) { p["reason"] = "tidy"; }, State::Quarantined,
                 "MALFORMED_LEARNING_ITEM_ARCHIVED_V1"},
                {"archive whose time is not the event's", "LEARNING_ITEM_ARCHIVED",
                 [](json& p, std::string&) { p["archivedAtMs"] = kNow + 31; }, State::Quarantined,
                 "INVALID_LEARNING_ITEM_ARCHIVED_V1"},
                {"archive of another item id", "LEARNING_ITEM_ARCHIVED",
                 [](json&, std::string& id) { id = kOtherId; }, State::Quarantined,
                 "INVALID_LEARNING_ITEM_ARCHIVED_V1"},
                {"archive of an item not here", "LEARNING_ITEM_ARCHIVED",
                 [](json& p, std::string& id) { p["itemId"] = id = kOtherId; },
                 State::DependencyPending, "LEARNING_ITEM_MISSING"},
            });
  EXPECT_EQ(device_.count("SELECT count(*) FROM learning_items"), 1);
  EXPECT_EQ(device_.count("SELECT count(*) FROM review_cards"), 2);
}

TEST_F(ApplierOutcomes, ReviewsAndPreferences) {
  const auto sent = payloads_of_a_sender(sender_);
  ASSERT_FALSE(HasFatalFailure());
  expect_outcomes(
      sent, {
                {"answer without its review", "REVIEW_SUBMITTED",
                 [](json& p, std::string&) { p.erase("reviewEvent"); }, State::Quarantined,
                 "MALFORMED_REVIEW_V2"},
                {"answer sent under another card", "REVIEW_SUBMITTED",
                 [](json&, std::string& id) { id = kOtherId; }, State::Quarantined,
                 "REVIEW_ENVELOPE_MISMATCH"},
                {"answer that took more than a day", "REVIEW_SUBMITTED",
                 [](json& p, std::string&) { p["reviewEvent"]["elapsedMs"] = 86'400'001; },
                 State::Quarantined, "INVALID_REVIEW_EVENT"},
                {"answer with stability 0", "REVIEW_SUBMITTED",
                 [](json& p, std::string&) { p["reviewEvent"]["stability"] = 0.0; },
                 State::Quarantined, "INVALID_REVIEW_EVENT"},
                {"preference without its record", "USER_PREFERENCE_SAVED",
                 [](json& p, std::string&) { p.erase("preference"); }, State::Quarantined,
                 "MALFORMED_USER_PREFERENCE_V1"},
                {"the preference", "USER_PREFERENCE_SAVED", keep, State::Applied, ""},
                {"review settings without their record", "REVIEW_PREFERENCES_SAVED",
                 [](json& p, std::string&) { p.erase("preferences"); }, State::Quarantined,
                 "MALFORMED_REVIEW_PREFERENCES_V1"},
                {"the review settings", "REVIEW_PREFERENCES_SAVED", keep, State::Applied, ""},
                {"preference of another key", "USER_PREFERENCE_SAVED",
                 [](json&, std::string& key) { key = "korvale.review.sound.v1"; },
                 State::Quarantined, "INVALID_USER_PREFERENCE"},
                {"preference at another time than its event", "USER_PREFERENCE_SAVED",
                 [](json& p, std::string&) { p["preference"]["updatedAtMs"] = kNow + 41; },
                 State::Quarantined, "INVALID_USER_PREFERENCE"},
                {"an older preference", "USER_PREFERENCE_SAVED",
                 [](json& p, std::string&) { p["preference"]["updatedAtMs"] = kNow + 39; },
                 State::Applied, "STALE_USER_PREFERENCE", kNow + 39},
                {"retention 0.5", "REVIEW_PREFERENCES_SAVED",
                 [](json& p, std::string&) { p["preferences"]["desiredRetention"] = 0.5; },
                 State::Quarantined, "INVALID_REVIEW_PREFERENCES"},
                {"older review settings", "REVIEW_PREFERENCES_SAVED",
                 [](json& p, std::string&) { p["preferences"]["updatedAtMs"] = kNow + 49; },
                 State::Applied, "STALE_REVIEW_PREFERENCES", kNow + 49},
                {"playback without its record", "PLAYBACK_PROGRESS_SAVED",
                 [](json& p, std::string&) { p.erase("progress"); }, State::Quarantined,
                 "MALFORMED_PLAYBACK_PROGRESS_V1"},
                {"playback past the end", "PLAYBACK_PROGRESS_SAVED",
                 [](json& p, std::string&) { p["progress"]["positionMs"] = 5'001; },
                 State::Quarantined, "INVALID_PLAYBACK_PROGRESS"},
                {"imported folder without sources", "LEARNING_RESOURCE_DIRECTORY_IMPORTED", keep,
                 State::Quarantined, "MALFORMED_RESOURCE_IMPORT_V2"},
                {"pronunciation without its attempt", "PRONUNCIATION_ATTEMPT_SAVED", keep,
                 State::Quarantined, "MALFORMED_PRONUNCIATION_V2"},
                {"manifest without its binding", "ASSET_MANIFEST_PUBLISHED", keep,
                 State::Quarantined, "MALFORMED_ASSET_MANIFEST_V1"},
                {"playback of a source not here", "PLAYBACK_PROGRESS_SAVED", keep,
                 State::DependencyPending, "SOURCE_MISSING"},
                {"answer of a card not here", "REVIEW_SUBMITTED", keep, State::DependencyPending,
                 "REVIEW_CARD_MISSING"},
            });
  EXPECT_EQ(device_.count("SELECT count(*) FROM review_events"), 0);
}

// Edits and an archive of one word reach a device that never changed it, newest first: the newest
// stays, whatever arrives after it, as on the devices that made them.
TEST_F(ApplierOutcomes, TheNewestEditOrArchiveOfAWordStaysWhateverArrivesLater) {
  const auto item = collect(sender_, "apple", kNow + 10);
  const auto edit = [&](const std::string& meaning, int64_t at) {
    auto view = learning::repository::load_learning_item_view(sender_.db(), item.id);
    learning::repository::UpdateLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.itemId = item.id;
    request.expectedRevision = view->revision;
    request.userMeaning = meaning;
    request.state = learning::LearningItemState::Learning;
    request.enabledReviewKinds = {learning::ReviewKind::MeaningRecall};
    request.updatedAtMs = at;
    ASSERT_TRUE(learning::repository::update_learning_item(sender_.learning(), request));
  };
  edit("旧", kNow + 20);
  edit("新", kNow + 30);
  learning::repository::ArchiveLearningItemRequest archive;
  archive.clientRequestId = ids::new_uuid_v7();
  archive.itemId = item.id;
  archive.expectedRevision =
      static_cast<uint64_t>(sender_.count("SELECT revision FROM learning_items"));
  archive.archivedAtMs = kNow + 40;
  ASSERT_TRUE(learning::repository::archive_learning_item(sender_.learning(), archive));
  std::vector<codec::SyncEvent> events;  // in the sender's order
  {
    auto rows = sender_.db().prepare_uncached(
        "SELECT aggregate_type, aggregate_id, event_type, payload_json, created_at_ms, id"
        " FROM sync_outbox ORDER BY created_at_ms");
    while (rows.step().value_or(false)) {
      events.push_back(
          make_event(std::string(rows.column_text(0)), std::string(rows.column_text(1)),
                     std::string(rows.column_text(2)), json::parse(rows.column_text(3)),
                     rows.column_int64(4), std::string(rows.column_text(5))));
    }
  }
  ASSERT_EQ(events.size(), 4u);  // collected, two edits, archived
  const auto meaning_and_state = [&] {
    return dump_query(device_, "SELECT user_meaning, state FROM learning_items");
  };

  apply_one(events[0]);
  apply_one(events[2]);
  EXPECT_EQ(meaning_and_state(), "新|LEARNING\n");
  apply_one(events[1]);
  EXPECT_EQ(meaning_and_state(), "新|LEARNING\n");
  apply_one(events[3]);
  EXPECT_EQ(meaning_and_state(), "新|ARCHIVED\n");
  // The same edits again under new ids (as a device that missed the archive would send them).
  for (int edit_index : {1, 2}) {
    auto again = events[edit_index];
    again.event_id = *ids::parse_uuid(ids::new_uuid_v7());
    auto payload = json::parse(again.payload_json);
    payload["logicalOperationId"] = ids::new_uuid_v7();
    again.payload_json = korvale::codec::write_json(payload);
    EXPECT_EQ(apply_one(again).state, State::Applied);
  }
  EXPECT_EQ(meaning_and_state(), "新|ARCHIVED\n");
}

// A chain of alias rows x0 -> x1 -> ... -> xN; N hops resolve to xN while N < 64.
class AliasChains : public ReceivingDevice {
 protected:
  void SetUp() override {
    ReceivingDevice::SetUp();
    // The chain's rows are all that is read; the items they name need not exist here.
    ASSERT_TRUE(db().exec("PRAGMA foreign_keys = OFF"));
  }

  static std::string id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "0190a000-0000-7000-8000-%012d", n);
    return text;
  }

  void link(int from, int to) {
    for (const char* table : {"learning_item_aliases", "review_card_aliases"}) {
      const bool items = std::string_view(table) == "learning_item_aliases";
      ASSERT_TRUE(db().exec(
          std::string("INSERT INTO ") + table +
          (items ? " (alias_item_id, canonical_item_id, semantic_key, reason, created_at_ms)"
                   " VALUES ('" +
                       id(from) + "', '" + id(to) + "', 'k', 'SYNC_CONCURRENT_CREATE', 1)"
                 : " (alias_card_id, canonical_card_id, reason, created_at_ms) VALUES ('" +
                       id(from) + "', '" + id(to) + "', 'SYNC_CONCURRENT_CREATE', 1)")));
    }
  }
};

TEST_F(AliasChains, AreFollowedToTheirEndUpToTheDepthLimitAndNeverAroundACycle) {
  for (int n = 0; n < 64; ++n) link(100 + n, 101 + n);  // 64 hops from 100 to 164
  link(300, 301);
  link(301, 302);
  link(302, 300);
  struct Row {
    int start;
    const char* result;  // the canonical id, or the error
  };
  const std::string end = id(164);
  const Row rows[] = {
      {164, nullptr},  // no alias: itself
      {163, nullptr},  // 1 hop
      {101, nullptr},  // 63 hops
      {100, "同步别名链超过最大深度"},
      {300, "同步别名链包含循环"},
  };
  for (const auto table : {domain::AliasTable::LearningItems, domain::AliasTable::ReviewCards}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.start);
      auto resolved = domain::resolve_alias_chain(db(), id(row.start), table);
      if (!row.result) {
        ASSERT_TRUE(resolved) << resolved.error().message;
        EXPECT_EQ(*resolved, end);
      } else {
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().message, row.result);
        EXPECT_EQ(resolved.error().kind, ErrorKind::DatabaseOperationFailed);
      }
    }
  }
}

}  // namespace
}  // namespace korvale::sync::testing
