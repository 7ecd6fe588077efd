// An import with an executor: the same rows as without one, whichever threads compressed the
// bodies, and the database file brought up to date by a checkpoint job on the executor.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dictionary/store/service.hpp"
#include "mdict_writer.hpp"
#include "parallel/executor.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"
#include "test_executors.hpp"

namespace korvale::dictionary::testing {
namespace {

using korvale::testing::HeldJobs;
using korvale::testing::ThreadPerJob;

namespace fs = std::filesystem;
namespace writer = korvale::mdict::testing;

// Bodies long enough to compress, short ones stored as they are, and redirects, over several
// waves of the entry writer and a tail.
std::vector<writer::MdictEntry> entries(size_t count) {
  std::vector<writer::MdictEntry> out;
  for (size_t i = 0; i < count; ++i) {
    const auto word = "w" + std::to_string(100000 + i);
    if (i % 7 == 3) {
      out.push_back({word, "@@@LINK=w" + std::to_string(100000 + i - 1)});
    } else if (i % 5 == 0) {
      out.push_back({word, "x"});
    } else {
      std::string body = "<p>" + word;
      for (size_t k = 0; k < 20 + i % 13; ++k) body += " meaning " + std::to_string(k * i % 97);
      out.push_back({word, body + "</p>"});
    }
  }
  return out;
}

class ParallelImport : public ::testing::Test {
 protected:
  void SetUp() override {
    mdx_ = dir_.file("big.mdx");
    writer::write_file(mdx_, writer::build_mdict(entries(2600)).bytes);
  }
  DictionaryService open(const std::string& name, parallel::Executor* executor) {
    auto connection = db::Connection::open(dir_.file(name));
    EXPECT_TRUE(connection);
    auto database = repository::open(std::move(*connection));
    EXPECT_TRUE(database);
    EXPECT_TRUE(repository::migrate_schema(*database, TestClock::kStartMs));
    EXPECT_TRUE(repository::attach_builtin_database(*database, std::nullopt));
    return DictionaryService(std::move(*database), executor);
  }
  // Every stored row, in order, as text.
  static std::vector<std::string> rows(DictionaryService& service) {
    auto statement = service.database().connection.prepare_uncached(
        "SELECT ordinal, headword, normalized_headword, hex(content), content_codec, "
        "redirect_target FROM dictionary_entries ORDER BY dictionary_id, ordinal");
    std::vector<std::string> out;
    while (statement.step().value_or(false)) {
      std::string row;
      for (int column = 0; column < 6; ++column) {
        row += std::string(statement.column_text(column)) + "|";
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  korvale::testing::TempDir dir_;
  std::string mdx_;
};

TEST_F(ParallelImport, WritesTheSameRowsWithAndWithoutAnExecutor) {
  ThreadPerJob threads;
  auto serial = open("serial.db", nullptr);
  auto parallel = open("parallel.db", &threads);
  const auto one = serial.import_dictionary({mdx_, false});
  const auto other = parallel.import_dictionary({mdx_, false});
  ASSERT_TRUE(one && other);
  EXPECT_EQ(one->entry_count, 2600u);
  EXPECT_EQ(other->entry_count, 2600u);
  EXPECT_EQ(one->content_entry_count, other->content_entry_count);
  const auto serial_rows = rows(serial);
  ASSERT_EQ(serial_rows.size(), 2600u);
  EXPECT_EQ(serial_rows, rows(parallel));
}

TEST_F(ParallelImport, LeavesTheCheckpointToTheExecutor) {
  HeldJobs held;
  auto service = open("korvale.db", &held);
  ASSERT_TRUE(service.import_dictionary({mdx_, false}));
  const auto file_size = [&] { return fs::file_size(dir_.file("korvale.db")); };
  auto& db = service.database().connection;
  auto pages = db.prepare_uncached(
      "SELECT (SELECT page_count FROM pragma_page_count()) * (SELECT page_size FROM "
      "pragma_page_size())");
  ASSERT_TRUE(pages.step().value_or(false));
  const auto database_bytes = static_cast<uintmax_t>(pages.column_int64(0));
  EXPECT_LT(file_size(), database_bytes) << "the import's pages are still only in the WAL";
  held.run_all();
  repository::wait_for_checkpoint(service.database());
  EXPECT_EQ(file_size(), database_bytes);
}

}  // namespace
}  // namespace korvale::dictionary::testing
