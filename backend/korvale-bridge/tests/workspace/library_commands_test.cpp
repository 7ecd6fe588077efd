// The library functions' commands against a workspace database file with its managed store: an
// import plans away from the workspace thread, so other calls are answered meanwhile, and video
// examples are indexed on their own thread while the foreground imports and saves progress (this
// binary also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_fixtures.hpp"
#include "library/store_io.hpp"
#include "temp_dir.hpp"

namespace korvale::workspace {
namespace {

namespace fs = std::filesystem;
using bridge::functions::Function;

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string srt(std::string_view sentence, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i) + "\n00:00:0" + std::to_string(i) + ",000 --> 00:00:0" +
            std::to_string(i) + ",800\n" + std::string(sentence) + "\n\n";
  }
  return text;
}

bridge::ImportLearningResourceDirectoryRequestDto import_request(const fs::path& root) {
  return {std::nullopt, ids::new_uuid_v7(), root.string(), requests::kNowMs};
}

// Holds every hashing step until the test opens the gate.
class HashingGate {
 public:
  static void hold(std::string_view step) {
    if (step != "hash-chunk") return;
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [] { return open_; });
  }
  static bool wait_until_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [] { return reached_; });
  }
  static void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline bool reached_ = false;
  static inline bool open_ = false;
};

class LibraryCommands : public StartedWorkspace {
 protected:
  std::string database_path() override { return dir_.file("korvale.db"); }
  void TearDown() override {
    library::managed::store_io::set_step_observer(nullptr);
    StartedWorkspace::TearDown();
  }

  korvale::testing::TempDir dir_;
  const fs::path media_ = dir_.path() / "Media";
};

TEST_F(LibraryCommands, OtherCallsAreAnsweredWhileAnImportHashesItsFiles) {
  write_file(media_ / "lesson.mp4", "lesson video");
  write_file(media_ / "lesson.en.srt", srt("The river is wide", 2));
  library::managed::store_io::set_step_observer(&HashingGate::hold);

  Reply<library::LearningResourceImportReport> report;
  std::thread importer([&] {
    report =
        Function<calls::ImportLearningResourceDirectory>::job(*handle_, import_request(media_));
  });
  ASSERT_TRUE(HashingGate::wait_until_reached());
  // The workspace thread is free: foreground calls are served, more than a lane's worth of them.
  for (int i = 0; i < 100; ++i) {
    auto summary = call<calls::GetTodaySourceSummary>(*handle_);
    ASSERT_TRUE(summary) << summary.error().code;
    EXPECT_EQ(summary->sourceCount, 0u);
    ASSERT_TRUE(call<calls::GetLearningItemStateCounts>(*handle_));
  }
  HashingGate::open();
  importer.join();
  library::managed::store_io::set_step_observer(nullptr);

  ASSERT_TRUE(report) << report.error().message;
  ASSERT_EQ(report->sources.size(), 1u);
  auto summary = call<calls::GetTodaySourceSummary>(*handle_);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->sourceCount, 1u);
}

TEST_F(LibraryCommands, VideoExamplesAreIndexedBesideImportsAndProgressSaves) {
  write_file(media_ / "Unit1/first.mp4", "first video");
  write_file(media_ / "Unit1/first.en.srt", srt("The river is wide", 8));
  auto first = Function<calls::ImportLearningResourceDirectory>::job(
      *handle_, import_request(media_ / "Unit1"));
  ASSERT_TRUE(first) << first.error().message;
  const std::string source = first->sources.at(0).sourceId;

  // The video-example thread indexes chunk by chunk while the foreground imports a second folder
  // and saves the first source's progress.
  std::thread indexer([&] {
    for (int chunk = 0; chunk < 200; ++chunk) {
      auto state = call<calls::IndexVideoExampleChunk>(*handle_, std::nullopt, 2u);
      if (!state) {
        ASSERT_TRUE(state.error().retryable) << state.error().message;
        continue;
      }
      if (state->complete) return;
    }
  });
  write_file(media_ / "Unit2/second.mp4", "second video");
  write_file(media_ / "Unit2/second.en.srt", srt("A river runs here", 4));
  auto second = Function<calls::ImportLearningResourceDirectory>::job(
      *handle_, import_request(media_ / "Unit2"));
  uint64_t revision = 0;
  for (uint64_t position = 1; position <= 20; ++position) {
    auto saved = call<calls::SavePlaybackProgress>(
        *handle_,
        library::repository::SavePlaybackProgressRequest{
            ids::new_uuid_v7(), source, revision, position * 100, 60'000, false, requests::kNowMs});
    ASSERT_TRUE(saved) << saved.error().message;
    revision = saved->revision;
  }
  indexer.join();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(revision, 20u);

  // Whatever the indexer saw, further chunks finish the index and both videos are found.
  for (int chunk = 0; chunk < 20; ++chunk) {
    auto state = call<calls::IndexVideoExampleChunk>(*handle_, std::nullopt, 16u);
    ASSERT_TRUE(state) << state.error().message;
    if (state->complete) break;
  }
  auto examples = call<calls::ListVideoStudyExamples>(*handle_, std::string("river"), 24u);
  ASSERT_TRUE(examples) << examples.error().message;
  ASSERT_EQ(examples->size(), 2u) << "each sentence once";
  EXPECT_NE((*examples)[0].sourceId, (*examples)[1].sourceId);
}

using InMemoryLibraryCommands = StartedWorkspace;

TEST_F(InMemoryLibraryCommands, VideoExampleCommandsRunOnTheForegroundLane) {
  auto state = call<calls::IndexVideoExampleChunk>(*handle_, std::nullopt, 16u);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(state->complete);
  EXPECT_EQ(state->processedCueCount, 0u);
  auto examples = call<calls::ListVideoStudyExamples>(*handle_, std::string("river"), 12u);
  ASSERT_TRUE(examples);
  EXPECT_TRUE(examples->empty());
  auto capacity =
      call<calls::EnsureManagedAssetRestoreCapacity>(*handle_, std::string("/tmp"), uint64_t{1});
  ASSERT_FALSE(capacity);
  EXPECT_EQ(capacity.error().message, "托管资产恢复仅支持文件工作区");
}

}  // namespace
}  // namespace korvale::workspace
