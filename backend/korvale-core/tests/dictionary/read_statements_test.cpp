// The reads behind every keystroke (look-ups, suggestions, query candidates) find their statements
// in the connection's cache: once each shape has been used, new words, page sizes, cursors and
// spelling counts neither prepare another statement nor make SQLite compile a cached one again.
#include <sqlite3.h>

#include <functional>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

struct StatementCounts {
  int statements = 0;
  int reprepares = 0;  // compilations of cached statements since they were prepared
};

StatementCounts count_statements(db::Connection& connection) {
  StatementCounts counts;
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.raw(), nullptr); statement;
       statement = sqlite3_next_stmt(connection.raw(), statement)) {
    ++counts.statements;
    counts.reprepares += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
  }
  return counts;
}

class ReadStatements : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = import("a", {body("apple", "a1"), body("rethink", "r1"), body("re-think", "r2"),
                      link("apples", "apple"), body("cat", "c1")});
    b_ = import("b", {body("Apple", "b1"), body("cot", "c2"), body("overdo", "o1")});
    ASSERT_TRUE(repository::upsert_dictionary_group(store(), {"g", "G", {a_, b_}, std::nullopt}));
  }
  std::string a_;
  std::string b_;
};

TEST_F(ReadStatements, AreReusedWhateverTheValuesBound) {
  using Spellings = std::vector<std::pair<std::string, DictionaryQueryMatchKind>>;
  const auto spellings = [](size_t count, const std::string& first) {
    Spellings list{{first, DictionaryQueryMatchKind::ExactOrAlias}};
    for (size_t i = 1; i < count; ++i)
      list.emplace_back("s" + std::to_string(i), DictionaryQueryMatchKind::Spelling);
    return list;
  };
  // Each read with one set of values: present, absent, redirected and hyphenated words, several
  // page sizes and cursors, spelling lists of several lengths.
  const std::vector<std::function<bool(size_t round)>> reads = {
      [&](size_t round) {
        const char* words[] = {"apple", "pear", "apples", "rethink", "overdo", "cat"};
        return repository::lookup_dictionary(store(), {words[round % 6], uint32_t(1 + round), {}})
            .has_value();
      },
      [&](size_t round) {
        return repository::lookup_dictionary(store(), {"apple", 1, std::to_string(round % 2)})
            .has_value();
      },
      [&](size_t round) {
        const char* words[] = {"apple", "none", "rethink"};
        return repository::lookup_dictionary_group(store(),
                                                   {"g", words[round % 3], uint32_t(2 + round), {}})
            .has_value();
      },
      [&](size_t round) {
        const char* prefixes[] = {"c", "a", "x", "re"};
        return repository::suggest_dictionary_headwords(
                   store(), {prefixes[round % 4], uint32_t(1 + round), {}})
            .has_value();
      },
      [&](size_t round) {
        return repository::suggest_dictionary_group_headwords(
                   store(), {"g", round % 2 ? "c" : "o", uint32_t(3 + round), {}})
            .has_value();
      },
      [&](size_t round) {
        // The first rounds use every statement width; later ones counts in between.
        constexpr size_t kWidths[] = {1, 2, 4, 8, 16, 32, 64, 128, 250};
        const size_t count = round < 9 ? kWidths[round] : 1 + (round * 37) % 249;
        const auto list = spellings(count, round % 2 ? "cat" : "dog");
        return repository::find_query_candidates(store(), list, 10).has_value();
      },
  };
  // Every shape once, then with other values.
  for (size_t round = 0; round < 16; ++round) {
    for (const auto& read : reads) ASSERT_TRUE(read(round));
  }
  const auto warm = count_statements(db());
  for (size_t round = 16; round < 40; ++round) {
    for (const auto& read : reads) ASSERT_TRUE(read(round));
  }
  const auto after = count_statements(db());
  EXPECT_EQ(after.statements, warm.statements);
  EXPECT_EQ(after.reprepares, warm.reprepares);
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(ReadStatements, JoinTheCallersTransaction) {
  auto transaction = db::Transaction::begin(db(), db::Transaction::Mode::Deferred);
  ASSERT_TRUE(transaction);
  auto found = repository::lookup_dictionary(store(), {"apple", 20, {}});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->entries.size(), 2u);
  auto absent = repository::lookup_dictionary(store(), {"pear", 20, {}});
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->entries.empty());
  EXPECT_FALSE(absent->next_cursor);
  EXPECT_TRUE(db().in_transaction());
  EXPECT_TRUE(transaction->commit());
}

}  // namespace
}  // namespace korvale::dictionary::testing
