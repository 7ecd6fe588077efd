// Proof that a write cannot half-happen: the operation runs with its 1st, 2nd, 3rd ... statement
// step failing until it succeeds, and after each failure it must have answered an error and left
// the database exactly as it was (every row of every table, the schema, an intact file).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "database/connection.hpp"

namespace korvale::testing {

// Every table of the main database with its schema text and rows, as text, tables in name order.
std::string dump_database(db::Connection& connection);
// PRAGMA integrity_check's answer ("ok" for an intact file).
std::string integrity_check(db::Connection& connection);

// A copy of the main database in memory, put back when an operation succeeded although one of its
// steps failed (a fault it may tolerate, such as a cache-size setting), so the sweep goes on from
// the same state.
class DatabaseCopy {
 public:
  explicit DatabaseCopy(db::Connection& connection);
  ~DatabaseCopy();
  DatabaseCopy(const DatabaseCopy&) = delete;
  DatabaseCopy& operator=(const DatabaseCopy&) = delete;
  // False when the copy could not be made or put back.
  bool restore(db::Connection& connection) const;

 private:
  sqlite3* copy_ = nullptr;
  bool copied_ = false;
};

// Runs `operation` (answering a std::expected) with step N of `connection` failing, for N = 1,
// 2, 3 ... until it succeeds. After each failure, `after_failure` may check and undo what the
// operation records of a failure by design (a status row), before the database is compared.
// Returns how many faults it answered with an error.
template <class Operation, class AfterFailure>
uint64_t expect_atomic_under_step_faults(db::Connection& connection, std::string_view name,
                                         Operation&& operation, AfterFailure&& after_failure) {
  constexpr uint64_t kMostSteps = 100'000;  // a bound on a runaway loop, far above any operation
  const std::string before = dump_database(connection);
  const DatabaseCopy copy(connection);
  uint64_t answered = 0;
  for (uint64_t n = 1; n < kMostSteps; ++n) {
    connection.inject_fault_at_step(n);
    auto outcome = operation();
    const bool fired = connection.steps_counted() >= n;
    connection.inject_fault_at_step(0);
    if (outcome && !fired) return answered;
    if (outcome) {
      EXPECT_TRUE(copy.restore(connection)) << name << ": restoring after step " << n;
      EXPECT_EQ(dump_database(connection), before) << name << ": restoring after step " << n;
      continue;
    }
    ++answered;
    EXPECT_TRUE(fired) << name << ": failed at step " << n
                       << " without a fault: " << outcome.error().message;
    if (!fired) return answered;
    EXPECT_FALSE(connection.in_transaction()) << name << ": fault at step " << n;
    EXPECT_EQ(integrity_check(connection), "ok") << name << ": fault at step " << n;
    after_failure();
    const std::string after = dump_database(connection);
    EXPECT_EQ(after, before) << name << ": fault at step " << n << " changed the database";
    if (after != before) return answered;
  }
  ADD_FAILURE() << name << ": no success within " << kMostSteps << " steps";
  return kMostSteps;
}

template <class Operation>
uint64_t expect_atomic_under_step_faults(db::Connection& connection, std::string_view name,
                                         Operation&& operation) {
  return expect_atomic_under_step_faults(connection, name, std::forward<Operation>(operation),
                                         [] {});
}

}  // namespace korvale::testing
