// A learning database at the current schema in a temporary folder, with the default wordbook
// scope, and builders of the requests the item commands take.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "database/connection.hpp"
#include "ids/uuid.hpp"
#include "learning/item_commands.hpp"
#include "learning/schema/migrations.hpp"
#include "learning/wordbook_scope.hpp"
#include "temp_dir.hpp"

namespace korvale::learning::testing {

class LearningDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Connection::open(dir_.file("korvale.db"));
    ASSERT_TRUE(opened);
    connection_.emplace(std::move(*opened));
    ASSERT_TRUE(db().exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=1;"));
    ASSERT_TRUE(schema::create_current_schema(db()));
    ASSERT_TRUE(repository::apply_wordbook_scope(db(), ""));
  }

  db::Connection& db() { return *connection_; }
  std::string db_path() const { return dir_.file("korvale.db"); }

  int64_t count(const std::string& sql) {
    auto stmt = db().prepare_uncached(sql);
    auto row = stmt.step();
    EXPECT_TRUE(row && *row) << sql;
    return row && *row ? stmt.column_int64(0) : -1;
  }
  std::string text(const std::string& sql) {
    auto stmt = db().prepare_uncached(sql);
    auto row = stmt.step();
    EXPECT_TRUE(row && *row) << sql;
    return row && *row ? std::string(stmt.column_text(0)) : std::string();
  }

 public:
  static repository::CollectLearningItemRequest collect(const std::string& word,
                                                        std::optional<std::string> meaning = {},
                                                        int64_t at_ms = 1'000) {
    repository::CollectLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.target = {LearningItemKind::Word, word, "en"};
    request.userMeaning = std::move(meaning);
    request.importance = 3;
    request.reviewKinds = {ReviewKind::MeaningRecall, ReviewKind::Spelling};
    request.occurredAtMs = at_ms;
    return request;
  }

 protected:
  LearningItemView collected(const std::string& word, std::optional<std::string> meaning = {},
                             std::string_view wordbook = "") {
    auto view =
        repository::collect_learning_item(db(), wordbook, collect(word, std::move(meaning)));
    EXPECT_TRUE(view) << (view ? "" : view.error().message);
    return view ? *view : LearningItemView{};
  }

 private:
  korvale::testing::TempDir dir_;
  std::optional<db::Connection> connection_;
};

}  // namespace korvale::learning::testing
