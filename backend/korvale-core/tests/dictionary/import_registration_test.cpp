// Registering imported dictionaries: what is written, the batches, re-imports, limits and
// atomicity.
#include <gmock/gmock.h>

#include "dictionary/store/entry_writer.hpp"
#include "store_fixture.hpp"
#include "test_executors.hpp"

namespace korvale::dictionary::testing {
namespace {

using korvale::testing::HeldJobs;
using korvale::testing::ThreadPerJob;

using ::testing::ElementsAre;

std::vector<TestEntry> numbered(size_t count) {
  std::vector<TestEntry> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back(body("w" + std::to_string(i), "<p>x</p>"));
  return entries;
}

class ImportRegistration : public StoreTest {};

TEST_F(ImportRegistration, WritesEntriesAndPendingCachesThatTheIndexBuildCompletes) {
  const std::string long_body(400, 'a');
  const auto id = import("oxford",
                         {body("Apple", long_body), body("apple", "<b>x</b>"),
                          link("Apples", "apple"), body("Ｐｅａｒ  Tree", "p")},
                         "Oxford");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries"), 4);
  // A body that compresses is stored compressed; a short one as it is; a redirect has none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries WHERE content_codec = 'ZLIB_UTF8' AND "
                  "ordinal = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries WHERE content_codec = 'RAW_UTF8' AND "
                  "ordinal = 1"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries WHERE ordinal = 2 AND content IS NULL "
                  "AND content_codec IS NULL AND redirect_target = 'apple'"),
            1);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM dictionary_entries WHERE normalized_headword = 'pear tree'"), 1);
  // The import fills the headword candidate cache: one suggestion per normalised headword.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_headword_suggestions"), 3);
  EXPECT_EQ(count("SELECT is_complete FROM dictionary_headword_suggestion_state"), 1);
  const auto suggested = repository::suggest_dictionary_headwords(store(), {"ap", 10, {}});
  ASSERT_TRUE(suggested);
  EXPECT_EQ(suggested->suggestions,
            (std::vector<DictionaryHeadwordSuggestion>{{"Apple", 1, 2, std::nullopt},
                                                       {"Apples", 1, 1, std::nullopt}}));

  auto states = repository::list_dictionary_search_index_states(store());
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_EQ((*states)[0].dictionary_id, id);
  EXPECT_EQ((*states)[0].status, DictionarySearchIndexStatus::Pending);
  EXPECT_EQ((*states)[0].total_entry_count, 3u);
  EXPECT_EQ(count("SELECT entry_count FROM dictionaries"), 4);
  // The exact headword index is back after the bulk load into an empty store.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'dictionary_entries_exact'"), 1);

  // The smallest headword shown, entries counted; with the cache complete, the chunk that
  // indexes the last body makes the index ready.
  auto built = repository::build_dictionary_search_index_chunk(store(), id, 500, now());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->status, DictionarySearchIndexStatus::Ready);
  auto suggestion = db().prepare_uncached(
      "SELECT headword, entry_count, first_ordinal FROM dictionary_headword_suggestions WHERE "
      "normalized_headword = 'apple'");
  ASSERT_TRUE(suggestion.step().value());
  EXPECT_EQ(suggestion.column_text(0), "Apple");
  EXPECT_EQ(suggestion.column_int64(1), 2);
  EXPECT_EQ(suggestion.column_int64(2), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_headword_suggestions"), 3);
  EXPECT_EQ(count("SELECT is_complete FROM dictionary_headword_suggestion_state"), 1);
  EXPECT_EQ(repository::suggest_dictionary_headwords(store(), {"ap", 10, {}})->suggestions,
            suggested->suggestions);
}

TEST_F(ImportRegistration, TheIndexIsReadyWhenBothTheBodiesAndTheCacheAreDone) {
  // Ten headwords, one body: the cache takes more chunks than the bodies.
  std::vector<TestEntry> entries = {body("a0", "<p>x</p>")};
  for (int i = 1; i < 10; ++i) entries.push_back(link("a" + std::to_string(i), "a0"));
  const auto id = import("links", entries);
  // Complete from the import: the one body's chunk makes the index ready.
  EXPECT_EQ(repository::build_dictionary_search_index_chunk(store(), id, 3, now())->status,
            DictionarySearchIndexStatus::Ready);
  // A cache left incomplete (a store from before the cache) is filled chunk by chunk beside the
  // bodies, and the index is ready only once both are done.
  exec("DELETE FROM dictionary_headword_suggestions");
  exec(
      "UPDATE dictionary_headword_suggestion_state SET is_complete = 0, "
      "last_normalized_headword = NULL");
  ASSERT_TRUE(repository::reset_dictionary_search_index(store(), id, now()));
  std::vector<DictionarySearchIndexStatus> statuses;
  for (int chunk = 0; chunk < 5; ++chunk) {
    auto state = repository::build_dictionary_search_index_chunk(store(), id, 3, now());
    ASSERT_TRUE(state);
    statuses.push_back(state->status);
    EXPECT_EQ(state->indexed_entry_count, 1u);
  }
  using S = DictionarySearchIndexStatus;
  EXPECT_EQ(statuses, (std::vector{S::Indexing, S::Indexing, S::Indexing, S::Ready, S::Ready}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_headword_suggestions"), 10);
}

TEST_F(ImportRegistration, WritesFullBatchesAndATail) {
  for (const size_t size : {127u, 128u, 129u, 300u}) {
    const auto id = import("n" + std::to_string(size), numbered(size));
    auto statement = db().prepare_uncached(
        "SELECT COUNT(*), MIN(ordinal), MAX(ordinal) FROM dictionary_entries WHERE dictionary_id = "
        "?1");
    statement.bind(1, id);
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_int64(0), static_cast<int64_t>(size));
    EXPECT_EQ(statement.column_int64(2), static_cast<int64_t>(size) - 1);
  }
  EXPECT_EQ(
      repository::entry_batch_insert_sql(2),
      "INSERT INTO dictionary_entries (dictionary_id, ordinal, headword, normalized_headword, "
      "content, content_codec, redirect_target) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7),"
      "(?1, ?8, ?9, ?10, ?11, ?12, ?13)");
}

TEST_F(ImportRegistration, ReimportReplacesEntriesButKeepsOrderAndEnabledFlag) {
  const auto first = import("first", numbered(3));
  const auto second = import("second", numbered(5));
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), first, false));
  exec(
      "INSERT INTO dictionary_entries_fts (headword, plain_text, dictionary_id, ordinal) "
      "SELECT headword, 'x', dictionary_id, ordinal FROM dictionary_entries");
  const auto again = import("first", {body("only", "one")});
  EXPECT_EQ(again, first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries WHERE dictionary_id = "
                  "(SELECT id FROM dictionaries WHERE sort_order = 0)"),
            1);
  EXPECT_EQ(count("SELECT is_enabled FROM dictionaries WHERE sort_order = 0"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts"), 5);  // only the other's rows
  auto list = repository::list_dictionaries(store());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, first);
  EXPECT_EQ((*list)[1].id, second);
  EXPECT_EQ((*list)[0].entry_count, 1u);
}

TEST_F(ImportRegistration, AllRedirectDictionaryHasAnEmptyIndex) {
  import("links", {link("a", "b"), link("c", "d")});
  auto states = repository::list_dictionary_search_index_states(store());
  ASSERT_TRUE(states);
  EXPECT_EQ((*states)[0].total_entry_count, 0u);
}

TEST_F(ImportRegistration, RefusesANewDictionaryBeyondTheCatalogueLimit) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1023) "
      "INSERT INTO dictionaries (id, path, file_name, format, sha256, entry_count, imported_at_ms, "
      "sort_order) SELECT 'd' || i, '/p' || i, 'f', 'MDICT_MDX', 's', 0, 0, i FROM n");
  import("kept", numbered(1));  // the 1,024th
  ListImporter importer;
  importer.entries = numbered(1);
  importer.inspection = inspection_for("one-too-many", dir_.file("x.mdx"));
  auto refused = repository::register_dictionary(store(), importer.inspection, importer,
                                                 {"x.mdx", false}, now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "本地词典目录最多支持 1,024 本词典");
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(refused.error().details.dump(),
            R"({"maximumDictionaries":1024,"reason":"DICTIONARY_CATALOG_LIMIT"})");
  EXPECT_EQ(importer.streams, 0);
  import("kept", numbered(2));  // a re-import of a catalogued id still passes
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionaries"), 1024);
}

// A failure in the middle of the stream, or of the store while writing, leaves nothing of the new
// import and the earlier import of the same id as it was.
TEST_F(ImportRegistration, FailureMidStreamLeavesTheStoreAsItWas) {
  const auto id = import("dict", numbered(10));
  ASSERT_EQ(repository::build_dictionary_search_index_chunk(store(), id, 500, now())->status,
            DictionarySearchIndexStatus::Ready);
  struct Case {
    const char* name;
    std::function<void(ListImporter&)> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"sink stops the stream",
       [](ListImporter& importer) {
         importer.before_entry = [](uint64_t ordinal) -> Status {
           if (ordinal == 2500)
             return fail(CoreError::make(ErrorKind::DictionaryParseFailed, "坏了"));
           return {};
         };
       },
       "坏了"},
      {"the database refuses the 1,300th row",
       [this](ListImporter&) {
         exec(
             "CREATE TEMP TRIGGER refuse_row BEFORE INSERT ON main.dictionary_entries WHEN "
             "NEW.ordinal = 1300 BEGIN SELECT RAISE(ABORT, 'injected'); END");
       },
       "批量写入词典条目失败"},
      {"a body over 8 MiB",
       [](ListImporter& importer) { importer.entries[2700].body.assign(8388609, 'x'); },
       "单条词典正文超过安全导入上限"},
  };
  // The same without an executor, with the stream on another thread, and with an executor whose
  // threads are all busy.
  ThreadPerJob threads;
  HeldJobs held;
  const std::pair<const char*, parallel::Executor*> executors[] = {
      {"no executor", nullptr}, {"threads", &threads}, {"busy threads", &held}};
  for (const auto& [executor_name, executor] : executors) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + ", " + executor_name;
      ListImporter importer;
      importer.entries = numbered(3000);
      importer.inspection = inspection_for("dict", dir_.file("dict.mdx"));
      c.arrange(importer);
      auto failed = repository::register_dictionary(store(), importer.inspection, importer,
                                                    {"p", true}, now(), executor);
      ASSERT_FALSE(failed) << name;
      EXPECT_EQ(failed.error().message, c.message) << name;
      EXPECT_FALSE(db().in_transaction()) << name;
      (void)db().exec("DROP TRIGGER IF EXISTS temp.refuse_row");
      EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries"), 10) << name;
      EXPECT_EQ(count("SELECT entry_count FROM dictionaries"), 10) << name;
      EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_headword_suggestions"), 10) << name;
      EXPECT_EQ(count("SELECT is_complete FROM dictionary_headword_suggestion_state"), 1) << name;
      EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts"), 10) << name;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'dictionary_entries_exact'"), 1);
  EXPECT_EQ(repository::list_dictionaries(store())->front().id, id);
}

TEST_F(ImportRegistration, FindsUnchangedAndReusesMovedFiles) {
  const auto id = import("dict", {body("a", "x"), link("b", "a"), body("c", "y")}, "Title");
  const auto path = dir_.file("dict.mdx");
  const auto sha = digest::sha256_hex("dict");
  auto unchanged = repository::find_unchanged_import(store(), path, sha);
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_EQ(**unchanged, (DictionaryImportReport{id, "Title", 3, 2, 1, 0, true, {}}));
  EXPECT_FALSE(repository::find_unchanged_import(store(), path, "other").value());
  EXPECT_FALSE(repository::find_unchanged_import(store(), "/elsewhere", sha).value());

  auto moved = inspection_for("dict", "/new/place/dict.mdx", "New title");
  moved.warnings = {"w"};
  auto reused = repository::reuse_imported_dictionary(store(), moved);
  ASSERT_TRUE(reused && *reused);
  EXPECT_EQ(**reused, (DictionaryImportReport{id, "New title", 3, 2, 1, 0, true, {"w"}}));
  EXPECT_TRUE(repository::is_source_path_registered(store(), "/new/place/dict.mdx").value());
  EXPECT_FALSE(repository::is_source_path_registered(store(), path).value());

  EXPECT_FALSE(
      repository::reuse_imported_dictionary(store(), inspection_for("other", "/x")).value());
  EXPECT_FALSE(db().in_transaction());

  exec("UPDATE dictionary_search_index_state SET total_entry_count = 9");
  auto damaged = repository::reuse_imported_dictionary(store(), moved);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message, "已导入词典正文计数超过条目总数");
  EXPECT_FALSE(db().in_transaction());
}

}  // namespace
}  // namespace korvale::dictionary::testing
