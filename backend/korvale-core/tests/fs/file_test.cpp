#include "fs/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fs/fault_injection.hpp"
#include "temp_dir.hpp"

namespace korvale::fs {
namespace {

namespace stdfs = std::filesystem;

void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_all(File& file) {
  std::string text;
  std::vector<uint8_t> buffer(3);  // small, so the loop reads more than once
  for (;;) {
    auto got = file.read(buffer);
    EXPECT_TRUE(got);
    if (!got || *got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

class FileTest : public ::testing::Test {
 protected:
  stdfs::path file(const char* name) const { return dir_.path() / name; }
  testing::TempDir dir_;
};

struct KindCase {
  const char* name;
  void (*make)(const stdfs::path& path, const stdfs::path& folder);
  FileKind status_kind;  // what status_of reports for the path itself
  bool opens;            // whether open_regular accepts it
};

class PathKinds : public FileTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PathKinds, StatusReportsThePathItselfAndOnlyRegularFilesOpen) {
  const auto& c = GetParam();
  const auto path = file("subject");
  c.make(path, dir_.path());
  auto status = status_of(path);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->kind, c.status_kind);
  auto opened = open_regular(path);
  EXPECT_EQ(opened.has_value(), c.opens);
  if (!c.opens) {
    EXPECT_EQ(opened.error(), Errc::not_regular_file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fs, PathKinds,
    ::testing::Values(
        KindCase{"regular", [](auto& p, auto&) { write_text(p, "abc"); }, FileKind::Regular, true},
        KindCase{"directory", [](auto& p, auto&) { stdfs::create_directory(p); },
                 FileKind::Directory, false},
        KindCase{"link_to_file",
                 [](auto& p, auto& d) {
                   write_text(d / "target", "abc");
                   stdfs::create_symlink(d / "target", p);
                 },
                 FileKind::Link, false},
        KindCase{"dangling_link", [](auto& p, auto& d) { stdfs::create_symlink(d / "nowhere", p); },
                 FileKind::Link, false},
        // Opening a FIFO must not wait for a writer.
        KindCase{"fifo", [](auto& p, auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                 FileKind::Other, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, MissingPathIsTheSystemsNotFound) {
  auto status = status_of(file("missing"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), std::errc::no_such_file_or_directory);
  auto opened = open_regular(file("missing"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), std::errc::no_such_file_or_directory);
}

TEST_F(FileTest, ReadsSequentiallyAtOffsetsAndFromTheStartAgain) {
  write_text(file("a"), "hello world");
  auto opened = open_regular(file("a"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_all(*opened), "hello world");
  std::vector<uint8_t> part(5);
  auto got = opened->read_at(6, part);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(part.begin(), part.begin() + static_cast<long>(*got)), "world");
  got = opened->read_at(9, part);  // past the end: the bytes there are
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 2u);
  ASSERT_TRUE(opened->seek_to_start());
  auto copy = opened->duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(read_all(*copy), "hello world");  // a duplicate shares the position
}

// The identity tells a file rewritten in place (same inode, new time) and a file replaced by
// another (new inode) from the one seen before.
TEST_F(FileTest, IdentityChangesWhenTheFileIsRewrittenOrReplaced) {
  write_text(file("a"), "one");
  auto seen = status_of(file("a"));
  ASSERT_TRUE(seen);
  auto opened = open_regular(file("a"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->identity().value(), seen->identity);

  write_text(file("a"), "two");  // the same size, rewritten in place
  struct timespec times[2] = {{0, UTIME_OMIT}, {seen->identity.modified_ns / 1'000'000'000 + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file("a").c_str(), times, 0), 0);
  auto rewritten = opened->identity().value();
  EXPECT_TRUE(rewritten.same_file(seen->identity));
  EXPECT_NE(rewritten, seen->identity);

  write_text(file("b"), "two");
  stdfs::rename(file("b"), file("a"));
  auto replaced = status_of(file("a")).value();
  EXPECT_FALSE(replaced.identity.same_file(seen->identity));
}

TEST_F(FileTest, CheckedOpenRefusesAPathThatChangedSinceItsStatus) {
  write_text(file("a"), "one");
  auto seen = status_of(file("a"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(open_regular_checked(file("a"), *seen));

  write_text(file("b"), "other");
  stdfs::rename(file("b"), file("a"));
  auto swapped = open_regular_checked(file("a"), *seen);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), Errc::changed_while_opening);

  stdfs::create_symlink(file("a"), file("link"));
  auto link = open_regular_checked(file("link"), status_of(file("link")).value());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), Errc::not_regular_file);
}

TEST_F(FileTest, InjectedFaultFailsTheNthOperationOfThisThreadOnly) {
  write_text(file("a"), "one");
  ScopedFault fault(2);
  EXPECT_TRUE(status_of(file("a")));
  auto failed = open_regular(file("a"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Errc::injected_fault);
  EXPECT_TRUE(open_regular(file("a")));
  EXPECT_EQ(operations_counted(), 3u);
}

}  // namespace
}  // namespace korvale::fs
