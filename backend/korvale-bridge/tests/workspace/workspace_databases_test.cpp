// Start-up of the workspace on a real database file: the order of the stores, the refusals that
// come before any of them touches the file, in-memory mode and the release at close.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "learning/core_database.hpp"
#include "library/library_repository.hpp"
#include "probe_commands.hpp"
#include "sync/sync_repository.hpp"
#include "temp_dir.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using probe::Of;
namespace calls = bridge::calls;

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a key through the learning store's connection and reads it back through the sync
// store's, so both must see one database.
struct ShareThroughStores {
  static constexpr const CommandKind& kind = Of<calls::SaveUserPreference>::kind;
  using Request = std::string;
  using Response = std::string;
  static Result<std::string> run(WorkerStores& stores, std::string& key) {
    auto insert = stores.learning->connection.prepared(
        "INSERT INTO user_preferences (key, value_json, revision, updated_at_ms)"
        " VALUES (?1, '1', 1, 1)");
    insert.bind(1, key);
    if (!insert.execute()) return fail(CoreError::database_operation("write"));
    auto read = stores.sync->connection().prepared(
        "SELECT group_concat(key, ',') FROM (SELECT key FROM user_preferences ORDER BY key)");
    if (!read.step()) return fail(CoreError::database_operation("read"));
    return std::string(read.column_text(0));
  }
};

// Which stores the serving thread holds.
template <class K>
struct HeldStores {
  static constexpr const CommandKind& kind = K::kind;
  using Request = NoRequest;
  using Response = std::string;
  static Result<std::string> run(WorkerStores& stores, NoRequest&) {
    std::string held;
    for (const auto& [store, name] :
         {std::pair<const void*, const char*>{stores.dictionary, "dictionary"},
          {stores.learning, "learning"},
          {stores.library, "library"},
          {stores.sync, "sync"}}) {
      if (store) held.append(held.empty() ? "" : " ").append(name);
    }
    return held;
  }
};

class WorkspaceDatabases : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(probe::workspace_threads_end()); }
  korvale::testing::TempDir dir_;
};

TEST_F(WorkspaceDatabases, CreatesMissingFoldersAndReleasesEveryConnectionAtClose) {
  const fs::path database = dir_.path() / "a" / "b" / "korvale.db";
  auto handle = start_workspace({database.string()});
  ASSERT_TRUE(handle) << handle.error().message;
  EXPECT_TRUE(fs::is_regular_file(database));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a" / "b" / "managed-library"));
  EXPECT_EQ(handle->request<HeldStores<Of<calls::GetStudyQueue>>>({}),
            "dictionary learning library sync");
  EXPECT_EQ(handle->request<HeldStores<Of<calls::BuildDictionarySearchIndexChunk>>>({}),
            "dictionary");
  EXPECT_EQ(handle->request<HeldStores<Of<calls::LookupDictionaryResource>>>({}), "dictionary");
  EXPECT_EQ(handle->request<HeldStores<Of<calls::ListDictionaryResourceDiagnostics>>>({}),
            "dictionary");
  EXPECT_EQ(handle->request<HeldStores<probe::ListVideoStudyExamples>>({}), "library");
  EXPECT_TRUE(fs::exists(database.string() + "-wal"));

  ASSERT_TRUE(handle->close());
  // The last connection to close checkpoints and removes the write-ahead log.
  EXPECT_FALSE(fs::exists(database.string() + "-wal"));
}

TEST_F(WorkspaceDatabases, InMemoryModeServesTheQueueCommandsWithTheWorkspaceThreadsStores) {
  auto handle = start_workspace({":memory:"});
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->request<HeldStores<Of<calls::LookupDictionaryResource>>>({}),
            "dictionary learning library sync");
  EXPECT_EQ(handle->request<HeldStores<probe::IndexVideoExampleChunk>>({}),
            "dictionary learning library sync");
  EXPECT_TRUE(handle->close());
}

TEST_F(WorkspaceDatabases, InMemoryStoresShareOneDatabasePerWorkspace) {
  auto first = start_workspace({":memory:"});
  auto second = start_workspace({":memory:"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->request<ShareThroughStores>("a"), "a");
  EXPECT_EQ(first->request<ShareThroughStores>("b"), "a,b");
  EXPECT_EQ(second->request<ShareThroughStores>("c"), "c");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_TRUE(first->close());
  EXPECT_TRUE(second->close());
}

// Each refusal leaves the database and its folder exactly as they were.
struct RefusalCase {
  const char* name;
  void (*arrange)(const fs::path& dir, fs::path& database);
  ApiError error;
};

void newer_version(const fs::path& dir, fs::path& database) {
  database = dir / "korvale.db";
  auto connection = db::Connection::open(database.string());
  ASSERT_TRUE(connection);
  ASSERT_TRUE(
      connection->exec("CREATE TABLE kept (x); INSERT INTO kept VALUES (1);"
                       "PRAGMA user_version = 29;"));
}

void linked_folder(const fs::path& dir, fs::path& database) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  database = dir / "linked" / "korvale.db";
}

void linked_file(const fs::path& dir, fs::path& database) {
  std::ofstream(dir / "target.db") << "";
  fs::create_symlink(dir / "target.db", dir / "korvale.db");
  database = dir / "korvale.db";
}

const RefusalCase kRefusals[] = {
    {"newer version",
     newer_version,
     {"DATABASE_OPEN_FAILED", "本地数据库来自更新版本的霁岚英语",
      R"({"currentVersion":29,"supportedVersion":28})", false}},
    {"linked folder",
     linked_folder,
     {"DATABASE_OPERATION_FAILED", "数据库目录不能是符号链接",
      R"({"reason":"MANAGED_LIBRARY_STORAGE_FAILURE"})", false}},
    {"linked file",
     linked_file,
     {"DATABASE_OPERATION_FAILED", "数据库文件不能是符号链接",
      R"({"reason":"MANAGED_LIBRARY_STORAGE_FAILURE"})", false}},
};

TEST_F(WorkspaceDatabases, RefusesBeforeAnyStoreTouchesTheFile) {
  for (const auto& refusal : kRefusals) {
    korvale::testing::TempDir dir;
    fs::path database;
    refusal.arrange(dir.path(), database);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      before[entry.path().string()] = entry.is_regular_file() ? file_bytes(entry.path()) : "";
    }

    auto handle = start_workspace({database.string()});
    ASSERT_FALSE(handle) << refusal.name;
    EXPECT_EQ(handle.error(), refusal.error) << refusal.name;

    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      after[entry.path().string()] = entry.is_regular_file() ? file_bytes(entry.path()) : "";
    }
    EXPECT_EQ(after, before) << refusal.name;
    EXPECT_TRUE(probe::workspace_threads_end()) << refusal.name;
  }
}

// A step that fails ends start-up with its own error; no thread of the workspace stays.
TEST_F(WorkspaceDatabases, TheFirstFailingStepIsReported) {
  std::ofstream(dir_.path() / "plain-file") << "x";
  const std::string under_a_file = (dir_.path() / "plain-file" / "korvale.db").string();
  auto no_folder = start_workspace({under_a_file});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), (ApiError{"DATABASE_OPEN_FAILED", "无法打开霁岚英语本地数据库",
                                         nlohmann::json{{"path", under_a_file}}.dump(), false}));
  EXPECT_TRUE(probe::workspace_threads_end());

  const std::string database = dir_.file("korvale.db");
  std::ofstream(dir_.path() / "managed-library") << "x";
  auto not_a_folder = start_workspace({database});
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error().message, "托管学习资源路径不是目录");
  EXPECT_TRUE(probe::workspace_threads_end());
}

TEST_F(WorkspaceDatabases, AnUnusableApplicationDictionaryFolderIsRefused) {
  fs::create_directories(dir_.path() / "dictionaries");
  std::ofstream(dir_.path() / "a-file") << "x";
  fs::create_directory_symlink(dir_.path() / "dictionaries", dir_.path() / "linked");
  for (const std::string& folder :
       {dir_.file("a-file"), dir_.file("missing"), dir_.file("linked")}) {
    auto handle = start_workspace({dir_.file("korvale.db"), std::nullopt, folder});
    ASSERT_FALSE(handle) << folder;
    EXPECT_EQ(handle.error(), (ApiError{"INVALID_ARGUMENT", "应用词典目录不可访问，请重新打开应用",
                                        nlohmann::json{{"path", folder}}.dump(), false}))
        << folder;
  }
  auto handle = start_workspace({dir_.file("korvale.db"), std::nullopt, dir_.file("dictionaries")});
  ASSERT_TRUE(handle) << handle.error().message;
  EXPECT_TRUE(handle->close());
}

}  // namespace
}  // namespace korvale::workspace
