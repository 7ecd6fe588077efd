#include "fs/durable_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fs/fault_injection.hpp"
#include "temp_dir.hpp"

namespace korvale::fs {
namespace {

namespace stdfs = std::filesystem;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> contents(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names in the folder other than `keep`: temporaries left behind.
std::vector<std::string> others(const stdfs::path& folder, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  }
  return names;
}

class DurableWriteTest : public ::testing::Test {
 protected:
  stdfs::path target() const { return dir_.path() / "data.bin"; }
  testing::TempDir dir_;
};

TEST_F(DurableWriteTest, NewFileNeverReplacesAnExistingOne) {
  ASSERT_TRUE(write_new_file(target(), bytes_of("first")));
  EXPECT_EQ(contents(target()), "first");
  auto again = write_new_file(target(), bytes_of("second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
  EXPECT_EQ(contents(target()), "first");
  EXPECT_TRUE(others(dir_.path(), "data.bin").empty());
}

TEST_F(DurableWriteTest, NewFileRefusesTheNameOfALink) {
  stdfs::create_symlink(dir_.path() / "elsewhere", target());
  auto written = write_new_file(target(), bytes_of("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::file_exists);
  EXPECT_FALSE(stdfs::exists(dir_.path() / "elsewhere"));
}

TEST_F(DurableWriteTest, ReplaceSwapsTheWholeFile) {
  ASSERT_TRUE(replace_file(target(), bytes_of("old contents")));
  ASSERT_TRUE(replace_file(target(), bytes_of("new")));
  EXPECT_EQ(contents(target()), "new");
  EXPECT_TRUE(others(dir_.path(), "data.bin").empty());
}

TEST_F(DurableWriteTest, PendingFileWrittenInPiecesAndDroppedLeavesNothing) {
  {
    auto pending = PendingFile::create_beside(target());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->temporary_path().parent_path(), dir_.path());
    ASSERT_TRUE(pending->write(bytes_of("part one, ")));
    EXPECT_TRUE(stdfs::exists(pending->temporary_path()));
  }
  EXPECT_TRUE(others(dir_.path(), "").empty());
  auto pending = PendingFile::create_beside(target());
  ASSERT_TRUE(pending->write(bytes_of("part one, ")));
  ASSERT_TRUE(pending->write(bytes_of("part two")));
  ASSERT_TRUE(pending->publish_new());
  EXPECT_EQ(contents(target()), "part one, part two");
}

TEST_F(DurableWriteTest, MissingFolderIsTheSystemsError) {
  auto written = write_new_file(dir_.path() / "missing" / "x", bytes_of("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
}

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // the target's contents before the write, if any
  Expected<void> (*write)(const stdfs::path&, std::span<const uint8_t>);
};

class WriteFaults : public DurableWriteTest, public ::testing::WithParamInterface<WriteCase> {};

// Each file operation of a write fails in turn: the target keeps what it had (the old file or
// none), no temporary is left, and the write answers the failure; then it succeeds.
TEST_P(WriteFaults, EveryFailingStepLeavesTheTargetAsItWas) {
  const auto& c = GetParam();
  if (c.before) {
    ASSERT_TRUE(replace_file(target(), bytes_of(*c.before)));
  }
  uint64_t n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 20u);
    inject_fault_at(n);
    auto written = c.write(target(), bytes_of("the new contents"));
    inject_fault_at(0);
    if (written) break;
    EXPECT_EQ(written.error(), Errc::injected_fault) << n;
    const bool renamed = contents(target()) == "the new contents";
    // Only the folder sync after the rename can fail with the new file in place.
    if (!renamed) {
      EXPECT_EQ(contents(target()), c.before) << n;
    }
    EXPECT_TRUE(others(dir_.path(), "data.bin").empty()) << n;
    if (renamed) {
      if (c.before) {
        ASSERT_TRUE(replace_file(target(), bytes_of(*c.before)));
      } else {
        stdfs::remove(target());
      }
    }
  }
  EXPECT_GE(n, 5u);  // create, write, sync, rename, folder sync
  EXPECT_EQ(contents(target()), "the new contents");
}

INSTANTIATE_TEST_SUITE_P(Fs, WriteFaults,
                         ::testing::Values(WriteCase{"new_file", std::nullopt, write_new_file},
                                           WriteCase{"replace_absent", std::nullopt, replace_file},
                                           WriteCase{"replace_present", "old", replace_file}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvale::fs
