// A library store on a real database file in a temp folder, with its managed store beside it, and
// the user's media folder next to them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "library/library_repository.hpp"
#include "temp_dir.hpp"

namespace korvale::library::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string sha(std::string_view bytes) {
  return digest::sha256_hex(bytes);
}

// An SRT file of `count` cues whose texts start with `word`.
inline std::string srt(std::string_view word, int count = 2) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int second = i * 2 + 1;
    char timing[64];
    std::snprintf(timing, sizeof timing, "%02d:%02d:%02d,000 --> %02d:%02d:%02d,500", second / 3600,
                  second / 60 % 60, second % 60, second / 3600, second / 60 % 60, second % 60);
    text += std::to_string(i + 1) + "\n" + timing + "\n" + std::string(word) + " " +
            std::to_string(i + 1) + "\n\n";
  }
  return text;
}

inline Status unlimited_capacity(const fs::path&, uint64_t, std::string_view) {
  return {};
}

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens the store again, as a new workspace start would.
  void reopen(bool with_root = true) {
    repository_.reset();
    auto connection = db::Connection::open(database_);
    ASSERT_TRUE(connection);
    auto opened = LibraryRepository::open(
        std::move(*connection), with_root ? std::optional(root_) : std::nullopt, capacity_);
    ASSERT_TRUE(opened) << opened.error().message;
    repository_.emplace(std::move(*opened));
    repository_->set_clock([this]() -> Result<int64_t> { return now_ms_; });
  }

  LibraryRepository& library() { return *repository_; }
  db::Connection& db() { return repository_->connection(); }

  // A user's file in the media folder.
  fs::path media(const std::string& name, std::string_view content) {
    const fs::path path = media_ / name;
    write_file(path, content);
    return path;
  }

  repository::ImportLearningResourceDirectoryRequest import_request(
      const fs::path& root, std::vector<std::string> generated = {}, int64_t at = 1000) {
    return {std::move(generated), ids::new_uuid_v7(), root.string(), at};
  }

  Result<LearningResourceImportReport> import_folder(const fs::path& root, int64_t at = 1000) {
    return library().import_learning_resource_directory(import_request(root, {}, at));
  }

  int64_t count(const std::string& sql) {
    auto stmt = db().prepare_uncached(sql);
    auto row = stmt.step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt.column_int64(0);
  }

  std::string text(const std::string& sql) {
    auto stmt = db().prepare_uncached(sql);
    auto row = stmt.step();
    EXPECT_TRUE(row && *row) << sql;
    return std::string(stmt.column_text(0));
  }

  korvale::testing::TempDir dir_;
  const fs::path database_ = dir_.path() / "korvale.db";
  const fs::path root_ = dir_.path() / "managed-library";
  const fs::path staging_ = dir_.path() / "asset-restore-staging";
  const fs::path media_ = dir_.path() / "Media";
  managed::CapacityCheck capacity_ = unlimited_capacity;
  int64_t now_ms_ = 1'700'000'000'000;
  std::optional<LibraryRepository> repository_;
};

}  // namespace korvale::library::testing
