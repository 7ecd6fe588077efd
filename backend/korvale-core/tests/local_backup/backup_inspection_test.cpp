#include "local_backup/backup_inspection.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "backup_fixture.hpp"
#include "codec/record_json.hpp"
#include "digest/digest.hpp"
#include "local_backup/backup_format.hpp"

namespace korvale::local_backup {
namespace {

using testing::BackupFolders;
using testing::kKey;
using testing::read_bytes;
using testing::record_offsets;

std::string message_of(const Result<BackupReport>& result) {
  return result ? std::string("ok") : result.error().message;
}

// Two real backups of the same folders, made once for every case of the table.
class BackupTamperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders_ = new BackupFolders();
    for (const char* name : {"a.kvbak", "b.kvbak"}) {
      auto report = export_backup(folders_->roots(), "{}", folders_->output(name), kKey);
      ASSERT_TRUE(report) << report.error().message;
    }
    original_ = new std::string(read_bytes(folders_->output("a.kvbak")));
    other_ = new std::string(read_bytes(folders_->output("b.kvbak")));
  }
  static void TearDownTestSuite() {
    delete folders_;
    delete original_;
    delete other_;
  }
  Result<BackupReport> inspect(const std::string& bytes, const std::string& key = kKey) {
    const auto path = folders_->output("tampered.kvbak");
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    return read_backup(path, key);
  }
  static BackupFolders* folders_;
  static std::string* original_;
  static std::string* other_;
};
BackupFolders* BackupTamperTest::folders_ = nullptr;
std::string* BackupTamperTest::original_ = nullptr;
std::string* BackupTamperTest::other_ = nullptr;

std::string flip(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

std::string with_length(std::string bytes, size_t record_at, uint32_t length) {
  for (int i = 0; i < 4; ++i) bytes[record_at + i] = static_cast<char>(length >> (8 * i));
  return bytes;
}

TEST_F(BackupTamperTest, EveryDamageIsRefusedWithItsMessage) {
  const auto& file = *original_;
  const auto offsets = record_offsets(file);
  ASSERT_GE(offsets.size(), 6u);
  const auto record = [&](size_t i) {
    const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : file.size();
    return file.substr(offsets[i], end - offsets[i]);
  };
  const auto without = [&](size_t i) {
    return file.substr(0, offsets[i]) + file.substr(offsets[i] + record(i).size());
  };
  const std::string swapped =
      file.substr(0, offsets[1]) + record(2) + record(1) + file.substr(offsets[3]);
  const auto other_offsets = record_offsets(*other_);
  const std::string spliced =
      file.substr(0, offsets[1]) +
      other_->substr(other_offsets[1], other_offsets[2] - other_offsets[1]) +
      file.substr(offsets[2]);
  const std::string mismatch = "恢复密钥不匹配或备份已损坏";
  const std::string incomplete = "备份不完整或已损坏";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"magic", flip(file, 3), "备份格式或版本不受支持"},
      {"salt", flip(file, 15), mismatch},
      {"length 16", with_length(file, offsets[1], 16), "备份格式无效"},
      {"length 2,097,153", with_length(file, offsets[1], 2'097'153), "备份格式无效"},
      {"length one more", with_length(file, offsets[1], uint32_t(record(1).size() - 3)), mismatch},
      {"ciphertext", flip(file, offsets[2] + 6), mismatch},
      {"tag", flip(file, offsets[3] - 1), mismatch},
      {"cut before the manifest", file.substr(0, offsets.back()), incomplete},
      {"cut inside a length", file.substr(0, offsets[2] + 2), incomplete},
      {"cut inside a record", file.substr(0, offsets[2] + 40), incomplete},
      {"cut inside the header", file.substr(0, 23), "备份不完整"},
      {"empty file", "", "备份不完整"},
      {"records swapped", swapped, mismatch},
      {"record dropped", without(2), mismatch},
      {"manifest dropped", without(offsets.size() - 1), incomplete},
      {"record from another backup", spliced, mismatch},
      {"byte appended", file + "x", "备份存在多余数据"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(inspect(c.bytes)), c.message) << c.name;
  std::string wrong_key = kKey;
  wrong_key[0] = '1';
  EXPECT_EQ(message_of(inspect(file, wrong_key)), mismatch);
  EXPECT_EQ(message_of(inspect(file)), "ok");
  EXPECT_EQ(message_of(read_backup(folders_->output("missing.kvbak"), kKey)),
            "本地备份读写失败，请检查可用空间与目录权限");
  // Reading wrote nothing: the folder holds the two backups and the file under test only.
  EXPECT_EQ(folders_->out_entries(),
            (std::vector<std::string>{"a.kvbak", "b.kvbak", "tampered.kvbak"}));
}

// Backups whose records are authentic but whose content breaks the reading rules.
class CraftedBackupTest : public ::testing::Test {
 protected:
  struct Plain {
    BackupRecordType type;
    std::string payload;
  };
  Result<BackupReport> inspect(const std::vector<Plain>& records) {
    const auto path = dir_.file("crafted.kvbak");
    auto file = fs::File::adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    BackupHeader header{};
    std::copy(kBackupMagic.begin(), kBackupMagic.end(), header.begin());
    header[10] = 7;
    EXPECT_TRUE(file.write_all(header));
    auto cipher = parse_recovery_key(kKey, header).value();
    for (const auto& r : records) {
      EXPECT_TRUE(write_backup_record(
          cipher, file, r.type,
          std::span(reinterpret_cast<const uint8_t*>(r.payload.data()), r.payload.size())));
    }
    EXPECT_TRUE(file.close());
    return read_backup(path, kKey);
  }
  static std::string piece(const std::string& content) {
    std::vector<uint8_t> out;
    deflate_piece(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), out);
    return std::string(out.begin(), out.end());
  }
  static std::string file_end(const std::string& path, const std::string& content) {
    return codec::to_json_text(BackupFileInfo{path, content.size(), digest::sha256_hex(content)});
  }
  static std::string manifest(const std::vector<BackupFileInfo>& files, uint64_t total,
                              uint32_t version = 1) {
    return codec::to_json_text(BackupReport{version, 5, files, {}, total});
  }
  korvale::testing::TempDir dir_;
};

TEST_F(CraftedBackupTest, ReadingRulesTable) {
  using T = BackupRecordType;
  const std::string content = "hello";
  const BackupFileInfo info{"a/b.txt", 5, digest::sha256_hex(content)};
  const auto start = Plain{T::FileStart, "a/b.txt"};
  const auto data = Plain{T::FileData, piece(content)};
  const auto end = Plain{T::FileEnd, file_end("a/b.txt", content)};
  std::string upper_digest = info.sha256;
  for (auto& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_end = end.payload;
  upper_end.replace(upper_end.find(info.sha256), info.sha256.size(), upper_digest);
  std::string broken = piece(content);
  broken[broken.size() - 1] ^= 0x01;  // the Adler-32
  struct Case {
    const char* name;
    std::vector<Plain> records;
    std::string message;
  };
  const Case cases[] = {
      {"only a manifest", {{T::Manifest, manifest({}, 0)}}, "ok"},
      {"one file", {start, data, end, {T::Manifest, manifest({info}, 5)}}, "ok"},
      {"other time and counts",
       {start,
        data,
        end,
        {T::Manifest, codec::to_json_text(BackupReport{1, 999, {info}, {{"x", 1}}, 5})}},
       "ok"},
      {"two starts", {start, start}, "备份数据顺序无效"},
      {"data without start", {data}, "备份数据顺序无效"},
      {"end without start", {end}, "备份数据顺序无效"},
      {"manifest inside a file", {start, {T::Manifest, manifest({}, 0)}}, "备份数据顺序无效"},
      {"unknown type", {{static_cast<T>(5), "x"}}, "备份数据顺序无效"},
      {"path not UTF-8", {{T::FileStart, "a/\xff"}}, "备份路径无效"},
      {"path with ..", {{T::FileStart, "a/../b"}}, "备份文件路径无效"},
      {"file twice", {start, data, end, start}, "备份包含重复文件"},
      {"empty piece", {start, {T::FileData, piece("")}}, "备份数据块无效"},
      {"piece over 1 MiB",
       {start, {T::FileData, piece(std::string(kMaxPiece + 1, 'z'))}},
       "备份数据块无效"},
      {"broken stream",
       {start, {T::FileData, broken}},
       "本地备份读写失败，请检查可用空间与目录权限"},
      {"end not JSON", {start, data, {T::FileEnd, "{"}}, "备份清单无效"},
      {"digest in capitals", {start, data, {T::FileEnd, upper_end}}, "备份文件校验失败"},
      {"wrong length",
       {start, data, {T::FileEnd, file_end("a/b.txt", "hell")}},
       "备份文件校验失败"},
      {"manifest not JSON", {{T::Manifest, "[]"}}, "备份清单无效"},
      {"format version 2", {{T::Manifest, manifest({}, 0, 2)}}, "备份清单校验失败"},
      {"entry missing", {start, data, end, {T::Manifest, manifest({}, 5)}}, "备份清单校验失败"},
      {"total off by one",
       {start, data, end, {T::Manifest, manifest({info}, 6)}},
       "备份清单校验失败"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(inspect(c.records)), c.message) << c.name;
}

}  // namespace
}  // namespace korvale::local_backup
