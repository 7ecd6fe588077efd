#include "write_faults.hpp"

#include <utility>
#include <vector>

namespace korvale::testing {

std::string dump_database(db::Connection& connection) {
  std::vector<std::pair<std::string, std::string>> tables;
  {
    auto schema = connection.prepare_uncached(
        "SELECT name, COALESCE(sql, '') FROM main.sqlite_master WHERE type = 'table' "
        "ORDER BY name");
    while (schema.step().value_or(false)) {
      tables.emplace_back(std::string(schema.column_text(0)), std::string(schema.column_text(1)));
    }
  }
  std::string out;
  {
    auto version = connection.prepare_uncached("PRAGMA main.user_version");
    if (version.step().value_or(false)) {
      out += "user_version " + std::to_string(version.column_int64(0)) + "\n";
    }
  }
  {
    auto indexes = connection.prepare_uncached(
        "SELECT name, COALESCE(sql, '') FROM main.sqlite_master WHERE type <> 'table' "
        "ORDER BY name");
    while (indexes.step().value_or(false)) {
      out +=
          std::string(indexes.column_text(0)) + ": " + std::string(indexes.column_text(1)) + "\n";
    }
  }
  for (const auto& [name, sql] : tables) {
    out += "table " + name + ": " + sql + "\n";
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    auto rows = connection.prepare_uncached("SELECT * FROM main." + quoted);
    while (rows.step().value_or(false)) {
      out += " ";
      for (int column = 0; column < rows.column_count(); ++column) {
        switch (rows.column_type(column)) {
          case SQLITE_NULL:
            out += "|NULL";
            break;
          case SQLITE_BLOB: {
            out += "|x'";
            static constexpr char kHex[] = "0123456789abcdef";
            for (uint8_t byte : rows.column_blob(column)) {
              out += kHex[byte >> 4];
              out += kHex[byte & 15];
            }
            out += "'";
            break;
          }
          default:
            out += "|" + std::string(rows.column_text(column));
        }
      }
      out += "\n";
    }
  }
  return out;
}

namespace {

bool copy_main(sqlite3* to, sqlite3* from) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) return false;
  const bool copied = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
  return sqlite3_backup_finish(backup) == SQLITE_OK && copied;
}

}  // namespace

DatabaseCopy::DatabaseCopy(db::Connection& connection) {
  copied_ = sqlite3_open(":memory:", &copy_) == SQLITE_OK && copy_main(copy_, connection.raw());
}

DatabaseCopy::~DatabaseCopy() {
  sqlite3_close(copy_);
}

bool DatabaseCopy::restore(db::Connection& connection) const {
  return copied_ && copy_main(connection.raw(), copy_);
}

std::string integrity_check(db::Connection& connection) {
  auto check = connection.prepare_uncached("PRAGMA main.integrity_check");
  std::string out;
  while (check.step().value_or(false)) {
    if (!out.empty()) out += "\n";
    out += check.column_text(0);
  }
  return out;
}

}  // namespace korvale::testing
