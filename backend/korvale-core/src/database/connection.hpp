// A thin RAII layer over SQLite's C API. A connection keeps one prepared statement per SQL text
// and leases it out; the lease resets the statement when it goes out of scope, so no statement
// keeps a read transaction open after its caller is done with it.
//
// Every write of a store runs in one `Transaction`:
//
//   auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
//   if (!transaction) return fail(store_error("无法开始...事务"));
//   ... statements; an early return rolls everything back ...
//   if (!transaction->commit()) return fail(store_error("提交...失败"));
//
// Immediate for every read-then-write (a deferred one fails at random under WAL when another
// connection writes first); deferred for reads that must see one snapshot.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/string_map.hpp"

namespace korvale::db {

// SQLite's own result code and text. Stores turn it into a CoreError with their step's message and
// never pass the text on to callers.
struct Error {
  int code = SQLITE_ERROR;
  std::string message;
};

template <class T>
using Expected = std::expected<T, Error>;

class Connection;

// The test seam that fails the nth statement step of a connection (see Connection).
struct StepFaults {
  uint64_t fail_at = 0;  // 0: disarmed
  uint64_t counted = 0;
  // Counts one step; true when it is the one that must fail.
  bool due() { return ++counted == fail_at; }
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool prepared() const { return stmt_ != nullptr; }

  // Parameters are 1-based. A failing bind is remembered and reported by the next step().
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::nullopt_t) { return bind(index, nullptr); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  template <std::integral T>
  Statement& bind(int index, T value) {
    if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      // Values above INT64_MAX do not fit a SQLite integer; callers check ranges first.
      if (value > static_cast<T>(INT64_MAX)) return record_error(SQLITE_RANGE, "integer too large");
      return bind_int64(index, static_cast<int64_t>(value));
    } else {
      return bind_int64(index, static_cast<int64_t>(value));
    }
  }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  Statement& bind_blob(int index, std::span<const uint8_t> value);

  // Steps once: true when a row is ready, false when the statement has finished.
  Expected<bool> step();
  // Runs the statement to its end, ignoring rows; returns the number of rows it changed.
  Expected<int64_t> execute();

  int column_count() const;
  int column_type(
      int index) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  bool is_null(int index) const { return column_type(index) == SQLITE_NULL; }
  int64_t column_int64(int index) const;
  double column_double(int index) const;
  // Valid until the next step or the end of the lease.
  std::string_view column_text(int index) const;
  std::span<const uint8_t> column_blob(int index) const;
  std::optional<int64_t> column_optional_int64(int index) const;
  std::optional<double> column_optional_double(int index) const;
  std::optional<std::string> column_optional_text(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, bool* lease_flag, StepFaults* faults, Error prepare_error);
  Statement& bind_int64(int index, int64_t value);
  Statement& record_error(int code, std::string message);
  Statement& check_bind(int rc);
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  bool* lease_flag_ = nullptr;  // the cache entry's flag; null for a one-off statement
  StepFaults* faults_ = nullptr;
  std::optional<Error> error_;  // a failed prepare or bind
};

class Connection {
 public:
  enum OpenFlags : int {
    kReadOnly = SQLITE_OPEN_READONLY,
    kReadWrite = SQLITE_OPEN_READWRITE,
    kCreate = SQLITE_OPEN_CREATE,
    kUri = SQLITE_OPEN_URI,
    kNoMutex = SQLITE_OPEN_NOMUTEX,
  };
  static constexpr int kDefaultFlags = kReadWrite | kCreate | kUri | kNoMutex;

  static Expected<Connection> open(const std::string& path, int flags = kDefaultFlags);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // The cached statement of this SQL text, reset and with its bindings cleared. If the cached one
  // is still leased (a nested use of the same text), a one-off statement is prepared instead.
  Statement prepared(std::string_view sql);
  // A statement that is finalized after use (texts that vary, schema scripts).
  Statement prepare_uncached(std::string_view sql);
  // Runs one or more statements that return no rows.
  Expected<void> exec(std::string_view sql);

  Expected<void> set_busy_timeout(int milliseconds);
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // Finalizes every cached statement; needed before schema changes that they depend on.
  void clear_statement_cache();
  sqlite3* raw() const { return db_; }

  // Test seam for failure paths: the nth statement step on this connection from now (n >= 1;
  // each exec counts as one step) fails with SQLITE_IOERR as if the disk had refused it, without
  // running. 0 disarms. Rollbacks are never failed, so a failure is never hidden by another.
  void inject_fault_at_step(uint64_t n) { *faults_ = StepFaults{n, 0}; }
  // Steps counted since the seam was last armed or disarmed.
  uint64_t steps_counted() const { return faults_->counted; }

 private:
  friend class Transaction;
  friend class Savepoint;
  explicit Connection(sqlite3* db);
  void close();
  Error last_error() const;
  // exec without the fault seam, for rollbacks.
  Expected<void> exec_unchecked(std::string_view sql);
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    std::unique_ptr<bool> leased = std::make_unique<bool>(false);
  };
  sqlite3* db_ = nullptr;
  text::StringMap<CachedStatement> cache_;
  // On the heap, so leased statements keep a valid pointer when the connection moves.
  std::unique_ptr<StepFaults> faults_ = std::make_unique<StepFaults>();
};

// A transaction that rolls back unless committed: every way out of the scope that did not commit
// leaves the database as it was at begin.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  static Expected<Transaction> begin(Connection& connection, Mode mode);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // A failed commit leaves the transaction open; the destructor (or rollback) ends it.
  Expected<void> commit();
  // Rolls back now; the transaction has ended whatever the answer (SQLite ends it on a failed
  // rollback too).
  Expected<void> rollback();
  bool active() const { return connection_ != nullptr; }

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

// A savepoint that rolls back to itself (and releases) unless released first.
class Savepoint {
 public:
  static Expected<Savepoint> begin(Connection& connection, std::string name);

  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();

  Expected<void> release();
  void rollback();

 private:
  Savepoint(Connection& connection, std::string name)
      : connection_(&connection), name_(std::move(name)) {}
  Connection* connection_;
  std::string name_;
};

}  // namespace korvale::db
