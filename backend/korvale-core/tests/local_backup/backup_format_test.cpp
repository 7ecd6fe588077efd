#include "local_backup/backup_format.hpp"

#include <gtest/gtest.h>

namespace korvale::local_backup {
namespace {

TEST(RecoveryKey, HyphensAnywhereAndEitherCase) {
  const BackupHeader header{};
  const std::string digits64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"plain", digits64, true},
      {"capitals", "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", true},
      {"grouped by four",
       "0011-2233-4455-6677-8899-aabb-ccdd-eeff-0011-2233-4455-6677-8899-aabb-"
       "ccdd-eeff",
       true},
      {"hyphens around", "--" + digits64 + "--", true},
      {"63 digits", digits64.substr(1), false},
      {"65 digits", digits64 + "0", false},
      {"space", digits64.substr(0, 32) + " " + digits64.substr(32), false},
      {"letter g", "g" + digits64.substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto cipher = parse_recovery_key(c.text, header);
    EXPECT_EQ(cipher.has_value(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(cipher.error().message, "恢复密钥格式无效") << c.name;
    }
  }
}

TEST(ArchivePath, OnlyPlainNameSegments) {
  const std::pair<const char*, bool> cases[] = {
      {"support/korvale.db", true},
      {"a", true},
      {"a/b/c.txt", true},
      {"a b/ü.txt", true},
      {"", false},
      {"/a", false},
      {"a//b", false},
      {"a/", false},
      {"./a", false},
      {"a/..", false},
      {"a\\b", false},
      {"C:/a", false},
      {"c:", false},
      {"a/C:", true},
  };
  for (const auto& [path, valid] : cases) {
    auto checked = check_archive_path(path);
    EXPECT_EQ(checked.has_value(), valid) << path;
    if (!valid) {
      EXPECT_EQ(checked.error().message, "备份文件路径无效");
    }
  }
  EXPECT_FALSE(check_archive_path(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace korvale::local_backup
