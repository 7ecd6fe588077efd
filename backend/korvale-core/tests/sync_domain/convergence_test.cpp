// Devices that learn offline and then sync through a real WebDAV drive (Apache httpd with mod_dav
// on loopback) must end with the same learning data, whatever order they download and apply in.
// A restores B from its code early and C late; F is a copy of A's closed database that keeps
// writing under A's device id, so A's chain forks. After every device has ingested every object
// and applied until a call changes nothing, all hold equal data, every card's schedule is the
// replay of its history, and no gap, open fork, waiting or set-aside event is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <random>

#include "learning/review_preferences.hpp"
#include "learning/review_submission.hpp"
#include "learning/user_preferences.hpp"
#include "peer_fixture.hpp"
#include "sync/domain/review_replay.hpp"
#include "webdav_server.hpp"

namespace korvale::sync::testing {
namespace {

namespace fs = std::filesystem;
using learning::ReviewKind;

constexpr const char* kWords[] = {"apple", "pear", "quince", "plum", "fig", "lime", "kiwi", "date"};
constexpr const char* kTags[] = {"Fruit", " fruit ", "food", "Verbs", "autumn"};
constexpr const char* kPreferenceKeys[] = {"korvale.ui.theme.v1", "korvale.review.sound.v1"};

// One device with its name, its place on the drive and what it has downloaded.
struct Peer {
  std::string name;
  std::unique_ptr<Device> device;
  std::set<std::string> ingested;
  std::vector<std::string> own_words;  // the words it collects, edits and archives; all when empty
};

class Convergence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = korvale::testing::WebDavServer::start(&error);
    ASSERT_TRUE(server_) << error;
  }

  Peer& add_peer(const std::string& name) {
    auto& peer = peers_.emplace_back();
    peer.name = name;
    if (separate_words_) {
      const size_t first = name == "a" ? 0 : name == "b" ? 2 : 4;  // f takes 6 and 7
      peer.own_words = {kWords[first], kWords[first + 1]};
    }
    fs::create_directories(dir_.path() / folder(name));
    peer.device = std::make_unique<Device>(dir_.file(folder(name) + "/korvale.db"));
    return peer;
  }

  void create_workspace_on(Peer& peer) {
    auto created = peer.device->sync().create_workspace(clock_);
    ASSERT_TRUE(created) << created.error().message;
    recovery_code_ = created->recovery_code;
    marker_path_ = created->marker.remote_path;
    segments_root_ = "/korvale-darurid/v1/workspaces/" + created->workspace_id + "/epochs/" +
                     created->epoch_id + "/segments/";
    device_ids_.insert(created->device_id);
    server_->make_collections(marker_path_);
    ASSERT_EQ(server_->put(marker_path_, created->marker.envelope).status, 201);
  }

  void restore_on(Peer& peer) {
    const auto marker = server_->get(marker_path_);
    ASSERT_EQ(marker.status, 200);
    auto restored = peer.device->sync().restore_workspace(recovery_code_, marker.body, tick());
    ASSERT_TRUE(restored) << restored.error().message;
    device_ids_.insert(restored->device_id);
  }

  void unlock_on(Peer& peer) {
    const auto marker = server_->get(marker_path_);
    auto unlocked = peer.device->sync().unlock_workspace(recovery_code_, marker.body);
    ASSERT_TRUE(unlocked) << unlocked.error().message;
  }

  std::string folder(const std::string& name) const { return run_ + "-" + name; }

  int64_t tick(int64_t most = 1) {
    clock_ += 1 + static_cast<int64_t>(rng_() % static_cast<uint64_t>(most));
    return clock_;
  }

  // --- learning on one device --------------------------------------------------------------

  std::vector<std::string> active_items(Peer& peer) {
    std::vector<std::string> ids;
    auto statement = peer.device->db().prepare_uncached(
        "SELECT id, surface FROM learning_items WHERE state <> 'ARCHIVED' ORDER BY id");
    while (*statement.step()) {
      const std::string surface(statement.column_text(1));
      if (peer.own_words.empty() || std::ranges::count(peer.own_words, surface) > 0) {
        ids.emplace_back(statement.column_text(0));
      }
    }
    return ids;
  }

  template <class T>
  const T& pick(const std::vector<T>& values) {
    return values[rng_() % values.size()];
  }

  void collect(Peer& peer) {
    learning::repository::CollectLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    std::string word = kWords[rng_() % std::size(kWords)];
    if (separate_words_) {
      // Only words the device has never collected: collecting one again, or editing it, sets
      // its fields by rules that do not yet converge (see the disabled test below).
      std::vector<std::string> fresh;
      for (const auto& own : peer.own_words) {
        if (peer.device->count("SELECT count(*) FROM learning_items WHERE surface = '" + own +
                               "'") == 0) {
          fresh.push_back(own);
        }
      }
      if (fresh.empty()) return;
      word = pick(fresh);
    }
    request.target = {learning::LearningItemKind::Word, word, "en"};
    if (rng_() % 2) request.userMeaning = "释义" + std::to_string(rng_() % 5);
    for (const char* tag : kTags) {
      if (rng_() % 4 == 0) request.tags.emplace_back(tag);
    }
    if (rng_() % 2) {
      request.occurrence = learning::repository::OccurrenceInput{
          std::nullopt, "A sentence with " + request.target.text + ".",
          std::nullopt, std::nullopt,
          std::nullopt, std::nullopt,
          std::nullopt};
    }
    request.importance = 1 + static_cast<uint32_t>(rng_() % 5);
    request.reviewKinds = {ReviewKind::MeaningRecall, ReviewKind::Spelling};
    request.occurredAtMs = tick(60'000);
    auto view = learning::repository::collect_learning_item(peer.device->learning(), request);
    ASSERT_TRUE(view) << peer.name << ": " << view.error().message;
  }

  void edit(Peer& peer) {
    if (separate_words_) return answer(peer);
    const auto items = active_items(peer);
    if (items.empty()) return collect(peer);
    auto view = learning::repository::load_learning_item_view(peer.device->db(), pick(items));
    ASSERT_TRUE(view);
    learning::repository::UpdateLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.itemId = view->id;
    request.expectedRevision = view->revision;
    request.userMeaning = "改" + std::to_string(rng_() % 7);
    if (rng_() % 2) request.userNote = "note " + std::to_string(rng_() % 3);
    for (const char* tag : kTags) {
      if (rng_() % 3 == 0) request.tags.emplace_back(tag);
    }
    constexpr learning::LearningItemState kStates[] = {learning::LearningItemState::Learning,
                                                       learning::LearningItemState::Known,
                                                       learning::LearningItemState::Suspended};
    request.state = kStates[rng_() % 3];
    request.enabledReviewKinds = {ReviewKind::MeaningRecall};
    if (rng_() % 2) request.enabledReviewKinds.push_back(ReviewKind::Spelling);
    request.updatedAtMs = tick(60'000);
    auto updated = learning::repository::update_learning_item(peer.device->learning(), request);
    ASSERT_TRUE(updated) << peer.name << ": " << updated.error().message;
  }

  void archive(Peer& peer) {
    const auto items = active_items(peer);
    if (items.empty()) return;
    auto view = learning::repository::load_learning_item_view(peer.device->db(), pick(items));
    ASSERT_TRUE(view);
    learning::repository::ArchiveLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.itemId = view->id;
    request.expectedRevision = view->revision;
    request.archivedAtMs = tick(60'000);
    auto archived = learning::repository::archive_learning_item(peer.device->learning(), request);
    ASSERT_TRUE(archived) << peer.name << ": " << archived.error().message;
  }

  void answer(Peer& peer) {
    std::vector<std::pair<std::string, uint64_t>> cards;
    {
      auto statement = peer.device->db().prepare_uncached(
          "SELECT c.id, c.revision FROM review_cards AS c"
          " JOIN learning_items AS i ON i.id = c.learning_item_id"
          " WHERE c.is_enabled = 1 AND i.state IN ('LEARNING', 'KNOWN') ORDER BY c.id");
      while (*statement.step()) {
        cards.emplace_back(statement.column_text(0), statement.column_int64(1));
      }
    }
    if (cards.empty()) return collect(peer);
    const auto& [card_id, revision] = pick(cards);
    learning::repository::SubmitReviewRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.cardId = card_id;
    request.baseCardRevision = revision;
    request.reviewedAtMs = tick(3 * 86'400'000);
    request.elapsedMs = 1'000 + rng_() % 20'000;
    request.rating = static_cast<learning::ReviewRating>(rng_() % 4);
    auto& learning = peer.device->learning();
    auto outcome =
        learning::repository::submit_review_impl(learning.connection, learning.wordbook_scope,
                                                 learning.scheduler_model, request, std::nullopt);
    ASSERT_TRUE(outcome) << peer.name << ": " << outcome.error().message;
  }

  void save_review_preferences(Peer& peer) {
    auto current = learning::repository::get_review_preferences(peer.device->db());
    ASSERT_TRUE(current);
    learning::repository::SaveReviewPreferencesRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.expectedRevision = current->revision;
    request.dailyNewLimit = 10 + static_cast<uint32_t>(rng_() % 30);
    request.dailyReviewLimit = 100 + static_cast<uint32_t>(rng_() % 100);
    request.desiredRetention = 0.85;
    request.maxIntervalDays = 365;
    request.queueOrder = learning::ReviewQueueOrder::DueFirst;
    request.burySiblings = rng_() % 2 == 0;
    request.leechThreshold = 8;
    request.updatedAtMs = tick(60'000);
    auto saved = learning::repository::save_review_preferences(peer.device->db(), request);
    ASSERT_TRUE(saved) << peer.name << ": " << saved.error().message;
  }

  void save_user_preference(Peer& peer) {
    learning::repository::SaveUserPreferenceRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.key = kPreferenceKeys[rng_() % std::size(kPreferenceKeys)];
    request.valueJson = "\"value " + std::to_string(rng_() % 4) + "\"";
    request.updatedAtMs = tick(60'000);
    auto saved = learning::repository::save_user_preference(peer.device->db(), request);
    ASSERT_TRUE(saved) << peer.name << ": " << saved.error().message;
  }

  void learn(Peer& peer, int operations) {
    for (int i = 0; i < operations; ++i) {
      switch (rng_() % 10) {
        case 0:
        case 1:
        case 2:
          collect(peer);
          break;
        case 3:
        case 4:
          edit(peer);
          break;
        case 5:
          archive(peer);
          break;
        case 6:
        case 7:
          answer(peer);
          break;
        case 8:
          save_review_preferences(peer);
          break;
        default:
          save_user_preference(peer);
      }
      if (HasFatalFailure()) return;
    }
  }

  // --- the drive ---------------------------------------------------------------------------

  void upload(Peer& peer) {
    auto& sync = peer.device->sync();
    for (int round = 0; round < 1000; ++round) {
      auto candidates = sync.list_sync_upload_candidates(1);
      ASSERT_TRUE(candidates) << candidates.error().message;
      std::optional<PreparedSyncSegment> segment;
      if (!candidates->empty()) {
        segment = candidates->front();
      } else {
        auto prepared = sync.prepare_sync_segment(tick());
        ASSERT_TRUE(prepared) << peer.name << ": " << prepared.error().message;
        if (!*prepared) return;
        segment = **prepared;
      }
      const auto& object = segment->object;
      server_->make_collections(object.remote_path);
      const auto put = server_->put(object.remote_path, object.envelope);
      ASSERT_TRUE(put.status == 201 || put.status == 412) << put.status;
      const auto read_back = server_->get(object.remote_path);
      auto confirmed = sync.confirm_sync_upload(object.remote_path, read_back.body, tick());
      ASSERT_TRUE(confirmed) << peer.name << ": " << confirmed.error().message;
      peer.ingested.insert(object.remote_path);
    }
  }

  enum class Order { AsListed, Reverse, Shuffled };

  // Downloads what the device has not seen yet, in the given order, and applies until stable.
  void download_and_apply(Peer& peer, Order order) {
    std::vector<std::string> paths;
    for (const auto& device_id : device_ids_) {
      for (const auto& [path, size] : server_->list_files(segments_root_ + device_id + "/")) {
        if (!peer.ingested.contains(path)) paths.push_back(path);
      }
    }
    if (order == Order::Reverse) std::reverse(paths.begin(), paths.end());
    if (order == Order::Shuffled) std::shuffle(paths.begin(), paths.end(), rng_);
    for (const auto& path : paths) {
      const auto object = server_->get(path);
      ASSERT_EQ(object.status, 200) << path;
      auto result = peer.device->sync().ingest_sync_envelope(path, object.body, tick());
      ASSERT_TRUE(result) << peer.name << ": " << result.error().message;
      ASSERT_FALSE(std::holds_alternative<ingest::Invalid>(result->disposition)) << path;
      peer.ingested.insert(path);
      if (rng_() % 3 == 0) apply_until_stable(*peer.device, tick(), 1 + rng_() % 4);
    }
    apply_until_stable(*peer.device, tick());
  }

  // Rounds of upload and download until no device has anything new.
  void sync_everyone(int rounds = 4) {
    for (int round = 0; round < rounds; ++round) {
      for (auto& peer : peers_) upload(peer);
      for (size_t i = 0; i < peers_.size(); ++i) {
        download_and_apply(peers_[i], static_cast<Order>((i + static_cast<size_t>(round)) % 3));
        if (HasFatalFailure()) return;
      }
    }
  }

  // --- what must hold at the end ------------------------------------------------------------

  void expect_settled(Peer& peer) {
    auto& device = *peer.device;
    EXPECT_EQ(device.count("SELECT count(*) FROM sync_pending_gaps"), 0) << peer.name;
    EXPECT_EQ(device.count("SELECT count(*) FROM sync_conflicts WHERE state = 'OPEN'"), 0)
        << peer.name;
    EXPECT_EQ(device.count("SELECT count(*) FROM sync_received_segments"
                           " WHERE domain_state = 'PENDING'"),
              0)
        << peer.name;
    EXPECT_EQ(device.count("SELECT count(*) FROM sync_domain_events WHERE state <> 'APPLIED'"), 0)
        << peer.name << "\n"
        << dump_query(device,
                      "SELECT event_type, state, reason_code FROM sync_domain_events"
                      " WHERE state <> 'APPLIED'");
    EXPECT_EQ(device.count("SELECT count(*) FROM sync_dirty_aggregates"), 0) << peer.name;
  }

  // Replaying every card from its history changes nothing: the schedules are the local FSRS of
  // the stored answers, not what a sender computed.
  void expect_schedules_replayed(Peer& peer) {
    auto& connection = peer.device->sync().connection();
    const auto before = learning_dump(*peer.device);
    ASSERT_TRUE(connection.exec("SAVEPOINT replay_check"));
    std::vector<std::string> items;
    {
      auto statement = connection.prepare_uncached("SELECT id FROM learning_items");
      while (*statement.step()) items.emplace_back(statement.column_text(0));
    }
    for (const auto& item : items) {
      ASSERT_TRUE(domain::replay_item_cards(connection, item)) << item;
    }
    const auto after = learning_dump(*peer.device);
    EXPECT_TRUE(after == before) << peer.name << "\n" << dump_difference(before, after);
    ASSERT_TRUE(connection.exec("ROLLBACK TO replay_check; RELEASE replay_check"));
  }

  void expect_converged() {
    const auto reference = learning_dump(*peers_.front().device);
    for (auto& peer : peers_) {
      expect_settled(peer);
      const auto dump = learning_dump(*peer.device);
      EXPECT_TRUE(dump == reference) << peers_.front().name << " vs " << peer.name << "\n"
                                     << dump_difference(reference, dump);
      expect_schedules_replayed(peer);
    }
  }

  // A, B restored early, learning on both, F forked from A's closed database, C restored late.
  void run_scenario(uint32_t seed, int operations) {
    rng_.seed(seed);
    run_ = std::to_string(seed);
    auto& a = add_peer("a");
    create_workspace_on(a);
    learn(a, operations);
    upload(a);
    auto& b = add_peer("b");
    restore_on(b);
    download_and_apply(b, Order::Reverse);
    learn(a, operations);
    learn(b, operations);
    ASSERT_FALSE(HasFatalFailure());

    a.device->reopen();
    fs::create_directories(dir_.path() / folder("f"));
    fs::copy_file(a.device->path(), dir_.file(folder("f") + "/korvale.db"));
    auto& f = peers_.emplace_back();
    f.name = "f";
    if (separate_words_) f.own_words = {kWords[6], kWords[7]};
    f.device = std::make_unique<Device>(dir_.file(folder("f") + "/korvale.db"));
    f.ingested = a.ingested;
    unlock_on(a);
    unlock_on(f);
    learn(a, operations);
    learn(f, operations);
    ASSERT_FALSE(HasFatalFailure());
    sync_everyone(2);
    ASSERT_FALSE(HasFatalFailure());

    auto& c = add_peer("c");
    restore_on(c);
    learn(c, operations);
    learn(b, operations);
    sync_everyone(4);
    ASSERT_FALSE(HasFatalFailure());
    expect_converged();
  }

  std::unique_ptr<korvale::testing::WebDavServer> server_;
  korvale::testing::TempDir dir_;
  std::deque<Peer> peers_;
  std::set<std::string> device_ids_;
  std::string recovery_code_;
  std::string marker_path_;
  std::string segments_root_;
  std::string run_;
  int64_t clock_ = kNow;
  std::mt19937_64 rng_;
  bool separate_words_ = false;
};

// Each device collects, edits and archives its own words, while answers (on any device's cards),
// review settings and user preferences cross: what every sync must bring to the same end.
TEST_F(Convergence, DevicesAndAForkEndWithTheSameLearningData) {
  separate_words_ = true;
  run_scenario(20'240'601, 12);
}

// Random operations and download orders, a few seeds so that CI stays in seconds.
TEST_F(Convergence, SeededRandomRuns) {
  separate_words_ = true;
  for (uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    peers_.clear();
    device_ids_.clear();
    run_scenario(seed, 8);
    if (HasFailure()) return;
  }
}

// Two devices changing the same word while apart still end with different item fields: a word
// collected again updates importance and meaning from its evidence without taking part in the
// newest-edit rule, and a word collected anew on one device while another archived it becomes one
// item or two depending on which event arrives first. No event stays set aside and every card
// schedule is the replay of its history; the item fields need one last-writer-wins rule over
// every learning event of a word, which is not built yet.
TEST_F(Convergence, DISABLED_DevicesChangingTheSameWordsEndWithTheSameLearningData) {
  run_scenario(20'240'601, 12);
}

}  // namespace
}  // namespace korvale::sync::testing
