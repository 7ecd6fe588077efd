// Writing learning items: collecting 10,000 new words one command each, and importing a complete
// Eudic record set of 10,000 records in one batch, each against raw SQLite writing the same rows
// (the same transaction per item, or one transaction for the set) on the same schema.
//
// The commands also keep the choice-neighbour lists (learning_item_choice_neighbors): a collect
// writes the new item's list and rewrites the list of every owner the new item enters; the import
// rebuilds every list at its end. The baselines "...WithNeighbors" write those rows too: the
// commands are run once beforehand on a scratch database, and for each collect the lists it
// rewrote (every owner whose rows it inserted, updated or deleted, and the new item) are recorded
// as they stood after it, with the item ids; for the import, every list it left. The baseline then
// writes the same items under the same ids and, in the same transaction, for each recorded owner
// "DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?" followed by one INSERT
// per row (the import: one DELETE of the whole table, then every row). The older baselines
// without neighbour rows are kept for comparison with earlier figures.
//
// Each benchmark runs once per repetition on a fresh database; only the writes are timed. The
// ratios to compare are items_per_second (collect) and the times in ms (import). The collects and
// their baselines run with synchronous FULL, as the store opens korvale.db, and with NORMAL, to
// show what a sync at every commit costs; compare only runs of one setting.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/connection.hpp"
#include "ids/uuid.hpp"
#include "learning/batch_import.hpp"
#include "learning/core_database.hpp"
#include "learning/identity.hpp"
#include "learning/item_commands.hpp"
#include "learning/item_json.hpp"
#include "temp_dir.hpp"

namespace {

using namespace korvale;
using namespace korvale::learning;

constexpr int kItems = 10'000;

// Invented words and meanings with the spread of a real vocabulary: words of two to four
// syllables, meanings of a part of speech and two to four of 3,000 common ideographs, drawn from a
// fixed-seed generator so every run writes the same set.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}
std::string word(int i) {
  static const char* syllables[] = {"ba",  "ce",  "di",  "fo",   "gu",  "ha",   "je",   "ki",
                                    "lo",  "mu",  "na",  "pe",   "qui", "ro",   "su",   "ta",
                                    "ve",  "wi",  "xo",  "yu",   "zan", "bre",  "cla",  "dro",
                                    "fli", "gra", "ple", "stru", "tor", "ment", "tion", "ous",
                                    "ize", "al",  "er",  "in",   "con", "pre",  "ex",   "un"};
  // A random syllable or two, then `i` written in base 40 with syllables: unique, no digits.
  uint64_t h = mix(static_cast<uint64_t>(i) + 1);
  std::string text = syllables[h % 40];
  if ((h >> 8) % 2 == 0) text += syllables[(h >> 16) % 40];
  int rest = i;
  do {
    text += syllables[rest % 40];
    rest /= 40;
  } while (rest > 0);
  return text;
}
std::string meaning(int i) {
  static const char* heads[] = {"n. ", "v. ", "adj. ", "adv. "};
  uint64_t h = mix(static_cast<uint64_t>(i) + 7919);
  std::string text = heads[h % 4];
  const int count = 2 + static_cast<int>((h >> 8) % 3);
  for (int k = 0; k < count; ++k) {
    h = mix(h);
    const auto c = static_cast<char32_t>(0x4E00 + h % 3000);
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

repository::CollectLearningItemRequest request_for(int i, std::vector<std::string> tags,
                                                   bool with_meaning = true) {
  repository::CollectLearningItemRequest r;
  r.clientRequestId = ids::new_uuid_v7();
  r.target = {LearningItemKind::Word, word(i), "en"};
  if (with_meaning) r.userMeaning = meaning(i);
  r.tags = std::move(tags);
  r.importance = 3;
  r.reviewKinds = {ReviewKind::MeaningRecall, ReviewKind::Spelling};
  r.occurredAtMs = 1'700'000'000'000 + i;
  return r;
}

struct Database {
  explicit Database(std::unique_ptr<korvale::testing::TempDir> folder, CoreDatabase database)
      : dir(std::move(folder)), core(std::move(database)) {}
  std::unique_ptr<korvale::testing::TempDir> dir;
  CoreDatabase core;
};

// `full_sync`: synchronous FULL as the store opens korvale.db (every commit synced); otherwise
// NORMAL (synced only at checkpoints), to show what that durability costs.
std::unique_ptr<Database> fresh_database(bool full_sync = true) {
  auto dir = std::make_unique<korvale::testing::TempDir>();
  auto connection = db::Connection::open(dir->file("korvale.db"));
  auto opened = repository::open_database(std::move(*connection));
  if (!opened) std::abort();
  if (!full_sync && !opened->connection.exec("PRAGMA synchronous = NORMAL")) std::abort();
  return std::make_unique<Database>(std::move(dir), std::move(*opened));
}

// The benchmark argument `index` names the synchronous setting: 2 FULL, 1 NORMAL.
bool full_sync_argument(benchmark::State& state, int index) {
  const bool full = state.range(index) == 2;
  state.SetLabel(full ? "synchronous=FULL" : "synchronous=NORMAL");
  return full;
}

// The rows one collect writes, with texts of the same size as the command stores.
void raw_item_rows(db::Connection& c, const std::string& id, int i,
                   const std::vector<std::string>& tags, const std::string& response,
                   const std::string& payload) {
  const int64_t at = 1'700'000'000'000 + i;
  const std::string surface = word(i);
  auto item = c.prepared(
      "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
      "semantic_key, "
      "user_meaning, importance, state, revision, created_at_ms, updated_at_ms, wordbook_id) "
      "VALUES (?1, 'WORD', ?2, ?2, 'en', ?3, ?4, 3, 'LEARNING', 0, ?5, ?5, '')");
  item.bind(1, id)
      .bind(2, surface)
      .bind(3, "v1|4:WORD|2:en|" + surface)
      .bind(4, meaning(i))
      .bind(5, at);
  (void)item.execute();
  auto evidence = c.prepared(
      "INSERT INTO learning_item_evidence (id, learning_item_id, evidence_key, meaning, "
      "created_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  evidence.bind(1, ids::new_uuid_v7())
      .bind(2, id)
      .bind(3, std::string(64, 'a'))
      .bind(4, meaning(i))
      .bind(5, at);
  (void)evidence.execute();
  for (const auto& name : tags) {
    auto tag = c.prepared(
        "INSERT INTO tags (id, name, normalized_name, created_at_ms) VALUES (?1, ?2, ?2, ?3) "
        "ON CONFLICT (normalized_name) DO NOTHING");
    tag.bind(1, ids::new_uuid_v7()).bind(2, name).bind(3, at);
    (void)tag.execute();
    auto link = c.prepared(
        "INSERT INTO learning_item_tags (learning_item_id, tag_id, added_at_ms) "
        "SELECT ?1, id, ?3 FROM tags WHERE normalized_name = ?2");
    link.bind(1, id).bind(2, name).bind(3, at);
    (void)link.execute();
  }
  for (const char* kind : {"MEANING_RECALL", "SPELLING"}) {
    auto card = c.prepared(
        "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, revision, "
        "is_enabled, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, '6.6.1', ?4, 0, 1, ?4, ?4)");
    card.bind(1, ids::new_uuid_v7()).bind(2, id).bind(3, kind).bind(4, at);
    (void)card.execute();
  }
  const std::string request_id = ids::new_uuid_v7();
  auto replay = c.prepared(
      "INSERT INTO request_replays (client_request_id, operation, response_json, created_at_ms) "
      "VALUES (?1, 'COLLECT_LEARNING_ITEM', ?2, ?3)");
  replay.bind(1, request_id).bind(2, response).bind(3, at);
  (void)replay.execute();
  auto outbox = c.prepared(
      "INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, operation, "
      "client_request_id, payload_json, response_json, state, attempt_count, created_at_ms) "
      "VALUES (?1, 'LEARNING_ITEM', ?2, 'LEARNING_ITEM_COLLECTED', 'COLLECT_LEARNING_ITEM', ?3, "
      "?4, "
      "?5, 'PENDING', 0, ?6)");
  outbox.bind(1, ids::new_uuid_v7())
      .bind(2, id)
      .bind(3, request_id)
      .bind(4, payload)
      .bind(5, response)
      .bind(6, at);
  (void)outbox.execute();
}

// One row of learning_item_choice_neighbors.
struct NeighborRow {
  std::string owner;
  std::string source;
  std::string relation;
  int64_t rank = 0;
  std::optional<std::string> neighbor;
  std::string word;
  std::string label;
  int64_t score = 0;
  int64_t generated_at_ms = 0;
};

// Appends the rows of `owner`, or of every owner when there is none.
void read_neighbor_rows(db::Connection& c, const std::optional<std::string>& owner,
                        std::vector<NeighborRow>& out) {
  constexpr std::string_view kColumns =
      "SELECT learning_item_id, source, relation, rank, neighbor_item_id, word, label, score, "
      "generated_at_ms FROM learning_item_choice_neighbors ";
  static const std::string one_owner =
      std::string(kColumns) + "WHERE learning_item_id = ?1 ORDER BY source, relation, rank";
  static const std::string every_owner =
      std::string(kColumns) + "ORDER BY learning_item_id, source, relation, rank";
  auto stmt = c.prepared(owner ? one_owner : every_owner);
  if (owner) stmt.bind(1, *owner);
  while (true) {
    auto row = stmt.step();
    if (!row) std::abort();
    if (!*row) break;
    out.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                   std::string(stmt.column_text(2)), stmt.column_int64(3),
                   stmt.column_optional_text(4), std::string(stmt.column_text(5)),
                   std::string(stmt.column_text(6)), stmt.column_int64(7), stmt.column_int64(8)});
  }
}

void delete_neighbor_rows(db::Connection& c, const std::string& owner) {
  auto stmt = c.prepared("DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1");
  stmt.bind(1, owner);
  if (!stmt.execute()) std::abort();
}

void insert_neighbor_row(db::Connection& c, const NeighborRow& r) {
  auto stmt = c.prepared(
      "INSERT INTO learning_item_choice_neighbors (learning_item_id, source, relation, rank, "
      "neighbor_item_id, word, label, score, generated_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  stmt.bind(1, r.owner)
      .bind(2, r.source)
      .bind(3, r.relation)
      .bind(4, r.rank)
      .bind(5, r.neighbor)
      .bind(6, r.word)
      .bind(7, r.label)
      .bind(8, r.score)
      .bind(9, r.generated_at_ms);
  if (!stmt.execute()) std::abort();
}

// What one collect wrote: its item's id, and the lists it rewrote as they stood after it.
struct RecordedCollect {
  std::string item_id;
  std::vector<std::string> owners;  // the new item first
  std::vector<NeighborRow> rows;
};

const std::vector<RecordedCollect>& recorded_collects() {
  static const std::vector<RecordedCollect> records = [] {
    auto database = fresh_database();
    auto& c = database->core.connection;
    // Temporary triggers of the scratch connection name every owner whose rows a collect touches.
    if (!c.exec("CREATE TEMP TABLE touched_owners (owner TEXT NOT NULL);"
                "CREATE TEMP TRIGGER touched_insert AFTER INSERT ON "
                "main.learning_item_choice_neighbors BEGIN "
                "INSERT INTO touched_owners VALUES (NEW.learning_item_id); END;"
                "CREATE TEMP TRIGGER touched_update AFTER UPDATE ON "
                "main.learning_item_choice_neighbors BEGIN "
                "INSERT INTO touched_owners VALUES (NEW.learning_item_id); END;"
                "CREATE TEMP TRIGGER touched_delete AFTER DELETE ON "
                "main.learning_item_choice_neighbors BEGIN "
                "INSERT INTO touched_owners VALUES (OLD.learning_item_id); END;")) {
      std::abort();
    }
    std::vector<RecordedCollect> out;
    out.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
      auto view = repository::collect_learning_item(database->core, request_for(i, {"exam"}));
      if (!view) std::abort();
      RecordedCollect& record = out.emplace_back();
      record.item_id = view->id;
      record.owners.push_back(view->id);
      auto touched = c.prepared("SELECT DISTINCT owner FROM touched_owners WHERE owner <> ?1");
      touched.bind(1, view->id);
      while (true) {
        auto row = touched.step();
        if (!row) std::abort();
        if (!*row) break;
        record.owners.emplace_back(touched.column_text(0));
      }
      for (const auto& owner : record.owners) read_neighbor_rows(c, owner, record.rows);
      if (!c.exec("DELETE FROM touched_owners")) std::abort();
    }
    return out;
  }();
  return records;
}

// What the import wrote: the id of each record's item, and every list at its end.
struct RecordedImport {
  std::vector<std::string> item_ids;  // by record
  std::vector<NeighborRow> rows;
};

std::vector<repository::ImportLearningItemRequest> eudic_records() {
  std::vector<repository::ImportLearningItemRequest> items;
  for (int i = 0; i < kItems; ++i) {
    repository::ImportLearningItemRequest item;
    item.request = request_for(i, {"vu词典", "vu学习记录"});
    item.targetState = i % 3 == 0 ? LearningItemState::Known : LearningItemState::Learning;
    item.updatedAtMs = item.request.occurredAtMs;
    items.push_back(std::move(item));
  }
  return items;
}

const RecordedImport& recorded_import() {
  static const RecordedImport record = [] {
    auto database = fresh_database();
    auto& c = database->core.connection;
    if (!repository::import_learning_items_batch(database->core, eudic_records())) std::abort();
    RecordedImport out;
    std::unordered_map<std::string, std::string> by_surface;
    auto items = c.prepared("SELECT surface, id FROM learning_items");
    while (true) {
      auto row = items.step();
      if (!row) std::abort();
      if (!*row) break;
      by_surface.emplace(items.column_text(0), items.column_text(1));
    }
    for (int i = 0; i < kItems; ++i) out.item_ids.push_back(by_surface.at(word(i)));
    read_neighbor_rows(c, std::nullopt, out.rows);
    return out;
  }();
  return record;
}

// A response and a payload of the size the commands store, taken from one real collect.
std::pair<std::string, std::string> sample_texts(const std::vector<std::string>& tags) {
  auto database = fresh_database();
  auto view = repository::collect_learning_item(database->core, request_for(1, tags));
  const std::string response = repository::response_text(*view);
  auto stmt = database->core.connection.prepared("SELECT payload_json FROM sync_outbox");
  (void)stmt.step();
  return {response, std::string(stmt.column_text(0))};
}

// Argument 1: words with meanings, so that every new word takes part in the choice lists of the
// words like it; argument 0: bare words, which no list holds.
void BM_CollectNewWords(benchmark::State& state) {
  const bool with_meaning = state.range(0) != 0;
  const bool full_sync = full_sync_argument(state, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database(full_sync);
    std::vector<repository::CollectLearningItemRequest> requests;
    for (int i = 0; i < kItems; ++i) requests.push_back(request_for(i, {"exam"}, with_meaning));
    state.ResumeTiming();
    for (const auto& request : requests) {
      if (!repository::collect_learning_item(database->core, request)) std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The rows of the collects without their choice-neighbour rows (the earlier baseline).
void BM_RawCollectRowsBaseline(benchmark::State& state) {
  const std::vector<std::string> tags{"exam"};
  const auto [response, payload] = sample_texts(tags);
  const bool full_sync = full_sync_argument(state, 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database(full_sync);
    auto& c = database->core.connection;
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      auto tx = db::Transaction::begin(c, db::Transaction::Mode::Immediate);
      raw_item_rows(c, ids::new_uuid_v7(), i, tags, response, payload);
      (void)tx->commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Every row the collects write, the rewritten choice-neighbour lists included.
void BM_RawCollectRowsWithNeighborsBaseline(benchmark::State& state) {
  const std::vector<std::string> tags{"exam"};
  const auto [response, payload] = sample_texts(tags);
  const auto& records = recorded_collects();
  const bool full_sync = full_sync_argument(state, 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database(full_sync);
    auto& c = database->core.connection;
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      const RecordedCollect& record = records[static_cast<size_t>(i)];
      auto tx = db::Transaction::begin(c, db::Transaction::Mode::Immediate);
      raw_item_rows(c, record.item_id, i, tags, response, payload);
      for (const auto& owner : record.owners) delete_neighbor_rows(c, owner);
      for (const auto& row : record.rows) insert_neighbor_row(c, row);
      (void)tx->commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  size_t owners = 0;
  size_t rows = 0;
  for (const auto& record : records) {
    owners += record.owners.size();
    rows += record.rows.size();
  }
  state.counters["lists_per_item"] = static_cast<double>(owners) / kItems;
  state.counters["neighbor_rows_per_item"] = static_cast<double>(rows) / kItems;
}

void BM_ImportEudicRecordSet(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database();
    const auto items = eudic_records();
    state.ResumeTiming();
    if (!repository::import_learning_items_batch(database->core, items)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The rows of the import without its choice-neighbour rows (the earlier baseline).
void BM_RawImportRowsBaseline(benchmark::State& state) {
  const std::vector<std::string> tags{"vu词典", "vu学习记录"};
  const auto [response, payload] = sample_texts(tags);
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database();
    auto& c = database->core.connection;
    state.ResumeTiming();
    auto tx = db::Transaction::begin(c, db::Transaction::Mode::Immediate);
    for (int i = 0; i < kItems; ++i) {
      raw_item_rows(c, ids::new_uuid_v7(), i, tags, response, payload);
    }
    (void)tx->commit();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Every row the import writes, the rebuilt choice-neighbour lists included. Argument 0: on the
// connection as opened (its default page cache); argument 1: with the 64 MiB page cache the
// import itself sets for its transaction.
void BM_RawImportRowsWithNeighborsBaseline(benchmark::State& state) {
  const std::vector<std::string> tags{"vu词典", "vu学习记录"};
  const auto [response, payload] = sample_texts(tags);
  const auto& record = recorded_import();
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_database();
    auto& c = database->core.connection;
    if (state.range(0) != 0 && !c.exec("PRAGMA cache_size = -65536")) std::abort();
    state.ResumeTiming();
    auto tx = db::Transaction::begin(c, db::Transaction::Mode::Immediate);
    for (int i = 0; i < kItems; ++i) {
      raw_item_rows(c, record.item_ids[static_cast<size_t>(i)], i, tags, response, payload);
    }
    if (!c.exec("DELETE FROM learning_item_choice_neighbors")) std::abort();
    for (const auto& row : record.rows) insert_neighbor_row(c, row);
    (void)tx->commit();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["neighbor_rows"] = static_cast<double>(record.rows.size());
}

BENCHMARK(BM_CollectNewWords)
    ->ArgNames({"meaning", "synchronous"})
    ->ArgsProduct({{1, 0}, {2, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCollectRowsBaseline)
    ->ArgName("synchronous")
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCollectRowsWithNeighborsBaseline)
    ->ArgName("synchronous")
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportEudicRecordSet)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawImportRowsBaseline)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawImportRowsWithNeighborsBaseline)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
