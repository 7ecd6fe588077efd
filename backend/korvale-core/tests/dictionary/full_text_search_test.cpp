// The full-text index built chunk by chunk, its states, and searches over it.
#include <gmock/gmock.h>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;
using Status_ = DictionarySearchIndexStatus;

class FullText : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = import(
        "a",
        {body("ice", "<p>frozen <b>water</b></p>"), link("ices", "ice"),
         body("cream", "<p>ice cream is sweet</p><script>water</script>"), body("fire", "hot")},
        "Dict A");
    b_ = import("b", {body("glacier", "slow ice river"), body("tea", "hot water")});
  }
  void build(const std::string& id) {
    for (int i = 0; i < 10; ++i) {
      auto state = repository::build_dictionary_search_index_chunk(store(), id, 2, now());
      ASSERT_TRUE(state) << state.error().message;
      if (state->status == Status_::Ready) return;
    }
    FAIL() << "index never became ready";
  }
  std::vector<std::string> search(std::string query, uint32_t size = 20,
                                  std::optional<std::string>* cursor = nullptr,
                                  std::vector<std::string> ids = {}) {
    auto page = repository::search_dictionary_full_text(
        store(),
        {std::move(query), size, cursor ? *cursor : std::optional<std::string>(), std::move(ids)});
    EXPECT_TRUE(page) << page.error().message;
    if (!page) return {};
    if (cursor) *cursor = page->next_cursor;
    std::vector<std::string> out;
    for (const auto& hit : page->hits) out.push_back(hit.headword + ": " + hit.snippet);
    return out;
  }
  std::string a_, b_;
};

TEST_F(FullText, BuildsTheIndexChunkByChunk) {
  auto first = repository::build_dictionary_search_index_chunk(store(), a_, 2, now());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, Status_::Indexing);
  EXPECT_EQ(first->indexed_entry_count, 2u);
  EXPECT_EQ(first->total_entry_count, 3u);
  EXPECT_EQ(first->last_indexed_ordinal, 2u);  // the redirect at 1 has no body
  auto second = repository::build_dictionary_search_index_chunk(store(), a_, 2, now());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, Status_::Ready);
  EXPECT_EQ(second->indexed_entry_count, 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts"), 3);
  // Markup and scripts never reach the index.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM dictionary_entries_fts WHERE plain_text = 'ice cream is sweet'"),
      1);
  auto again = repository::build_dictionary_search_index_chunk(store(), a_, 2, now());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, Status_::Ready);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts"), 3);

  auto states = repository::list_dictionary_search_index_states(store());
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0].dictionary_id, a_);
  EXPECT_EQ((*states)[1].status, Status_::Pending);
}

TEST_F(FullText, PausesResetsAndRefusesFailedIndexes) {
  auto paused = repository::pause_dictionary_search_index(store(), b_, now());
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, Status_::Paused);
  build(b_);  // a paused index goes on
  EXPECT_EQ(repository::pause_dictionary_search_index(store(), b_, now())->status, Status_::Ready);

  // A body that cannot be decoded fails the chunk and marks the index failed.
  exec(
      "UPDATE dictionary_entries SET content = X'0102', content_codec = 'ZLIB_UTF8' WHERE "
      "dictionary_id = '" +
      a_ + "' AND ordinal = 2");
  auto broken = repository::build_dictionary_search_index_chunk(store(), a_, 5, now());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "解压词典正文失败");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_entries_fts WHERE dictionary_id = '" + a_ + "'"),
            0);
  auto refused = repository::build_dictionary_search_index_chunk(store(), a_, 5, now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "词典全文索引已失败，请先重置索引");
  EXPECT_EQ(
      refused.error().details.dump(),
      R"({"dictionaryId":")" + a_ + R"(","reason":"DICTIONARY_SEARCH_INDEX_RESET_REQUIRED"})");
  auto failed = repository::list_dictionary_search_index_states(store()).value();
  EXPECT_EQ(failed[0].status, Status_::Failed);
  EXPECT_EQ(failed[0].error_message, "解压词典正文失败");

  exec(
      "UPDATE dictionary_entries SET content = CAST('fixed' AS BLOB), content_codec = 'RAW_UTF8' "
      "WHERE dictionary_id = '" +
      a_ + "' AND ordinal = 2");
  auto reset = repository::reset_dictionary_search_index(store(), a_, now());
  ASSERT_TRUE(reset);
  EXPECT_EQ(*reset, (DictionarySearchIndexState{a_, Status_::Pending, 0, 3, std::nullopt,
                                                std::nullopt, reset->updated_at_ms}));
  build(a_);
  auto missing = repository::reset_dictionary_search_index(store(), "dict_missing", now());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "指定词典尚未导入");
}

TEST_F(FullText, ChunkBeginIsRetryableWhileAnotherConnectionWrites) {
  auto lane = repository::open_index_connection(database_path(), std::nullopt);
  ASSERT_TRUE(lane) << lane.error().message;
  exec("BEGIN IMMEDIATE");
  auto busy = repository::build_dictionary_search_index_chunk(*lane, a_, 2, now());
  exec("ROLLBACK");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "无法开始词典全文索引分块事务");
  EXPECT_TRUE(busy.error().retryable);
  EXPECT_TRUE(repository::build_dictionary_search_index_chunk(*lane, a_, 2, now()));
}

TEST_F(FullText, SearchesReadyDictionariesInOrder) {
  build(a_);
  EXPECT_THAT(search("water"), ElementsAre("ice: frozen 〔water〕"));  // b is not ready yet
  build(b_);
  EXPECT_THAT(search("water"), ElementsAre("ice: frozen 〔water〕", "tea: hot 〔water〕"));
  EXPECT_THAT(search("\"ice cream\""), ElementsAre("cream: 〔ice cream〕 is sweet"));
  EXPECT_THAT(search("hot", 20, nullptr, {b_}), ElementsAre("tea: 〔hot〕 water"));
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), a_, false));
  EXPECT_THAT(search("water"), ElementsAre("tea: hot 〔water〕"));
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), a_, true));

  std::optional<std::string> cursor;
  EXPECT_THAT(search("ice", 1, &cursor), ElementsAre("ice: frozen water"));
  ASSERT_TRUE(cursor);
  EXPECT_THAT(search("ice", 1, &cursor), ElementsAre("cream: 〔ice〕 cream is sweet"));
  EXPECT_THAT(search("ice", 1, &cursor), ElementsAre("glacier: slow 〔ice〕 river"));
  EXPECT_EQ(cursor, std::nullopt);

  const auto page = repository::search_dictionary_full_text(store(), {"ice", 1, {}, {}}).value();
  EXPECT_EQ(page.hits[0].dictionary_title, "Dict A");
  for (const auto& [query, ids] :
       {std::pair<std::string, std::vector<std::string>>{"cream", {}}, {"ice", {a_}}}) {
    auto refused =
        repository::search_dictionary_full_text(store(), {query, 1, page.next_cursor, ids});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "全文搜索分页游标与当前查询不匹配");
  }
  // The dictionary filter is a set: order and repeats do not change the cursor's scope.
  auto same =
      repository::search_dictionary_full_text(store(), {"ice", 1, {}, {b_, a_, b_}}).value();
  EXPECT_TRUE(
      repository::search_dictionary_full_text(store(), {"ice", 1, same.next_cursor, {a_, b_}}));

  auto bad = repository::search_dictionary_full_text(store(), {"\"open", 1, {}, {}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "全文查询短语缺少结束引号");
}

TEST_F(FullText, SearchesAGroupWithItsOverviewFirst) {
  build(a_);
  build(b_);
  ASSERT_TRUE(repository::upsert_dictionary_group(store(), {"g", "G", {a_, b_}, b_}));
  auto page = repository::search_dictionary_group_full_text(store(), {"g", "ice", 1, {}});
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->hits.size(), 1u);
  EXPECT_EQ(page->hits[0].headword, "glacier");
  auto next =
      repository::search_dictionary_group_full_text(store(), {"g", "ice", 5, page->next_cursor});
  ASSERT_TRUE(next) << next.error().message;
  ASSERT_EQ(next->hits.size(), 2u);
  EXPECT_EQ(next->hits[1].headword, "cream");
  auto other =
      repository::search_dictionary_group_full_text(store(), {"g", "water", 5, page->next_cursor});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().details.dump(), R"({"reason":"DICTIONARY_FULL_TEXT_CURSOR_INVALID"})");
}

}  // namespace
}  // namespace korvale::dictionary::testing
