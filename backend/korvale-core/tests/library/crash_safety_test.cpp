// A process killed at any step of a recording save or of a restore leaves a store that the next
// open accepts, and no blob path ever holds other bytes than its name says. A forked child runs the
// operation and dies right before its Nth file step; the parent then opens the store and checks it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>

#include "library/asset_bindings.hpp"
#include "library/store_io.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

std::atomic<uint64_t> steps_taken{0};
std::atomic<uint64_t> die_before_step{0};

void count_or_die(std::string_view) {
  const uint64_t step = ++steps_taken;
  if (step == die_before_step.load()) ::_exit(0);
}

// Runs `operation` in a child that dies before its `step`th file step (0: never); the parent waits.
void run_in_child(uint64_t step, const std::function<void()>& operation) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    steps_taken = 0;
    die_before_step = step;
    managed::store_io::set_step_observer(count_or_die);
    operation();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

constexpr std::string_view kDamage = "RIFF damaged bytes";

// Every blob in the store has the content its name says (or still the damage a test put there), and
// no temporary copy survived the open.
void expect_store_sound(const fs::path& root, const std::string& when) {
  if (!fs::exists(root / "blobs")) return;
  for (const auto& shard : fs::directory_iterator(root / "blobs")) {
    for (const auto& entry : fs::directory_iterator(shard.path())) {
      const std::string name = entry.path().filename();
      EXPECT_FALSE(name.ends_with(".partial")) << when << ": " << name;
      if (name.size() != 64) continue;
      const auto bytes = read_file(entry.path());
      EXPECT_TRUE(sha(bytes) == name || bytes == kDamage) << when << ": " << name;
    }
  }
}

constexpr std::string_view kRecording = "RIFF a recording of a sentence";

class CrashSafety : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    media("lesson.mp4", "lesson video");
    auto report = import_folder(media_);
    ASSERT_TRUE(report);
    source_ = report->sources[0].sourceId;
    take_ = media("take.wav", kRecording);
  }

  repository::SavePronunciationAttemptRequest attempt() const {
    repository::SavePronunciationAttemptRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.sourceId = source_;
    request.recordingPath = take_.string();
    request.durationMs = 900;
    request.createdAtMs = now_ms_;
    return request;
  }

  // Counts the file steps of an operation run to its end in a child.
  uint64_t steps_of(const std::function<void()>& operation) {
    auto* shared = static_cast<std::atomic<uint64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) std::atomic<uint64_t>(0);
    run_in_child(0, [&] {
      operation();
      shared->store(steps_taken.load());
    });
    const uint64_t steps = shared->load();
    ::munmap(shared, sizeof(std::atomic<uint64_t>));
    return steps;
  }

  std::string source_;
  fs::path take_;
};

TEST_F(CrashSafety, ARecordingSaveKilledAtAnyStep) {
  repository_.reset();  // the child opens its own connection
  const auto save = [this] {
    auto connection = db::Connection::open(database_);
    auto library = LibraryRepository::open(std::move(*connection), root_, capacity_);
    (void)library->save_pronunciation_attempt(attempt());
  };
  const uint64_t steps = steps_of(save);
  ASSERT_GT(steps, 4u);
  // The store is cleared between runs so that every run writes the blob anew.
  for (uint64_t step = 1; step <= steps; ++step) {
    reopen();
    fs::remove_all(root_ / "blobs");
    ASSERT_TRUE(db().exec("DELETE FROM pronunciation_attempts; DELETE FROM asset_local_locations"))
        << step;
    repository_.reset();
    run_in_child(step, save);
    reopen();
    expect_store_sound(root_, "killed before step " + std::to_string(step));
    // Whatever the database recorded is there on disk.
    if (count("SELECT COUNT(*) FROM pronunciation_attempts") > 0) {
      const auto blob = root_ / text("SELECT recording_storage_key FROM pronunciation_attempts");
      EXPECT_EQ(read_file(blob), kRecording) << step;
    }
  }
}

TEST_F(CrashSafety, ARestoreKilledAtAnyStep) {
  ASSERT_TRUE(library().save_pronunciation_attempt(attempt()));
  const auto attempt_id = text("SELECT id FROM pronunciation_attempts");
  auto binding = *assets::load_asset_binding(db(), "recording:" + attempt_id, 1);
  ASSERT_TRUE(library().mark_asset_manifest_published(
      {ids::new_uuid_v7(), binding, AssetManifestRef{1, sha("m")}, binding.createdAtMs}));
  const fs::path blob = root_ / "blobs" / binding.contentHash.substr(0, 2) / binding.contentHash;
  const auto ingest = [&, this](const fs::path& staged) {
    return [&, staged, this] {
      auto connection = db::Connection::open(database_);
      auto library = LibraryRepository::open(std::move(*connection), root_, capacity_);
      (void)library->ingest_verified_asset({binding, staged.string(), 77});
    };
  };
  const auto stage = [&] {
    const fs::path staged = staging_ / (ids::new_uuid_v7() + ".partial");
    write_file(staged, kRecording);
    return staged;
  };
  // The damaged local copy is set aside, the download put in its place.
  const auto damage = [&] {
    write_file(blob, kDamage);
    ASSERT_TRUE(
        db().exec("UPDATE asset_local_locations SET availability = 'CORRUPT', "
                  "verified_at_ms = NULL"));
    fs::remove(take_.string() + ".moved");
    fs::rename(take_, take_.string() + ".moved");  // no origin to repair from at open
  };
  damage();
  repository_.reset();
  const uint64_t steps = steps_of(ingest(stage()));
  ASSERT_GT(steps, 4u);
  for (uint64_t step = 1; step <= steps; ++step) {
    reopen();
    fs::rename(take_.string() + ".moved", take_);
    damage();
    const fs::path staged = stage();
    repository_.reset();
    run_in_child(step, ingest(staged));
    reopen();
    const std::string when = "killed before step " + std::to_string(step);
    expect_store_sound(root_, when);
    if (text("SELECT availability FROM asset_local_locations") == "AVAILABLE") {
      EXPECT_EQ(read_file(blob), kRecording) << when;
    }
    // And the restore can be run again to its end.
    auto again = library().ingest_verified_asset({binding, stage().string(), 78});
    ASSERT_TRUE(again) << when << ": " << again.error().message << again.error().details.dump();
    EXPECT_EQ(read_file(blob), kRecording) << when;
  }
}

}  // namespace
}  // namespace korvale::library::testing
