#include "local_backup/backup_export.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "backup_fixture.hpp"
#include "codec/record_json.hpp"
#include "digest/digest.hpp"
#include "local_backup/backup_inspection.hpp"

namespace korvale::local_backup {
namespace {

using testing::BackupFolders;
using testing::kKey;
using testing::read_bytes;
using testing::write_text;

std::vector<std::string> paths_of(const BackupReport& report) {
  std::vector<std::string> paths;
  for (const auto& file : report.files) paths.push_back(file.path);
  return paths;
}

class BackupExportTest : public ::testing::Test {
 protected:
  Result<BackupReport> run(const std::vector<BackupRoot>& roots, const std::string& output,
                           const std::string& settings = R"({"recovery":"v1"})",
                           const std::string& key = kKey, const ExportObserver& observer = {}) {
    return export_backup(roots, settings, output, key, observer);
  }
  std::string message_of(const Result<BackupReport>& result) {
    return result ? std::string("ok") : result.error().message;
  }
  BackupFolders folders_;
};

TEST_F(BackupExportTest, ExportsEveryFileAndReadsBackTheSameManifest) {
  auto report = run(folders_.roots(), folders_.output());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(
      paths_of(*report),
      (std::vector<std::string>{"recovery/settings.json", "support/korvale.db", "support/notes-wal",
                                "support/recordings/a.wav", "support/recordings/empty.txt"}));
  EXPECT_EQ(report->formatVersion, 1u);
  EXPECT_EQ(report->databaseCounts,
            (std::map<std::string, uint64_t>{{"learning_items", 3}, {"review_events", 1}}));
  uint64_t total = 0;
  for (const auto& file : report->files) total += file.bytes;
  EXPECT_EQ(report->totalBytes, total);
  EXPECT_EQ(report->files[0].bytes, 17u);
  EXPECT_EQ(report->files[0].sha256, digest::sha256_hex(R"({"recovery":"v1"})"));
  EXPECT_EQ(report->files[4].bytes, 0u);
  EXPECT_EQ(report->files[4].sha256, digest::sha256_hex(""));
  EXPECT_EQ(report->files[3].sha256, digest::sha256_hex(std::string(3'000'000, 'w')));

  auto inspected = read_backup(folders_.output(), kKey);
  ASSERT_TRUE(inspected) << inspected.error().message;
  EXPECT_EQ(*inspected, *report);
  EXPECT_EQ(folders_.out_entries(), std::vector<std::string>{"backup.kvbak"});  // no staging left
  const auto manifest = codec::to_json_text(*report);
  EXPECT_TRUE(manifest.starts_with(R"({"formatVersion":1,"createdAtMs":)")) << manifest;
}

TEST_F(BackupExportTest, FirstRecordOpensWithLibsodiumFromTheLayoutAlone) {
  ASSERT_TRUE(run(folders_.roots(), folders_.output()));
  const auto file = read_bytes(folders_.output());
  ASSERT_EQ(file.substr(0, 8), "KVBACK01");
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const uint32_t length = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t(bytes[27]) << 24;
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>((i % 16) * 0x11);
  unsigned char nonce[24] = {}, associated[32] = {};
  std::memcpy(nonce, bytes + 8, 16);   // the salt, then record index 0
  std::memcpy(associated, bytes, 24);  // the header, then record index 0
  std::vector<unsigned char> plain(length - 16);
  unsigned long long plain_length = 0;
  ASSERT_EQ(
      crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_length, nullptr, bytes + 28,
                                                 length, associated, 32, nonce, key),
      0);
  EXPECT_EQ(plain[0], 1);  // FileStart
  EXPECT_EQ(std::string(plain.begin() + 1, plain.end()), "recovery/settings.json");
}

TEST_F(BackupExportTest, TwoExportsOfTheSameFoldersDifferThroughout) {
  ASSERT_TRUE(run(folders_.roots(), folders_.output("a.kvbak")));
  ASSERT_TRUE(run(folders_.roots(), folders_.output("b.kvbak")));
  const auto a = read_bytes(folders_.output("a.kvbak"));
  const auto b = read_bytes(folders_.output("b.kvbak"));
  ASSERT_EQ(a.substr(0, 8), b.substr(0, 8));
  size_t equal = 0;
  for (size_t i = 8; i < std::min(a.size(), b.size()); ++i) equal += a[i] == b[i];
  EXPECT_LT(equal, std::min(a.size(), b.size()) / 100);
}

TEST_F(BackupExportTest, RefusalsLeaveNoOutputAndNoStaging) {
  const auto support = folders_.support().string();
  write_text(folders_.root() / "other" / "x.txt", "x");
  const auto other = (folders_.root() / "other").string();
  write_text(folders_.root() / "rec" / "settings.json", "{}");
  struct Case {
    const char* name;
    std::vector<BackupRoot> roots;
    std::string output;
    std::string settings;
    std::string key;
    std::string message;
  };
  const std::string ok_settings = "{}";
  const Case cases[] = {
      {"output inside a root",
       {{"support", support}},
       (folders_.support() / "b.kvbak").string(),
       ok_settings,
       kKey,
       "备份暂存目录与资料目录重叠"},
      {"nested roots",
       {{"support", support}, {"inner", support + "/recordings"}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份暂存目录与资料目录重叠"},
      {"same folder twice",
       {{"support", support}, {"again", support + "/."}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份暂存目录与资料目录重叠"},
      {"no roots", {}, folders_.output(), ok_settings, kKey, "本机学习数据库不可用，请稍后重试"},
      {"no learning database",
       {{"other", other}},
       folders_.output(),
       ok_settings,
       kKey,
       "本机学习数据库不可用，请稍后重试"},
      {"label with slash",
       {{"sup/port", support}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份目录标签重复或无效"},
      {"label twice",
       {{"support", support}, {"support", other}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份目录标签重复或无效"},
      {"label ..", {{"..", support}}, folders_.output(), ok_settings, kKey, "备份文件路径无效"},
      {"label with backslash",
       {{"a\\b", support}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份文件路径无效"},
      {"missing root",
       {{"support", support + "-missing"}},
       folders_.output(),
       ok_settings,
       kKey,
       "本地备份读写失败，请检查可用空间与目录权限"},
      {"settings array", folders_.roots(), folders_.output(), "[]", kKey, "备份配置过大或无效"},
      {"settings not JSON", folders_.roots(), folders_.output(), "{", kKey, "备份配置无效"},
      {"settings over 1 MiB", folders_.roots(), folders_.output(),
       R"({"a":")" + std::string(1'048'576, 'a') + R"("})", kKey, "备份配置过大或无效"},
      {"bad key", folders_.roots(), folders_.output(), ok_settings, kKey + "0", "恢复密钥格式无效"},
      {"settings twice",
       {{"support", support}, {"recovery", (folders_.root() / "rec").string()}},
       folders_.output(),
       ok_settings,
       kKey,
       "备份包含重复文件"},
      {"no parent folder", folders_.roots(), "/", ok_settings, kKey, "备份目录无效"},
      {"bare file name", folders_.roots(), "backup.kvbak", ok_settings, kKey,
       "本地备份读写失败，请检查可用空间与目录权限"},
      {"output folder missing", folders_.roots(), (folders_.out() / "no" / "b.kvbak").string(),
       ok_settings, kKey, "本地备份读写失败，请检查可用空间与目录权限"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(run(c.roots, c.output, c.settings, c.key)), c.message) << c.name;
    EXPECT_TRUE(folders_.out_entries().empty()) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(folders_.support() / "korvale.db"));
}

TEST_F(BackupExportTest, ExistingOutputIsNeverReplaced) {
  write_text(folders_.output(), "precious");
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output())),
            "本地备份读写失败，请检查可用空间与目录权限");
  EXPECT_EQ(read_bytes(folders_.output()), "precious");
  std::filesystem::create_symlink("/nonexistent-target", folders_.output("dangling.kvbak"));
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output("dangling.kvbak"))),
            "本地备份读写失败，请检查可用空间与目录权限");
  // Created by someone else while the export runs: the link at the end refuses it.
  const auto raced = folders_.output("raced.kvbak");
  auto report = run(folders_.roots(), raced, "{}", kKey, [&](ExportStage stage) {
    if (stage == ExportStage::Verified) write_text(raced, "other");
  });
  EXPECT_EQ(message_of(report), "本地备份读写失败，请检查可用空间与目录权限");
  EXPECT_EQ(read_bytes(raced), "other");
}

TEST_F(BackupExportTest, ScanRefusesLinksAndSpecialFiles) {
  std::filesystem::create_symlink(folders_.support() / "notes-wal",
                                  folders_.support() / "recordings" / "link");
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output())),
            "资料目录包含符号链接，请先整理目录再备份");
  std::filesystem::remove(folders_.support() / "recordings" / "link");
  std::filesystem::create_directory_symlink(folders_.support() / "empty-folder",
                                            folders_.support() / "junction");
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output())),
            "资料目录包含符号链接，请先整理目录再备份");
  std::filesystem::remove(folders_.support() / "junction");
  ASSERT_EQ(::mkfifo((folders_.support() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output())),
            "本地备份读写失败，请检查可用空间与目录权限");
  std::filesystem::remove(folders_.support() / "pipe");
  write_text(folders_.support() / "bad\xff.txt", "x");
  EXPECT_EQ(message_of(run(folders_.roots(), folders_.output())), "备份文件名无效");
  std::filesystem::remove(folders_.support() / "bad\xff.txt");
  EXPECT_TRUE(folders_.out_entries().empty());
  EXPECT_TRUE(run(folders_.roots(), folders_.output()));
}

TEST_F(BackupExportTest, FilesChangingDuringTheExportFailIt) {
  // The first plain file copied is notes-wal; it grows right after its copy.
  const auto notes = folders_.support() / "notes-wal";
  bool changed = false;
  auto appended = run(folders_.roots(), folders_.output(), "{}", kKey, [&](ExportStage stage) {
    if (stage == ExportStage::SourceCopied && !changed) {
      std::ofstream(notes, std::ios::app) << "more";
      changed = true;
    }
  });
  EXPECT_EQ(message_of(appended), "备份期间有资料正在更新，请稍后重试");
  changed = false;
  auto created =
      run(folders_.roots(), folders_.output("b.kvbak"), "{}", kKey, [&](ExportStage stage) {
        if (stage == ExportStage::SourceCopied && !changed) {
          write_text(folders_.support() / "new.txt", "new");
          changed = true;
        }
      });
  EXPECT_EQ(message_of(created), "备份期间有资料正在更新，请稍后重试");
  EXPECT_TRUE(folders_.out_entries().empty());
}

TEST_F(BackupExportTest, LiveWorkspaceDatabaseIsCopiedWithItsWal) {
  auto writer = db::Connection::open((folders_.support() / "korvale.db").string()).value();
  ASSERT_TRUE(writer.exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE side(v);"));
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(writer.exec("INSERT INTO learning_items(darurid) VALUES ('w')"));
  ASSERT_GT(std::filesystem::file_size(folders_.support() / "korvale.db-wal"), 0u);
  std::atomic<bool> stop = false;
  std::thread busy([&] {
    auto side = db::Connection::open((folders_.support() / "korvale.db").string()).value();
    side.set_busy_timeout(5'000).value();
    while (!stop) (void)side.exec("INSERT INTO side VALUES (1)");
  });
  auto report = run(folders_.roots(), folders_.output());
  stop = true;
  busy.join();
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->databaseCounts.at("learning_items"), 203u);
  for (const auto& file : report->files) {
    EXPECT_FALSE(file.path.ends_with("-wal") && file.path != "support/notes-wal") << file.path;
    EXPECT_FALSE(file.path.ends_with("-shm")) << file.path;
  }
}

TEST_F(BackupExportTest, OtherDatabasesAreCheckedButNotCounted) {
  {
    auto other = db::Connection::open((folders_.support() / "cache.sqlite").string()).value();
    ASSERT_TRUE(
        other.exec("CREATE TABLE learning_items(x); INSERT INTO learning_items VALUES (1);"));
  }
  write_text(folders_.support() / "short.bin", "SQLite format");
  auto report = run(folders_.roots(), folders_.output());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->databaseCounts.at("learning_items"), 3u);
  write_text(folders_.support() / "korvale.db", "not a database at all, just text");
  std::filesystem::remove(folders_.support() / "korvale.db-wal");
  std::filesystem::remove(folders_.support() / "korvale.db-shm");
  report = run(folders_.roots(), folders_.output("plain.kvbak"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->databaseCounts.empty());
}

TEST_F(BackupExportTest, TwoExportsAtOnce) {
  std::optional<Result<BackupReport>> a, b;
  std::thread first([&] { a = run(folders_.roots(), folders_.output("a.kvbak")); });
  std::thread second([&] { b = run(folders_.roots(), folders_.output("b.kvbak")); });
  first.join();
  second.join();
  ASSERT_TRUE(*a) << a->error().message;
  ASSERT_TRUE(*b) << b->error().message;
  EXPECT_EQ((*a)->files, (*b)->files);
  EXPECT_EQ(folders_.out_entries(), (std::vector<std::string>{"a.kvbak", "b.kvbak"}));
}

}  // namespace
}  // namespace korvale::local_backup
