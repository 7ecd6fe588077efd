#include "learning/core_database.hpp"

#include <nlohmann/json.hpp>

#include "learning/schema/migrations.hpp"
#include "learning/store_errors.hpp"
#include "learning/wordbook_scope.hpp"

namespace korvale::learning::repository {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Settings that change speed only, never results or durability. Set before the connection-local
// temp objects exist, because changing temp_store discards them.
// - temp_store MEMORY: an answer's card update fires triggers and checks constraints, so SQLite
//   keeps a statement journal; on the default setting it spills to a temp file past 64 KiB, which
//   costs a file open and close per statement.
// - mmap_size: pages outside the log are read through the mapping instead of one pread and copy
//   per page cache miss; the card and event indexes are far larger than the page cache.
// - wal_autocheckpoint: each answer dirties about forty pages (the card, event and outbox indexes),
//   so the default 1,000-page log is written back and synced every twenty-odd answers; a
//   10,000-page log (about 40 MB) syncs ten times less often and writes pages dirtied again only
//   once.
constexpr std::string_view kSpeedSettings =
    "PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 1073741824; PRAGMA wal_autocheckpoint = 10000";

Status configure_connection(db::Connection& connection) {
  if (auto set =
          store_result(connection.set_busy_timeout(kBusyTimeoutMs), "配置数据库等待时间失败");
      !set) {
    return set;
  }
  if (auto set = store_result(connection.exec("PRAGMA journal_mode = WAL"), "启用 WAL 失败");
      !set) {
    return set;
  }
  if (auto set = store_result(connection.exec("PRAGMA foreign_keys = 1"), "启用外键失败"); !set) {
    return set;
  }
  // An acknowledged write must survive a power cut: in WAL mode FULL syncs the log at every
  // commit, where NORMAL (the build's default) syncs only at checkpoints and could lose every
  // answer since the last one.
  if (auto set =
          store_result(connection.exec("PRAGMA synchronous = FULL"), "配置数据库同步写入失败");
      !set) {
    return set;
  }
  if (auto set = store_result(connection.exec(kSpeedSettings), "配置数据库缓存失败"); !set) {
    return set;
  }
  return store_result(connection.exec("PRAGMA trusted_schema = 0"), "关闭 trusted_schema 失败");
}

Result<int64_t> read_integer(db::Connection& connection, std::string_view sql,
                             std::string_view message) {
  auto statement = connection.prepare_uncached(sql);
  auto row = statement.step();
  if (!row || !*row) return fail(CoreError::database_operation(std::string(message)));
  return statement.column_int64(0);
}

// Brings the schema from `version` to the current one and repeats the steps of every open.
Status upgrade_schema(db::Connection& connection, int64_t version) {
  auto has_items = read_integer(connection,
                                "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                "AND name = 'learning_items')",
                                "检查学习基础表失败");
  if (!has_items) return fail(std::move(has_items.error()));
  if (version < schema::kBaseVersion || *has_items == 0) {
    if (auto created = schema::run_base_schema(connection); !created) return created;
    version = schema::kBaseVersion;
  }
  if (auto repaired = schema::ensure_wordbook_column(connection); !repaired) return repaired;
  if (auto raised = schema::run_numbered_steps(connection, version, schema::kSupportedVersion);
      !raised) {
    return raised;
  }
  return schema::run_repeated_steps(connection);
}

}  // namespace

CoreError newer_version_error(int64_t current_version) {
  return CoreError::make(ErrorKind::DatabaseOpenFailed, "本地数据库来自更新版本的霁岚英语")
      .with_details(
          {{"currentVersion", current_version}, {"supportedVersion", schema::kSupportedVersion}});
}

Result<CoreDatabase> open_database(db::Connection connection) {
  auto model = build_fsrs_model();
  if (!model) return fail(std::move(model.error()));
  if (auto configured = configure_connection(connection); !configured) {
    return fail(std::move(configured.error()));
  }
  auto version = read_integer(connection, "PRAGMA user_version", "检查数据库版本失败");
  if (!version) return fail(std::move(version.error()));
  if (*version > schema::kSupportedVersion) return fail(newer_version_error(*version));
  if (auto upgraded = upgrade_schema(connection, *version); !upgraded) {
    return fail(std::move(upgraded.error()));
  }
  if (auto scoped = apply_wordbook_scope(connection, ""); !scoped) {
    return fail(std::move(scoped.error()));
  }
  return CoreDatabase{std::string(), std::move(connection), std::move(*model)};
}

Result<db::Connection> release_wordbook_projections(CoreDatabase database) {
  if (auto dropped = drop_wordbook_projections(database.connection); !dropped) {
    return fail(CoreError::internal("release connection-local wordbook projections"));
  }
  return std::move(database.connection);
}

}  // namespace korvale::learning::repository
