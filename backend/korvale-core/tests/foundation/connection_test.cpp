#include "database/connection.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace korvale::db {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir_.file("test.db"));
    ASSERT_TRUE(opened) << opened.error().message;
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(
        db_->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)"));
  }
  int64_t count() {
    auto stmt = db_->prepared("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(stmt.step().value_or(false));
    return stmt.column_int64(0);
  }
  testing::TempDir dir_;
  std::optional<Connection> db_;
};

TEST_F(ConnectionTest, CachedStatementIsResetBetweenLeases) {
  for (int i = 0; i < 3; ++i) {
    auto insert = db_->prepared("INSERT INTO t(name) VALUES (?1)");
    insert.bind(1, std::string("n") + std::to_string(i));
    ASSERT_TRUE(insert.execute());
  }
  auto select = db_->prepared("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(select.step().value());
  EXPECT_EQ(select.column_text(0), "n0");
  EXPECT_EQ(count(), 3);
}

TEST_F(ConnectionTest, NestedUseOfOneTextGetsItsOwnStatement) {
  ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('a'), ('b')"));
  auto outer = db_->prepared("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(outer.step().value());
  {
    auto inner = db_->prepared("SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(inner.step().value());
    EXPECT_EQ(inner.column_text(0), "a");
  }
  ASSERT_TRUE(outer.step().value());
  EXPECT_EQ(outer.column_text(0), "b");
}

TEST_F(ConnectionTest, PrepareAndBindFailuresSurfaceAtStep) {
  auto bad = db_->prepared("SELECT nope FROM missing_table");
  EXPECT_FALSE(bad.prepared());
  auto result = bad.step();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("missing_table"), std::string::npos);

  auto too_large = db_->prepared("INSERT INTO t(id) VALUES (?1)");
  too_large.bind(1, uint64_t{1} << 63);
  EXPECT_FALSE(too_large.execute());
  EXPECT_EQ(count(), 0);
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::begin(*db_, Transaction::Mode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('lost')"));
  }
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(db_->in_transaction());
  {
    auto tx = Transaction::begin(*db_, Transaction::Mode::Deferred);
    ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('kept')"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(ConnectionTest, SavepointRollsBackOnlyItsOwnWork) {
  auto tx = Transaction::begin(*db_, Transaction::Mode::Immediate);
  ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('outer')"));
  {
    auto savepoint = Savepoint::begin(*db_, "inner_work");
    ASSERT_TRUE(savepoint);
    ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('inner')"));
  }
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(Savepoint::begin(*db_, "x; DROP TABLE t"));
}

// The seam fails exactly the nth step from arming, whichever statement or exec it falls on, and
// the transaction still rolls back: the seam never fails a rollback.
TEST_F(ConnectionTest, InjectedStepFaultFailsTheNthStepAndRollsBack) {
  const auto write_three = [&]() -> Expected<void> {
    auto tx = Transaction::begin(*db_, Transaction::Mode::Immediate);  // step 1
    if (!tx) return std::unexpected(tx.error());
    for (const char* name : {"a", "b"}) {  // steps 2 and 3
      auto insert = db_->prepared("INSERT INTO t(name) VALUES (?1)");
      insert.bind(1, name);
      if (auto done = insert.execute(); !done) return std::unexpected(done.error());
    }
    if (auto done = db_->exec("INSERT INTO t(name) VALUES ('c')"); !done) return done;  // step 4
    return tx->commit();                                                                // step 5
  };
  uint64_t n = 1;
  for (;; ++n) {
    db_->inject_fault_at_step(n);
    auto written = write_three();
    if (written) break;
    EXPECT_EQ(written.error().code, SQLITE_IOERR) << n;
    EXPECT_EQ(db_->steps_counted(), n) << "the failing step ends the write";
    EXPECT_FALSE(db_->in_transaction()) << n;
    db_->inject_fault_at_step(0);
    EXPECT_EQ(count(), 0) << n;
  }
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(db_->steps_counted(), 5u);
  db_->inject_fault_at_step(0);
  EXPECT_EQ(count(), 3);
}

// A commit that fails leaves the transaction open for the caller to roll back, so no half of it
// is ever kept.
TEST_F(ConnectionTest, FailedCommitLeavesTheTransactionToRollBack) {
  auto other = Connection::open(dir_.file("test.db"));
  ASSERT_TRUE(other);
  {
    auto tx = Transaction::begin(*db_, Transaction::Mode::Deferred);
    ASSERT_TRUE(db_->exec("INSERT INTO t(name) VALUES ('x')"));
    db_->inject_fault_at_step(1);
    EXPECT_FALSE(tx->commit());
    EXPECT_TRUE(tx->active());
    EXPECT_TRUE(db_->in_transaction());
  }
  db_->inject_fault_at_step(0);
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(count(), 0);
  // The seam belongs to one connection and moves with it.
  db_->inject_fault_at_step(1);
  Connection moved = std::move(*db_);
  EXPECT_FALSE(moved.exec("SELECT 1"));
  EXPECT_TRUE(other->exec("SELECT 1"));
}

// A finished lease must not pin a read snapshot: another connection's commit is visible.
TEST_F(ConnectionTest, LeasedReadDoesNotHoldASnapshot) {
  auto other = Connection::open(dir_.file("test.db"));
  ASSERT_TRUE(other);
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(other->exec("INSERT INTO t(name) VALUES ('x')"));
  EXPECT_EQ(count(), 1);
}

// Indexes on json_extract need a current SQLite when trusted_schema is off.
TEST_F(ConnectionTest, JsonExtractIndexWorksWithoutTrustedSchema) {
  ASSERT_TRUE(db_->exec("PRAGMA trusted_schema=0"));
  auto created = db_->exec(
      "CREATE TABLE j(doc TEXT); CREATE INDEX j_kind ON j(json_extract(doc, '$.kind'));"
      "INSERT INTO j VALUES ('{\"kind\":\"WORD\"}')");
  ASSERT_TRUE(created) << created.error().message;
  auto stmt = db_->prepared("SELECT COUNT(*) FROM j WHERE json_extract(doc, '$.kind') = 'WORD'");
  ASSERT_TRUE(stmt.step().value());
  EXPECT_EQ(stmt.column_int64(0), 1);
}

TEST_F(ConnectionTest, Fts5IsAvailable) {
  ASSERT_TRUE(db_->exec("CREATE VIRTUAL TABLE f USING fts5(body, tokenize='unicode61')"));
  ASSERT_TRUE(db_->exec("INSERT INTO f VALUES ('Hello wörld')"));
  auto stmt = db_->prepared("SELECT COUNT(*) FROM f WHERE f MATCH 'world'");
  ASSERT_TRUE(stmt.step().value());
  EXPECT_EQ(stmt.column_int64(0), 1);  // unicode61 folds diacritics
}

}  // namespace
}  // namespace korvale::db
