// A dictionary store on a real SQLite file in a temporary folder, and an importer that streams
// entries given in the test instead of reading an MDX file.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/text/normalize_text.hpp"
#include "digest/digest.hpp"
#include "temp_dir.hpp"

namespace korvale::dictionary::testing {

// An entry for the test importer: a body, or a redirect when `target` is set.
struct TestEntry {
  std::string headword;
  std::string body;
  std::optional<std::string> target;
};

inline TestEntry body(std::string headword, std::string html) {
  return {std::move(headword), std::move(html), std::nullopt};
}
inline TestEntry link(std::string headword, std::string target) {
  return {std::move(headword), "@@@LINK=" + target, std::move(target)};
}

class ListImporter : public DictionaryImporter {
 public:
  std::vector<TestEntry> entries;
  DictionaryInspection inspection;
  // Called before each entry is handed over; an error stops the stream.
  std::function<Status(uint64_t ordinal)> before_entry;
  int inspections = 0;
  int fingerprints = 0;
  int streams = 0;

  Result<DictionaryInspection> inspect(std::string_view) override {
    ++inspections;
    return inspection;
  }
  Result<std::string> fingerprint(std::string_view) override {
    ++fingerprints;
    return inspection.sha256;
  }
  Result<std::vector<std::string>> import_entries(std::string_view, std::string_view,
                                                  const EntrySink& sink) override {
    ++streams;
    for (uint64_t ordinal = 0; ordinal < entries.size(); ++ordinal) {
      if (before_entry) {
        if (auto ok = before_entry(ordinal); !ok) return fail(ok.error());
      }
      const auto& entry = entries[ordinal];
      DictionaryEntryRecord record;
      record.ordinal = ordinal;
      record.headword = entry.headword;
      record.normalized_headword = text::normalize_text(entry.headword);
      record.content = entry.body;
      record.redirect_target = entry.target;
      if (auto written = sink(std::move(record)); !written) return fail(written.error());
    }
    return std::vector<std::string>{};
  }
};

// An inspection whose id and digest derive from `name`.
inline DictionaryInspection inspection_for(const std::string& name, const std::string& path,
                                           std::optional<std::string> title = std::nullopt) {
  DictionaryInspection inspection;
  inspection.sha256 = digest::sha256_hex(name);
  inspection.id = "dict_" + inspection.sha256;
  inspection.path = path;
  inspection.file_name = name + ".mdx";
  inspection.title = std::move(title);
  return inspection;
}

// A clock for the times the store writes: a fixed start, one millisecond further at each read.
class TestClock {
 public:
  static constexpr int64_t kStartMs = 1'700'000'000'000;
  int64_t now() { return ++now_ms_; }

 private:
  int64_t now_ms_ = kStartMs;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { database_.emplace(open_repository()); }

  DictionaryDatabase open_repository(std::optional<std::string> builtin = std::nullopt) {
    auto connection = db::Connection::open(database_path());
    EXPECT_TRUE(connection);
    auto database = repository::open(std::move(*connection));
    EXPECT_TRUE(database) << database.error().message;
    auto migrated = repository::migrate_schema(*database, now());
    EXPECT_TRUE(migrated) << migrated.error().message;
    auto attached = repository::attach_builtin_database(*database, builtin);
    EXPECT_TRUE(attached) << attached.error().message;
    return std::move(*database);
  }

  std::string database_path() const { return dir_.file("korvale.db"); }
  DictionaryDatabase& store() { return *database_; }
  db::Connection& db() { return database_->connection; }
  int64_t now() { return clock_.now(); }

  // Registers a dictionary named `name` with `entries`; returns its id.
  std::string import(const std::string& name, std::vector<TestEntry> entries,
                     std::optional<std::string> title = std::nullopt) {
    ListImporter importer;
    importer.entries = std::move(entries);
    importer.inspection = inspection_for(name, dir_.file(name + ".mdx"), std::move(title));
    auto registered = repository::register_dictionary(store(), importer.inspection, importer,
                                                      {importer.inspection.path, false}, now());
    EXPECT_TRUE(registered) << registered.error().message;
    return importer.inspection.id;
  }

  int64_t count(const std::string& sql) {
    auto statement = db().prepare_uncached(sql);
    auto row = statement.step();
    EXPECT_TRUE(row && *row) << sql;
    return statement.column_int64(0);
  }

  void exec(const std::string& sql) {
    auto done = db().exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  korvale::testing::TempDir dir_;
  TestClock clock_;
  std::optional<DictionaryDatabase> database_;
};

// The headwords of a look-up page; an entry reached through redirects shows its chain, as in
// "c [a>b>c]".
inline std::vector<std::string> headwords(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    std::string text = entry.headword;
    for (size_t i = 0; i < entry.redirect_chain.size(); ++i) {
      text += (i == 0 ? " [" : ">") + entry.redirect_chain[i];
    }
    if (!entry.redirect_chain.empty()) text += "]";
    out.push_back(text);
  }
  return out;
}

}  // namespace korvale::dictionary::testing
