// The sync calls through the exports: two workspaces keep one sync workspace in step through a
// real WebDAV drive (Apache httpd with mod_dav on loopback), speaking only the wire format; the
// asset size checks, the locked store, and the recovery-code inspection without a workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "digest/digest.hpp"
#include "function_ids.hpp"
#include "webdav_server.hpp"
#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_bytes(WireCursor& c) {
  Bytes bytes(static_cast<size_t>(c.i32()));
  for (auto& byte : bytes) byte = c.u8();
  return bytes;
}

struct FrozenObject {
  std::string remotePath;
  std::string objectHash;
  Bytes objectBytes;
};
FrozenObject read_frozen(WireCursor& c) {
  FrozenObject object;
  object.remotePath = c.text();
  object.objectHash = c.text();
  object.objectBytes = read_bytes(c);
  return object;
}

struct Created {
  std::string workspaceId, epochId, deviceId, recoveryCode;
  FrozenObject marker;
  int32_t assurance = -1;
};
Created read_created(WireCursor& c) {
  Created created;
  created.workspaceId = c.text();
  created.epochId = c.text();
  created.deviceId = c.text();
  created.recoveryCode = c.text();
  created.marker = read_frozen(c);
  created.assurance = c.i32();
  return created;
}

struct Unlocked {
  std::string workspaceId, epochId, deviceId;
  int32_t assurance = -1;
};
Unlocked read_unlocked(WireCursor& c) {
  Unlocked unlocked;
  unlocked.workspaceId = c.text();
  unlocked.epochId = c.text();
  unlocked.deviceId = c.text();
  unlocked.assurance = c.i32();
  return unlocked;
}

struct Prepared {
  std::string workspaceId, epochId, deviceId, segmentId;
  uint64_t sequenceNumber = 0;
  std::optional<std::string> previousHash;
  uint32_t eventCount = 0;
  uint32_t plaintextSize = 0;
  FrozenObject object;
};
Prepared read_prepared(WireCursor& c) {
  Prepared segment;
  segment.workspaceId = c.text();
  segment.epochId = c.text();
  segment.deviceId = c.text();
  segment.segmentId = c.text();
  segment.sequenceNumber = c.u64();
  segment.previousHash = c.optional_text();
  segment.eventCount = c.u32();
  segment.plaintextSize = c.u32();
  segment.object = read_frozen(c);
  return segment;
}

struct Confirmation {
  std::string remotePath, envelopeHash;
  bool newlyConfirmed = false;
  uint32_t eventCount = 0;
};
Confirmation read_confirmation(WireCursor& c) {
  Confirmation confirmation;
  confirmation.remotePath = c.text();
  confirmation.envelopeHash = c.text();
  confirmation.newlyConfirmed = c.boolean();
  confirmation.eventCount = c.u32();
  return confirmation;
}

struct Conflict {
  std::string deviceId;
  uint64_t sequenceNumber = 0;
  std::optional<std::string> parentHash;
  std::string leftChildHash, rightChildHash;
};
Conflict read_conflict(WireCursor& c) {
  Conflict conflict;
  conflict.deviceId = c.text();
  conflict.sequenceNumber = c.u64();
  conflict.parentHash = c.optional_text();
  conflict.leftChildHash = c.text();
  conflict.rightChildHash = c.text();
  return conflict;
}

// SyncIngestDispositionDto tags.
enum Disposition : int32_t { kReady, kGapPending, kFork, kDuplicate, kInvalid };

struct Ingested {
  std::string remotePath, envelopeHash;
  std::optional<std::string> epochId, deviceId;
  std::optional<uint64_t> sequenceNumber;
  int32_t disposition = -1;
  uint64_t missingSequence = 0;
  std::string missingHash;
  std::optional<Conflict> fork;
  std::string invalidReason;
};
Ingested read_ingested(WireCursor& c) {
  Ingested result;
  result.remotePath = c.text();
  result.envelopeHash = c.text();
  result.epochId = c.optional_text();
  result.deviceId = c.optional_text();
  if (c.boolean()) result.sequenceNumber = c.u64();
  result.disposition = c.i32();
  if (result.disposition == kGapPending) {
    result.missingSequence = c.u64();
    result.missingHash = c.text();
  } else if (result.disposition == kFork) {
    result.fork = read_conflict(c);
  } else if (result.disposition == kInvalid) {
    result.invalidReason = c.text();
  }
  return result;
}

struct KnownSegment {
  std::string remotePath;
  uint64_t objectSizeBytes = 0;
  std::string deviceId;
  uint64_t sequenceNumber = 0;
  std::string envelopeHash;
  std::optional<std::string> missingParentHash;
};
KnownSegment read_known(WireCursor& c) {
  KnownSegment segment;
  segment.remotePath = c.text();
  segment.objectSizeBytes = c.u64();
  segment.deviceId = c.text();
  segment.sequenceNumber = c.u64();
  segment.envelopeHash = c.text();
  segment.missingParentHash = c.optional_text();
  return segment;
}

struct Status {
  std::string workspaceId, deviceId;
  int32_t assurance = -1;
  size_t knownHeads = 0;
  uint64_t highWaterOfFirstHead = 0;
  std::vector<uint64_t> counters;  // pending gaps ... dirty aggregates, in wire order
  std::vector<int32_t> alertReasons;
};
Status read_status(WireCursor& c) {
  Status status;
  status.workspaceId = c.text();
  status.deviceId = c.text();
  status.assurance = c.i32();
  status.knownHeads = static_cast<size_t>(c.i32());
  for (size_t i = 0; i < status.knownHeads; ++i) {
    c.text();
    c.u64();
    c.optional_text();
    const uint64_t high_water = c.u64();
    if (i == 0) status.highWaterOfFirstHead = high_water;
    c.optional_text();
  }
  for (int i = 0; i < 8; ++i) status.counters.push_back(c.u64());
  const int32_t alerts = c.i32();
  for (int32_t i = 0; i < alerts; ++i) {
    c.text();
    status.alertReasons.push_back(c.i32());
    c.u64();
    if (c.boolean()) c.u64();
  }
  return status;
}

struct Event {
  std::string eventId, aggregateType, aggregateId, eventType, payloadJson;
  int64_t occurredAtMs = 0;
};
struct PendingBatch {
  std::string envelopeHash, deviceId;
  uint64_t sequenceNumber = 0;
  std::vector<Event> events;
};
PendingBatch read_pending(WireCursor& c) {
  PendingBatch batch;
  batch.envelopeHash = c.text();
  batch.deviceId = c.text();
  batch.sequenceNumber = c.u64();
  batch.events = read_list<Event>(c, [](WireCursor& e) {
    Event event;
    event.eventId = e.text();
    event.aggregateType = e.text();
    event.aggregateId = e.text();
    event.eventType = e.text();
    event.payloadJson = e.text();
    event.occurredAtMs = e.i64();
    return event;
  });
  return batch;
}

WireBytes bytes_of(const Bytes& bytes) {
  WireBytes wire;
  wire.i32(static_cast<int32_t>(bytes.size()));
  return wire.raw(bytes.data(), bytes.size());
}

// SealAssetObjectRequestDto / OpenAssetObjectRequestDto.
WireBytes asset_request(int32_t domain, const std::string& text, size_t length) {
  return WireBytes().i32(domain).text(text).append(bytes_of(Bytes(length, 0x5a)));
}

// The SHA-256 of "abc", a digest of the right form.
constexpr const char* kSomeDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class SyncCalls : public OpenWorkspace {
 protected:
  Created create(uint64_t handle, int64_t at = kNowMs) {
    return read_answer<Created>(call_on(handle, fn::kCreateSyncWorkspace, WireBytes().i64(at)),
                                read_created)
        .value.value_or(Created{});
  }

  template <class T, class Read>
  T must_on(uint64_t handle, int32_t function_id, const WireBytes& arguments, Read read) {
    auto answer = read_answer<T>(call_on(handle, function_id, arguments), read);
    if (answer.error) {
      ADD_FAILURE() << "function " << function_id << ": " << answer.error->code << " "
                    << answer.error->message << " " << answer.error->details;
    }
    return answer.value.value_or(T{});
  }

  ApiErrorReply refused_on(uint64_t handle, int32_t function_id, const WireBytes& arguments) {
    auto answer =
        read_answer<int>(call_on(handle, function_id, arguments), [](WireCursor&) { return 0; });
    EXPECT_TRUE(answer.error) << "function " << function_id << " succeeded";
    return answer.error.value_or(ApiErrorReply{});
  }
};

// Upload, download and the drive's view of both devices, entirely through calls.
class SyncThroughADrive : public SyncCalls {
 protected:
  void SetUp() override {
    SyncCalls::SetUp();
    std::string error;
    server_ = korvale::testing::WebDavServer::start(&error);
    ASSERT_TRUE(server_) << error;
    auto b = open_workspace(dir_.file("b.db"));
    ASSERT_TRUE(b);
    b_ = *b;
  }
  void TearDown() override {
    for (uint64_t handle : {b_, twin_}) {
      if (handle == 0) continue;
      call_on(handle, fn::kCloseWorkspace, WireBytes());
      bridge().handle_release(handle);
    }
    SyncCalls::TearDown();
  }

  // The application's upload loop: a leftover candidate first, else a new segment; put only if
  // absent, read back, confirm with what was read.
  std::vector<Prepared> upload(uint64_t handle, int64_t at) {
    std::vector<Prepared> uploaded;
    for (int pass = 0; pass < 100; ++pass) {
      auto candidates = must_on<std::vector<Prepared>>(
          handle, fn::kListSyncUploadCandidates, WireBytes().u32(1),
          [](WireCursor& c) { return read_list<Prepared>(c, read_prepared); });
      std::optional<Prepared> segment;
      if (!candidates.empty()) {
        segment = candidates.front();
      } else {
        segment = must_on<std::optional<Prepared>>(
            handle, fn::kPrepareSyncSegment, WireBytes().i64(at),
            [](WireCursor& c) { return read_optional<Prepared>(c, read_prepared); });
        if (!segment) break;
      }
      const auto& object = segment->object;
      server_->make_collections(object.remotePath);
      const auto put = server_->put(object.remotePath, object.objectBytes);
      EXPECT_TRUE(put.status == 201 || put.status == 412) << put.status;
      const auto read_back = server_->get(object.remotePath);
      EXPECT_EQ(read_back.status, 200);
      const auto confirmed = must_on<Confirmation>(
          handle, fn::kConfirmSyncUpload,
          WireBytes().text(object.remotePath).append(bytes_of(read_back.body)).i64(at),
          read_confirmation);
      EXPECT_TRUE(confirmed.newlyConfirmed);
      EXPECT_EQ(confirmed.envelopeHash, object.objectHash);
      EXPECT_EQ(confirmed.eventCount, segment->eventCount);
      uploaded.push_back(*segment);
    }
    return uploaded;
  }

  Ingested ingest(uint64_t handle, const std::string& path, int64_t at) {
    const auto object = server_->get(path);
    EXPECT_EQ(object.status, 200) << path;
    return must_on<Ingested>(handle, fn::kIngestSyncEnvelope,
                             WireBytes().text(path).append(bytes_of(object.body)).i64(at),
                             read_ingested);
  }

  std::unique_ptr<korvale::testing::WebDavServer> server_;
  uint64_t b_ = 0;
  uint64_t twin_ = 0;
};

TEST_F(SyncThroughADrive, TwoWorkspacesKeepInStepThroughCallsAlone) {
  const auto created = create(handle_);
  EXPECT_EQ(created.assurance, 0);
  EXPECT_EQ(created.marker.remotePath,
            "/korvale-darurid/v1/workspaces/" + created.workspaceId + "/workspace.marker");
  server_->make_collections(created.marker.remotePath);
  ASSERT_EQ(server_->put(created.marker.remotePath, created.marker.objectBytes).status, 201);

  collect_word("quizzicalwombat");
  collect_word("xylophonicpear");
  const auto first = upload(handle_, kNowMs + 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].sequenceNumber, 1u);
  EXPECT_FALSE(first[0].previousHash);
  EXPECT_EQ(first[0].workspaceId, created.workspaceId);
  EXPECT_EQ(first[0].deviceId, created.deviceId);
  EXPECT_GT(first[0].eventCount, 0u);
  EXPECT_TRUE(upload(handle_, kNowMs + 2).empty()) << "nothing left to send";

  // The second workspace joins from the code and the downloaded marker.
  const auto inspected = read_answer<std::string>(
      call(fn::kInspectSyncRecoveryCode, WireBytes().text(created.recoveryCode)),
      [](WireCursor& c) { return c.text(); });
  EXPECT_EQ(inspected.value, created.workspaceId);
  const auto marker = server_->get(created.marker.remotePath);
  ASSERT_EQ(marker.status, 200);
  const auto restored = must_on<Unlocked>(
      b_, fn::kRestoreSyncWorkspace,
      WireBytes().text(created.recoveryCode).append(bytes_of(marker.body)).i64(kNowMs + 3),
      read_unlocked);
  EXPECT_EQ(restored.workspaceId, created.workspaceId);
  EXPECT_EQ(restored.epochId, created.epochId);
  EXPECT_NE(restored.deviceId, created.deviceId);
  EXPECT_EQ(restored.assurance, 1);

  const std::string folder = "/korvale-darurid/v1/workspaces/" + created.workspaceId + "/epochs/" +
                             created.epochId + "/segments/" + created.deviceId + "/";
  const auto listed = server_->list_files(folder);
  ASSERT_EQ(listed.size(), 1u);
  const std::string first_path = listed.begin()->first;
  const auto ready = ingest(b_, first_path, kNowMs + 4);
  EXPECT_EQ(ready.disposition, kReady);
  EXPECT_EQ(ready.remotePath, first_path);
  EXPECT_EQ(ready.deviceId, created.deviceId);
  EXPECT_EQ(ready.sequenceNumber, 1u);
  EXPECT_EQ(ingest(b_, first_path, kNowMs + 5).disposition, kDuplicate);

  // Out of order: the third segment waits for the second.
  collect_word("zephyrquartz");
  const auto second = upload(handle_, kNowMs + 10);
  collect_word("jubilantmoss");
  const auto third = upload(handle_, kNowMs + 11);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  const auto gap = ingest(b_, third[0].object.remotePath, kNowMs + 12);
  EXPECT_EQ(gap.disposition, kGapPending);
  EXPECT_EQ(gap.missingSequence, 2u);
  EXPECT_EQ(gap.missingHash, second[0].object.objectHash);
  auto known = must_on<std::vector<KnownSegment>>(
      b_, fn::kListKnownRemoteSyncSegments, WireBytes(),
      [](WireCursor& c) { return read_list<KnownSegment>(c, read_known); });
  ASSERT_EQ(known.size(), 2u);
  const auto waiting = std::find_if(known.begin(), known.end(), [&](const KnownSegment& s) {
    return s.remotePath == third[0].object.remotePath;
  });
  ASSERT_NE(waiting, known.end());
  EXPECT_EQ(waiting->missingParentHash, second[0].object.objectHash);
  EXPECT_EQ(waiting->objectSizeBytes, third[0].object.objectBytes.size());

  // Status with the drive's heads as observed: A's newest is the third segment.
  const auto status = must_on<Status>(
      b_, fn::kGetSyncStatus,
      WireBytes().i32(1).text(created.deviceId).u64(3).some_text(third[0].object.objectHash),
      read_status);
  EXPECT_EQ(status.workspaceId, created.workspaceId);
  EXPECT_EQ(status.deviceId, restored.deviceId);
  EXPECT_EQ(status.assurance, 1);
  EXPECT_EQ(status.counters[0], 1u) << "one open gap";
  EXPECT_TRUE(status.alertReasons.empty()) << "a restored workspace cannot check completeness";

  EXPECT_EQ(ingest(b_, second[0].object.remotePath, kNowMs + 13).disposition, kReady);
  const auto retried = must_on<std::pair<uint32_t, uint64_t>>(
      b_, fn::kRetrySyncGaps, WireBytes().i64(kNowMs + 14), [](WireCursor& c) {
        return std::pair{c.u32(), c.u64()};
      });
  EXPECT_EQ(retried.second, 0u);

  // The received events, oldest batch first, payloads as compact JSON with sorted keys.
  const auto batches = must_on<std::vector<PendingBatch>>(
      b_, fn::kListPendingSyncEventBatches, WireBytes().u32(10),
      [](WireCursor& c) { return read_list<PendingBatch>(c, read_pending); });
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].sequenceNumber, 1u);
  EXPECT_EQ(batches[0].deviceId, created.deviceId);
  ASSERT_FALSE(batches[0].events.empty());
  bool saw_word = false;
  for (const auto& event : batches[0].events) {
    EXPECT_EQ(event.payloadJson.find(": "), std::string::npos) << event.payloadJson;
    EXPECT_EQ(event.payloadJson.find(", "), std::string::npos) << event.payloadJson;
    auto payload = nlohmann::json::parse(event.payloadJson);
    EXPECT_EQ(payload.dump(), event.payloadJson) << "keys in ascending order";
    saw_word = saw_word || event.payloadJson.find("quizzicalwombat") != std::string::npos;
    EXPECT_GT(event.occurredAtMs, 0);
  }
  EXPECT_TRUE(saw_word);
  // Batches of domain events are closed by the domain's apply run only.
  const auto mark = refused_on(b_, fn::kMarkSyncEventBatchApplied,
                               WireBytes().text(batches[0].envelopeHash).i64(kNowMs + 15));
  EXPECT_EQ(mark.message, "同步批次必须通过原子领域事件应用器完成");
  EXPECT_EQ(mark.details, R"({"reason":"DOMAIN_APPLICATION_REQUIRED"})");

  // A fork: a copy of the first workspace's closed database writes the same next sequence.
  ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), Bytes{0});
  bridge().handle_release(handle_);
  handle_ = 0;
  for (const char* suffix : {"", "-wal"}) {
    const std::filesystem::path from = dir_.file(std::string("korvale.db") + suffix);
    if (std::filesystem::exists(from)) {
      std::filesystem::copy_file(from, dir_.file(std::string("twin.db") + suffix));
    }
  }
  auto reopened = open_workspace(dir_.file("korvale.db"));
  auto twin = open_workspace(dir_.file("twin.db"));
  ASSERT_TRUE(reopened && twin);
  handle_ = *reopened;
  twin_ = *twin;
  const auto unlock_request =
      WireBytes().text(created.recoveryCode).append(bytes_of(created.marker.objectBytes));
  for (uint64_t handle : {handle_, twin_}) {
    const auto unlocked =
        must_on<Unlocked>(handle, fn::kUnlockSyncWorkspace, unlock_request, read_unlocked);
    EXPECT_EQ(unlocked.deviceId, created.deviceId);
    EXPECT_EQ(unlocked.assurance, 0);
  }
  collect_word("vortexlantern");
  must_on<ItemRecord>(twin_, fn::kCollectLearningItem,
                      collect_request(new_request_id(), 0, "mirthfulgale", {0}), read_item);
  const auto branch = upload(handle_, kNowMs + 20);
  const auto other_branch = upload(twin_, kNowMs + 20);
  ASSERT_EQ(branch.size(), 1u);
  ASSERT_EQ(other_branch.size(), 1u);
  EXPECT_EQ(branch[0].sequenceNumber, 4u);
  EXPECT_EQ(other_branch[0].sequenceNumber, 4u);
  EXPECT_EQ(ingest(b_, branch[0].object.remotePath, kNowMs + 21).disposition, kReady);
  const auto forked = ingest(b_, other_branch[0].object.remotePath, kNowMs + 21);
  ASSERT_EQ(forked.disposition, kFork);
  ASSERT_TRUE(forked.fork);
  EXPECT_EQ(forked.fork->deviceId, created.deviceId);
  EXPECT_EQ(forked.fork->sequenceNumber, 4u);
  EXPECT_EQ(forked.fork->parentHash, third[0].object.objectHash);
  const std::set<std::string> children{forked.fork->leftChildHash, forked.fork->rightChildHash};
  EXPECT_EQ(children, (std::set<std::string>{branch[0].object.objectHash,
                                             other_branch[0].object.objectHash}));
  const auto conflicts = must_on<std::vector<Conflict>>(
      b_, fn::kListSyncConflicts, WireBytes(),
      [](WireCursor& c) { return read_list<Conflict>(c, read_conflict); });
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].parentHash, forked.fork->parentHash);
  EXPECT_EQ(conflicts[0].leftChildHash, forked.fork->leftChildHash);

  // Tampered and misnamed objects on the drive are recorded as invalid, not refused.
  auto tampered = server_->get(third[0].object.remotePath).body;
  tampered[tampered.size() - 5] ^= 0x20;
  const std::string tampered_path = folder + std::string(64, 'e') + ".kvseg";
  ASSERT_EQ(server_->put(tampered_path, tampered).status, 201);
  const auto invalid = ingest(b_, tampered_path, kNowMs + 16);
  EXPECT_EQ(invalid.disposition, kInvalid);
  EXPECT_EQ(invalid.invalidReason, "AUTHENTICATION_FAILED");
  const std::string garbage_path = folder + std::string(64, 'd') + ".kvseg";
  ASSERT_EQ(server_->put(garbage_path, Bytes(40, 0x00)).status, 201);
  const auto unreadable = ingest(b_, garbage_path, kNowMs + 16);
  EXPECT_EQ(unreadable.disposition, kInvalid);
  EXPECT_FALSE(unreadable.epochId);
  EXPECT_FALSE(unreadable.deviceId);
  EXPECT_FALSE(unreadable.sequenceNumber);

  // An asset sealed by the first workspace, stored under its opaque id, opened by the second.
  const std::string chunk_text = "asset chunk quizzicalwombat 绝密释义";
  const Bytes chunk(chunk_text.begin(), chunk_text.end());
  const std::string digest = korvale::digest::to_hex(korvale::digest::sha256(chunk));
  const auto sealed = must_on<std::pair<std::string, Bytes>>(
      handle_, fn::kSealAssetObject, WireBytes().i32(0).text(digest).append(bytes_of(chunk)),
      [](WireCursor& c) {
        auto id = c.text();
        return std::pair{id, read_bytes(c)};
      });
  EXPECT_EQ(sealed.first.size(), 64u);
  const auto derived =
      must_on<std::string>(b_, fn::kDeriveAssetOpaqueObjectId, WireBytes().i32(0).text(digest),
                           [](WireCursor& c) { return c.text(); });
  EXPECT_EQ(derived, sealed.first) << "one name for one plaintext in one workspace";
  const std::string asset_path =
      "/korvale-darurid/v1/workspaces/" + created.workspaceId + "/assets/" + sealed.first;
  server_->make_collections(asset_path);
  ASSERT_EQ(server_->put(asset_path, sealed.second).status, 201);
  const auto downloaded = server_->get(asset_path);
  const auto opened = must_on<Bytes>(
      b_, fn::kOpenAssetObject,
      WireBytes().i32(0).text(sealed.first).append(bytes_of(downloaded.body)), read_bytes);
  EXPECT_EQ(opened, chunk);
  const auto wrong_domain =
      refused_on(b_, fn::kOpenAssetObject,
                 WireBytes().i32(1).text(sealed.first).append(bytes_of(downloaded.body)));
  EXPECT_NE(wrong_domain.details.find("ASSET_DOMAIN_MISMATCH"), std::string::npos)
      << wrong_domain.details;

  // Nothing readable on the drive: no word, no meaning, no code.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server_->data_folder())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    for (const char* secret : {"quizzicalwombat", "jubilantmoss", "绝密释义"}) {
      EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
    }
    EXPECT_EQ(content.find(created.recoveryCode), std::string::npos) << entry.path();
  }

  // Locked again, the first workspace refuses the store's work until unlocked with the code.
  ASSERT_EQ(call_on(handle_, fn::kLockSyncWorkspace, WireBytes()), Bytes{0});
  const auto locked = refused_on(handle_, fn::kListSyncConflicts, WireBytes());
  EXPECT_EQ(locked.code, "INVALID_ARGUMENT");
  EXPECT_EQ(locked.message, "同步工作区尚未解锁");
  EXPECT_EQ(locked.details, R"({"reason":"SYNC_LOCKED"})");
  EXPECT_FALSE(locked.retryable);
  const auto unlocked = must_on<Unlocked>(
      handle_, fn::kUnlockSyncWorkspace,
      WireBytes().text(created.recoveryCode).append(bytes_of(created.marker.objectBytes)),
      read_unlocked);
  EXPECT_EQ(unlocked.deviceId, created.deviceId);
  EXPECT_EQ(unlocked.assurance, 0);
  const auto own_status =
      must_on<Status>(handle_, fn::kGetSyncStatus, WireBytes().i32(0), read_status);
  EXPECT_EQ(own_status.assurance, 0);
}

TEST_F(SyncCalls, EveryStoreCommandButTheKeysAndTheApplyRunIsRefusedWhileLocked) {
  const struct {
    const char* name;
    int32_t function;
    WireBytes arguments;
  } cases[] = {
      {"derive", fn::kDeriveAssetOpaqueObjectId, WireBytes().i32(0).text(kSomeDigest)},
      {"seal", fn::kSealAssetObject, asset_request(0, kSomeDigest, 3)},
      {"open", fn::kOpenAssetObject, asset_request(0, std::string(64, 'a'), 109)},
      {"prepare", fn::kPrepareSyncSegment, WireBytes().i64(kNowMs)},
      {"candidates", fn::kListSyncUploadCandidates, WireBytes().u32(1)},
      {"confirm", fn::kConfirmSyncUpload, WireBytes().text("/x").append(bytes_of({1})).i64(1)},
      {"known", fn::kListKnownRemoteSyncSegments, WireBytes()},
      {"ingest", fn::kIngestSyncEnvelope, WireBytes().text("/x").append(bytes_of({1})).i64(1)},
      {"retry", fn::kRetrySyncGaps, WireBytes().i64(kNowMs)},
      {"pending", fn::kListPendingSyncEventBatches, WireBytes().u32(1)},
      {"mark", fn::kMarkSyncEventBatchApplied, WireBytes().text(kSomeDigest).i64(kNowMs)},
      {"conflicts", fn::kListSyncConflicts, WireBytes()},
      {"status", fn::kGetSyncStatus, WireBytes().i32(0)},
  };
  for (const auto& c : cases) {
    const auto error = refused(c.function, c.arguments);
    EXPECT_EQ(error.message, "同步工作区尚未解锁") << c.name;
    EXPECT_EQ(error.details, R"({"reason":"SYNC_LOCKED"})") << c.name;
  }
  // The apply run is the sync domain's and checks its own request first.
  const auto apply = refused(fn::kApplyPendingSyncDomainEvents, WireBytes().u32(0).i64(kNowMs));
  EXPECT_EQ(apply.message, "批次数量必须在 1 到 1000 之间");
  EXPECT_EQ(apply.details, R"({"field":"limit"})");
}

TEST_F(SyncCalls, AnUnlockedStoreAnswersItsEmptyListsAndRefusesALimitOfZero) {
  create(handle_);
  EXPECT_EQ(call_on(handle_, fn::kPrepareSyncSegment, WireBytes().i64(kNowMs)), (Bytes{0, 0}))
      << "nothing to send: success, then an absent segment";
  EXPECT_EQ(call_on(handle_, fn::kListKnownRemoteSyncSegments, WireBytes()),
            (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(call_on(handle_, fn::kListSyncConflicts, WireBytes()), (Bytes{0, 0, 0, 0, 0}));
  const auto zero = refused(fn::kListSyncUploadCandidates, WireBytes().u32(0));
  EXPECT_EQ(zero.code, "INVALID_ARGUMENT");
  EXPECT_EQ(zero.details, R"({"field":"limit"})");
  const auto negative = refused(fn::kCreateSyncWorkspace, WireBytes().i64(-1));
  EXPECT_EQ(negative.message, "时间不能为负数");
}

TEST_F(SyncCalls, AssetLengthsAreCheckedBeforeTheWorkspaceIsAsked) {
  // The content chunk's bounds lie twice as far out and are checked by the same rule; the
  // manifest's show both ends without moving 16 MiB requests around.
  constexpr size_t kManifest = 8'388'608;
  const struct {
    const char* name;
    int32_t function;
    int32_t domain;
    size_t length;
    const char* field;  // nullptr: passes the check and reaches the locked store
    const char* reason;
    const char* message;
  } cases[] = {
      {"empty plaintext", fn::kSealAssetObject, 0, 0, "plaintext", "ASSET_OBJECT_TOO_LARGE",
       "资产加密明文长度超出协议范围"},
      {"manifest at its bound", fn::kSealAssetObject, 1, kManifest, nullptr, nullptr, nullptr},
      {"manifest over its bound", fn::kSealAssetObject, 1, kManifest + 1, "plaintext",
       "ASSET_OBJECT_TOO_LARGE", "资产加密明文长度超出协议范围"},
      {"envelope of 108 bytes", fn::kOpenAssetObject, 0, 108, "envelopeBytes",
       "INVALID_ASSET_ENVELOPE", "资产加密对象长度无效"},
      {"envelope of 109 bytes", fn::kOpenAssetObject, 0, 109, nullptr, nullptr, nullptr},
      {"manifest envelope at its bound", fn::kOpenAssetObject, 1, kManifest + 108, nullptr, nullptr,
       nullptr},
      {"manifest envelope over its bound", fn::kOpenAssetObject, 1, kManifest + 109,
       "envelopeBytes", "ASSET_OBJECT_TOO_LARGE", "资产加密对象超过协议上限"},
      {"chunk envelope of a manifest's excess", fn::kOpenAssetObject, 0, kManifest + 109, nullptr,
       nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text =
        c.function == fn::kSealAssetObject ? kSomeDigest : std::string(64, 'a');
    const auto error = refused(c.function, asset_request(c.domain, text, c.length));
    EXPECT_EQ(error.code, "INVALID_ARGUMENT") << c.name;
    EXPECT_FALSE(error.retryable) << c.name;
    if (c.field == nullptr) {
      EXPECT_EQ(error.details, R"({"reason":"SYNC_LOCKED"})") << c.name;
    } else {
      EXPECT_EQ(error.message, c.message) << c.name;
      EXPECT_EQ(error.details,
                std::string(R"({"field":")") + c.field + R"(","reason":")" + c.reason + "\"}")
          << c.name;
    }
  }

  // A closed workspace still answers the argument error, and a domain of 2 is a fault.
  ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), Bytes{0});
  EXPECT_EQ(refused(fn::kSealAssetObject, asset_request(1, kSomeDigest, kManifest + 1)).details,
            R"({"field":"plaintext","reason":"ASSET_OBJECT_TOO_LARGE"})");
  EXPECT_EQ(refused(fn::kSealAssetObject, asset_request(0, kSomeDigest, 1)).code,
            "WORKSPACE_CLOSED");
  EXPECT_EQ(faulted(fn::kOpenAssetObject, asset_request(2, std::string(64, 'a'), 200))
                .rfind("internal error: entered unreachable code: Invalid variant for "
                       "AssetCryptoDomainDto: 2\n",
                       0),
            0u);
}

TEST_F(SyncCalls, RecoveryCodesAreInspectedWithoutAWorkspace) {
  const auto created = create(handle_);
  ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), Bytes{0});
  const auto inspected = read_answer<std::string>(
      call(fn::kInspectSyncRecoveryCode, WireBytes().text(created.recoveryCode)),
      [](WireCursor& c) { return c.text(); });
  EXPECT_EQ(inspected.value, created.workspaceId);

  std::string damaged = created.recoveryCode;
  damaged.back() = damaged.back() == 'q' ? 'p' : 'q';
  const auto refused_code =
      read_answer<std::string>(call(fn::kInspectSyncRecoveryCode, WireBytes().text(damaged)),
                               [](WireCursor& c) { return c.text(); });
  ASSERT_TRUE(refused_code.error);
  EXPECT_EQ(refused_code.error->code, "INVALID_ARGUMENT");
  EXPECT_NE(refused_code.error->details.find("INVALID_RECOVERY_CODE"), std::string::npos);
  EXPECT_EQ(refused_code.error->details.find(damaged), std::string::npos)
      << "the code never comes back";
}

TEST_F(SyncCalls, LockingALockedWorkspaceAnswersTheBareSuccessByte) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(call_on(handle_, fn::kLockSyncWorkspace, WireBytes()), std::vector<uint8_t>{0});
  }
}

TEST_F(SyncCalls, LockIsRefusedArgumentsAndAnswersAClosedWorkspace) {
  EXPECT_NE(faulted(fn::kLockSyncWorkspace, WireBytes().u8(0)).find("argument buffer holds"),
            std::string::npos);
  ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  const auto error = refused(fn::kLockSyncWorkspace, WireBytes());
  EXPECT_EQ(error.code, "WORKSPACE_CLOSED");
  EXPECT_EQ(error.message, "霁岚英语工作区已关闭");
  EXPECT_FALSE(error.retryable);
}

}  // namespace
}  // namespace korvale::bridge::testing
