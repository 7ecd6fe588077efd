#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "library/library_errors.hpp"
#include "library/library_repository.hpp"
#include "library/managed_files.hpp"
#include "logging/log.hpp"
#include "temp_dir.hpp"

namespace korvale::library {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

managed::ExpectedContent content_of(const std::string& bytes) {
  return {digest::sha256_hex(bytes), bytes.size()};
}

Status no_capacity_limit(const fs::path&, uint64_t, std::string_view) {
  return {};
}

class LibraryOpen : public ::testing::Test {
 protected:
  db::Connection raw() {
    auto connection = db::Connection::open(database_);
    EXPECT_TRUE(connection.has_value());
    return std::move(*connection);
  }
  Result<LibraryRepository> open(bool with_root = true) {
    return LibraryRepository::open(raw(), with_root ? std::optional(root_) : std::nullopt,
                                   no_capacity_limit);
  }
  fs::path blob_of(const std::string& bytes) {
    return *managed::resolve_storage_key(root_,
                                         *managed::storage_key_for_digest(content_of(bytes).hash));
  }
  // A local asset row of `bytes` in the given availability, with a stale storage key.
  void record_asset(const std::string& bytes, const char* availability) {
    auto db = raw();
    auto insert = db.prepare_uncached(
        "INSERT INTO asset_local_locations VALUES (?1, 'legacy/' || ?1, ?2, ?3, NULL)");
    insert.bind(1, content_of(bytes).hash).bind(2, bytes.size()).bind(3, availability);
    ASSERT_TRUE(insert.execute());
  }
  struct AssetRow {
    std::string storage_key;
    std::string availability;
    bool verified = false;
  };
  AssetRow asset_row(const std::string& bytes) {
    auto db = raw();
    auto row = db.prepare_uncached(
        "SELECT storage_key, availability, verified_at_ms IS NOT NULL FROM asset_local_locations"
        " WHERE content_hash = ?1");
    row.bind(1, content_of(bytes).hash);
    EXPECT_TRUE(*row.step());
    return {std::string(row.column_text(0)), std::string(row.column_text(1)),
            row.column_int64(2) == 1};
  }

  korvale::testing::TempDir dir_;
  std::string database_ = dir_.file("korvale.db");
  fs::path root_ = dir_.path() / "managed-library";
};

TEST_F(LibraryOpen, AFreshInstallationCreatesOnlyTheRoot) {
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(LibraryOpen, DeletesAbandonedTemporaryFilesAndNothingElse) {
  const fs::path shard = root_ / "blobs" / "ab";
  for (const char* name :
       {"abc", ".abc.t1.partial", ".partial", "x.partial.bak", ".abc.t2.corrupt"}) {
    write_file(shard / name, "x");
  }
  fs::create_directories(shard / "folder.partial");
  ASSERT_TRUE(open());
  EXPECT_EQ(names_in(shard),
            (std::set<std::string>{"abc", "x.partial.bak", ".abc.t2.corrupt", "folder.partial"}));
}

// A stray file among the shards (a desktop settings file, say) must not lock the user out.
TEST_F(LibraryOpen, AStrayFileAmongTheShardsIsSkippedAndLogged) {
  write_file(root_ / "blobs" / "desktop.ini", "x");
  fs::create_directories(root_ / "blobs" / "ab");
  fs::create_symlink(root_ / "blobs" / "ab", root_ / "blobs" / "cd");
  std::vector<std::string> warnings;
  auto previous =
      logging::set_sink([&](logging::Level level, std::string_view, std::string_view text) {
        if (level == logging::Level::Warn) warnings.emplace_back(text);
      });
  auto opened = open();
  logging::set_sink(std::move(previous));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(fs::exists(root_ / "blobs" / "desktop.ini"));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("blobs"), std::string::npos);
}

// A quarantined former blob goes once the blob of its hash is intact again; otherwise it stays.
TEST_F(LibraryOpen, AQuarantinedFileGoesOnlyOnceItsBlobIsIntact) {
  const fs::path blob = blob_of("restored bytes");
  const std::string hash = content_of("restored bytes").hash;
  const fs::path corrupt =
      blob.parent_path() / ("." + hash + "." + managed::unique_token() + ".corrupt");
  write_file(corrupt, "damaged");
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::exists(corrupt));
  write_file(blob, "other bytes");
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::exists(corrupt));
  write_file(blob, "restored bytes");
  ASSERT_TRUE(open());
  EXPECT_FALSE(fs::exists(corrupt));
  EXPECT_EQ(read_file(blob), "restored bytes");
}

TEST_F(LibraryOpen, ARootThatIsALinkIsRefused) {
  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", root_);
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "托管学习资源目录不能是符号链接");
}

TEST_F(LibraryOpen, AnIntactBlobMakesItsRowAvailableWithTheDerivedKey) {
  ASSERT_TRUE(open());
  record_asset("intact bytes", "UNAVAILABLE");
  write_file(blob_of("intact bytes"), "intact bytes");
  ASSERT_TRUE(open());
  const auto row = asset_row("intact bytes");
  EXPECT_EQ(row.storage_key, *managed::storage_key_for_digest(content_of("intact bytes").hash));
  EXPECT_EQ(row.availability, "AVAILABLE");
  EXPECT_TRUE(row.verified);
}

TEST_F(LibraryOpen, ADamagedBlobIsRebuiltFromItsOriginOnlyWhenTheOriginStillMatches) {
  ASSERT_TRUE(open());
  const std::string media = "the original media";
  const fs::path origin = dir_.path() / "music" / "song.mp3";
  write_file(origin, media);
  record_asset(media, "CORRUPT");
  {
    auto db = raw();
    auto insert = db.prepare_uncached(
        "INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes,"
        " revision, imported_at_ms, updated_at_ms, media_storage_key)"
        " VALUES ('s', 'AUDIO', 't', ?1, ?2, ?3, 0, 1, 1, 'k')");
    insert.bind(1, origin.string()).bind(2, content_of(media).hash).bind(3, media.size());
    ASSERT_TRUE(insert.execute());
    auto link = db.prepare_uncached(
        "INSERT OR REPLACE INTO source_local_origins VALUES (?1, 's', 'LEGACY', 1)");
    link.bind(1, origin.string());
    ASSERT_TRUE(link.execute());
  }

  write_file(origin, "changed since");  // the origin no longer holds the content
  write_file(blob_of(media), "damaged");
  ASSERT_TRUE(open());
  EXPECT_EQ(asset_row(media).availability, "CORRUPT");
  EXPECT_EQ(read_file(blob_of(media)), "damaged");

  write_file(origin, media);
  ASSERT_TRUE(open());
  EXPECT_EQ(asset_row(media).availability, "AVAILABLE");
  EXPECT_EQ(read_file(blob_of(media)), media);
  EXPECT_EQ(names_in(blob_of(media).parent_path()),
            std::set<std::string>{blob_of(media).filename()});  // no ".corrupt" or ".partial" left
}

TEST_F(LibraryOpen, AMalformedHashFailsTheOpen) {
  ASSERT_TRUE(open());
  {
    auto db = raw();
    ASSERT_TRUE(
        db.exec("INSERT INTO asset_local_locations VALUES "
                "(printf('%.64c', 'g'), 'k', 1, 'UNAVAILABLE', NULL)"));
  }
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CoreError::database_operation("托管学习资源标识无效"));
}

TEST_F(LibraryOpen, WithoutARootNothingOnDiskIsTouched) {
  ASSERT_TRUE(open(false));
  record_asset("bytes", "UNAVAILABLE");
  write_file(root_ / "blobs" / "stray", "x");
  ASSERT_TRUE(open(false));
  EXPECT_EQ(asset_row("bytes").availability, "UNAVAILABLE");
}

TEST_F(LibraryOpen, TheSecondaryConnectionNeedsNoSchemaAndChangesNothing) {
  auto secondary = LibraryRepository::open_secondary_connection(database_);
  ASSERT_TRUE(secondary);
  EXPECT_FALSE(secondary->managed_root());
  auto tables = secondary->connection().prepare_uncached("SELECT count(*) FROM sqlite_master");
  ASSERT_TRUE(*tables.step());
  EXPECT_EQ(tables.column_int64(0), 0);
  auto synchronous = secondary->connection().prepare_uncached("PRAGMA synchronous");
  ASSERT_TRUE(*synchronous.step());
  EXPECT_EQ(synchronous.column_int64(0), 2) << "FULL, as every connection writing user data";

  auto refused = LibraryRepository::open_secondary_connection(dir_.file("missing/dir/x.db"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), repository::open_database_error());
}

// --- the managed file operations the open relies on --------------------------------------

TEST(ManagedStorageKey, IsDerivedOnlyFromSixtyFourHexDigits) {
  const std::string upper(64, 'A');
  const std::string lower(64, 'a');
  EXPECT_EQ(managed::storage_key_for_digest(upper), "blobs/aa/" + lower);
  for (const std::string& bad :
       {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    EXPECT_EQ(managed::storage_key_for_digest(bad),
              std::unexpected(CoreError::database_operation("托管学习资源标识无效")))
        << bad;
  }
}

TEST(ManagedStorageKey, ResolvesOnlyWellFormedKeysInsideTheRoot) {
  const fs::path root = "/data/managed-library";
  const std::string name = "ab" + std::string(62, 'c');
  EXPECT_EQ(managed::resolve_storage_key(root, "blobs/ab/" + name), root / "blobs" / "ab" / name);
  for (const std::string& bad : {"blobs/ac/" + name, "blobs/../" + name, "other/ab/" + name,
                                 "blobs/ab/" + name + "/x", "blobs/ab/" + name.substr(1)}) {
    auto resolved = managed::resolve_storage_key(root, bad);
    ASSERT_FALSE(resolved) << bad;
    EXPECT_EQ(resolved.error().message, "托管学习资源存储键无效") << bad;
  }
}

class ManagedImport : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }
  fs::path blob_of(const std::string& bytes) {
    return *managed::resolve_storage_key(root_,
                                         *managed::storage_key_for_digest(content_of(bytes).hash));
  }
  Status import(const fs::path& source, const std::string& bytes) {
    return managed::import_file(source, blob_of(bytes), content_of(bytes),
                                [this](const fs::path&, uint64_t, std::string_view purpose) {
                                  capacity_calls_.emplace_back(purpose);
                                  return Status{};
                                });
  }

  korvale::testing::TempDir dir_;
  fs::path root_ = dir_.path() / "managed-library";
  std::vector<std::string> capacity_calls_;
};

TEST_F(ManagedImport, AnIntactStoredBlobIsKeptWithoutACopy) {
  const fs::path source = dir_.path() / "a.txt";
  write_file(source, "content");
  ASSERT_TRUE(import(source, "content"));
  EXPECT_EQ(capacity_calls_, std::vector<std::string>{"MANAGED_IMPORT"});
  ASSERT_TRUE(import(source, "content"));
  EXPECT_EQ(capacity_calls_.size(), 1u);
  EXPECT_EQ(names_in(blob_of("content").parent_path()),
            std::set<std::string>{blob_of("content").filename()});
}

TEST_F(ManagedImport, ASourceThatDoesNotMatchLeavesTheDamagedBlobInPlace) {
  const fs::path source = dir_.path() / "a.txt";
  write_file(source, "not the content");
  write_file(blob_of("content"), "damaged");
  auto imported = import(source, "content");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message, "学习资源在复制期间发生了变化");
  EXPECT_EQ(imported.error().details["reason"], "SOURCE_FILE_CHANGED");
  EXPECT_EQ(read_file(blob_of("content")), "damaged");
  EXPECT_EQ(names_in(blob_of("content").parent_path()),
            std::set<std::string>{blob_of("content").filename()});
}

TEST_F(ManagedImport, ALinkAtTheBlobPathIsRefusedAndLeftInPlace) {
  const fs::path source = dir_.path() / "a.txt";
  write_file(source, "content");
  fs::create_directories(blob_of("content").parent_path());
  fs::create_symlink(source, blob_of("content"));
  auto imported = import(source, "content");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message, "托管学习资源不能是符号链接");
  EXPECT_TRUE(fs::is_symlink(blob_of("content")));
}

TEST_F(ManagedImport, ACommitNeverReplacesAForeignFile) {
  const fs::path shard = blob_of("content").parent_path();
  fs::create_directories(shard);
  const fs::path temporary = shard / ".x.partial";
  write_file(temporary, "content");
  write_file(blob_of("content"), "foreign");
  auto committed =
      managed::commit_temporary_file(temporary, blob_of("content"), content_of("content"));
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message, "托管学习资源完整性校验失败");
  EXPECT_EQ(read_file(blob_of("content")), "foreign");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(ManagedCapacity, RefusesWhatTheVolumeCannotHold) {
  korvale::testing::TempDir dir;
  auto overflow = managed::storage_capacity_check(dir.path(), UINT64_MAX, "MANAGED_CAS");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), CoreError::invalid_field("expectedBytes", "资产恢复容量计算溢出"));

  const uint64_t huge = uint64_t{1} << 62;
  auto restore = managed::storage_capacity_check(dir.path(), huge, "MANAGED_CAS");
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().message, "资产恢复磁盘可用空间不足");
  EXPECT_TRUE(restore.error().retryable);
  EXPECT_EQ(restore.error().details["reason"], "INSUFFICIENT_STORAGE");
  EXPECT_EQ(restore.error().details["requiredBytes"], huge + 536'870'912);

  auto recording = managed::storage_capacity_check(dir.path(), huge, "RECORDING_SAVE");
  ASSERT_FALSE(recording);
  EXPECT_TRUE(recording.error().message.starts_with(
      "录音保存空间不足：需要至少 4398046511616 MiB，当前可用约 "))
      << recording.error().message;
  EXPECT_TRUE(recording.error().message.ends_with(" MiB（含 512 MiB 安全余量）"));

  EXPECT_TRUE(managed::storage_capacity_check(dir.path(), 1, "RECORDING_SAVE"));
}

}  // namespace
}  // namespace korvale::library
