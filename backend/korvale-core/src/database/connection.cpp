#include "database/connection.hpp"

#include <algorithm>
#include <utility>

namespace korvale::db {

// --- Statement ------------------------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, bool* lease_flag, StepFaults* faults, Error prepare_error)
    : stmt_(stmt), lease_flag_(lease_flag), faults_(faults) {
  if (!stmt_) error_ = std::move(prepare_error);
}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      lease_flag_(std::exchange(other.lease_flag_, nullptr)),
      faults_(std::exchange(other.faults_, nullptr)),
      error_(std::move(other.error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    lease_flag_ = std::exchange(other.lease_flag_, nullptr);
    faults_ = std::exchange(other.faults_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (!stmt_) return;
  if (lease_flag_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lease_flag_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  lease_flag_ = nullptr;
}

Statement& Statement::record_error(int code, std::string message) {
  if (!error_) error_ = Error{code, std::move(message)};
  return *this;
}

Statement& Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) {
    record_error(rc, stmt_ ? sqlite3_errmsg(sqlite3_db_handle(stmt_)) : "bind failed");
  }
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (!stmt_) return *this;
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Statement& Statement::bind_int64(int index, int64_t value) {
  if (!stmt_) return *this;
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bind(int index, double value) {
  if (!stmt_) return *this;
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Statement& Statement::bind(int index, std::string_view value) {
  if (!stmt_) return *this;
  // SQLITE_TRANSIENT copies: the caller's text may die before the statement runs.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind_blob(int index, std::span<const uint8_t> value) {
  if (!stmt_) return *this;
  static const uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

Expected<bool> Statement::step() {
  if (error_) return std::unexpected(*error_);
  if (faults_ && faults_->due()) return std::unexpected(Error{SQLITE_IOERR, "injected fault"});
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error error{rc, sqlite3_errmsg(sqlite3_db_handle(stmt_))};
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

Expected<int64_t> Statement::execute() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

int Statement::column_count() const {
  return stmt_ ? sqlite3_column_count(stmt_) : 0;
}
int Statement::column_type(int index) const {
  return sqlite3_column_type(stmt_, index);
}
int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}
double Statement::column_double(int index) const {
  return sqlite3_column_double(stmt_, index);
}

std::string_view Statement::column_text(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, index));
  return text ? std::string_view(reinterpret_cast<const char*>(text), size) : std::string_view();
}

std::span<const uint8_t> Statement::column_blob(int index) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
  const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, index));
  return data ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>();
}

std::optional<int64_t> Statement::column_optional_int64(int index) const {
  if (is_null(index)) return std::nullopt;
  return column_int64(index);
}

std::optional<double> Statement::column_optional_double(int index) const {
  if (is_null(index)) return std::nullopt;
  return column_double(index);
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (is_null(index)) return std::nullopt;
  return std::string(column_text(index));
}

// --- Connection -----------------------------------------------------------------------------

Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      faults_(std::exchange(other.faults_, std::make_unique<StepFaults>())) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    std::swap(faults_, other.faults_);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // Statements must not outlive their connection; every lease has ended by now.
  clear_statement_cache();
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Expected<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Error Connection::last_error() const {
  return Error{sqlite3_errcode(db_), sqlite3_errmsg(db_)};
}

Statement Connection::prepared(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
      Error error = rc != SQLITE_OK ? last_error() : Error{SQLITE_MISUSE, "empty statement"};
      return Statement(nullptr, nullptr, nullptr, std::move(error));
    }
    it = cache_.emplace(std::string(sql), CachedStatement{stmt}).first;
  }
  CachedStatement& cached = it->second;
  if (*cached.leased) return prepare_uncached(sql);
  *cached.leased = true;
  return Statement(cached.stmt, cached.leased.get(), faults_.get(), Error{});
}

Statement Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK || !stmt) {
    Error error = rc != SQLITE_OK ? last_error() : Error{SQLITE_MISUSE, "empty statement"};
    sqlite3_finalize(stmt);
    return Statement(nullptr, nullptr, nullptr, std::move(error));
  }
  return Statement(stmt, nullptr, faults_.get(), Error{});
}

Expected<void> Connection::exec(std::string_view sql) {
  if (faults_->due()) return std::unexpected(Error{SQLITE_IOERR, "injected fault"});
  return exec_unchecked(sql);
}

Expected<void> Connection::exec_unchecked(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error error{rc, message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

Expected<void> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}
int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}
bool Connection::in_transaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Connection::clear_statement_cache() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    // A leased statement is finalized by its lease; turn the lease into a one-off.
    if (*it->second.leased) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = cache_.erase(it);
  }
}

// --- Transaction ----------------------------------------------------------------------------

// Begin and commit run as cached statements: a store's write pays no parse for them.
Expected<Transaction> Transaction::begin(Connection& connection, Mode mode) {
  auto begin = connection.prepared(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (auto begun = begin.execute(); !begun) return std::unexpected(std::move(begun.error()));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  (void)rollback();
}

Expected<void> Transaction::commit() {
  if (!connection_) return std::unexpected(Error{SQLITE_MISUSE, "transaction already ended"});
  auto commit = connection_->prepared("COMMIT");
  auto committed = commit.execute();
  if (!committed) return std::unexpected(std::move(committed.error()));  // still active
  connection_ = nullptr;
  return {};
}

Expected<void> Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (!connection || !connection->in_transaction()) return {};
  return connection->exec_unchecked("ROLLBACK");
}

// --- Savepoint ------------------------------------------------------------------------------

namespace {
bool is_identifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}
}  // namespace

Expected<Savepoint> Savepoint::begin(Connection& connection, std::string name) {
  // The name is spliced into SQL text, so only plain identifiers of our own are accepted.
  if (!is_identifier(name)) return std::unexpected(Error{SQLITE_MISUSE, "bad savepoint name"});
  auto begun = connection.exec("SAVEPOINT " + name);
  if (!begun) return std::unexpected(std::move(begun.error()));
  return Savepoint(connection, std::move(name));
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), name_(std::move(other.name_)) {}

Savepoint::~Savepoint() {
  rollback();
}

Expected<void> Savepoint::release() {
  if (!connection_) return std::unexpected(Error{SQLITE_MISUSE, "savepoint already ended"});
  auto released = connection_->exec("RELEASE " + name_);
  if (!released) return released;
  connection_ = nullptr;
  return {};
}

void Savepoint::rollback() {
  if (!connection_) return;
  (void)connection_->exec_unchecked("ROLLBACK TO " + name_);
  (void)connection_->exec_unchecked("RELEASE " + name_);
  connection_ = nullptr;
}

}  // namespace korvale::db
