// The module wrappers that other subsystems call without the facade (sync, asset objects, managed
// assets, generated readings, periodical cache, translation, echo denoising, local backups), each
// round trip against the real libkorvale_bridge.so; their failures reach the caller as the
// backend's own error record, unmapped. Stores and workspaces lie in a temporary folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

#include "bridge/api/audio.hpp"
#include "bridge/api/generated_reading.hpp"
#include "bridge/api/library.hpp"
#include "bridge/api/local_backup.hpp"
#include "bridge/api/periodicals.hpp"
#include "bridge/api/sync.hpp"
#include "bridge/api/translation.hpp"
#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "test_folders.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

constexpr int64_t kNowMs = 1'750'000'000'000;

// The backend's error record of a call that must fail.
template <class T>
bridge::ApiError apiErrorOf(QCoro::Task<T> task) {
  try {
    testing::waitFor(std::move(task));
  } catch (const ApiErrorException& error) {
    return error.error();
  }
  throw std::runtime_error("the call did not fail with the backend's error record");
}

std::string path(const testing::TestFolder& folder, const char* name) {
  return folder.file(QString::fromLatin1(name)).toStdString();
}

std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

TEST(ModuleCallsBeforeInitialisation, FailAsTheLibraryNotBeingReady) {
  if (BackendLibrary::instance().isInitialized()) {
    GTEST_SKIP() << "another test of this process initialised the library";
  }
  EXPECT_THROW(testing::waitFor(api::audio::denoiseEchoPcm48K({0, 0})), BackendLibraryError);
  EXPECT_THROW(testing::waitFor(api::sync::inspectSyncRecoveryCode({"code"})), BackendLibraryError);
}

class ModuleCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    BackendLibrary& library = BackendLibrary::instance();
    if (!library.isInitialized()) testing::waitFor(library.init());
  }
  // A workspace on korvale.db in the temporary folder, for the calls that take one.
  WorkspaceHandle workspace() {
    if (!_backend) {
      _backend = testing::waitFor(
          NativeKorvaleBackend::open(BackendLibrary::instance().api(), folder.path()));
    }
    return _backend->workspace();
  }
  void TearDown() override {
    if (_backend) testing::waitFor(_backend->close());
  }

  testing::TestFolder folder;

 private:
  std::shared_ptr<NativeKorvaleBackend> _backend;
};

TEST_F(ModuleCalls, EchoDenoisingKeepsTheLengthAndRefusesAnOddByteString) {
  const std::vector<uint8_t> frame(960, 0x10);
  EXPECT_EQ(testing::waitFor(api::audio::denoiseEchoPcm48K(frame)).size(), 960u);
  const bridge::ApiError error = apiErrorOf(api::audio::denoiseEchoPcm48K({1, 2, 3}));
  EXPECT_EQ(error.code, "INVALID_AUDIO");
  EXPECT_EQ(error.message, "跟读录音必须是 48 kHz 单声道 16 位 PCM");
  EXPECT_FALSE(error.retryable);
}

TEST_F(ModuleCalls, TheTranslationCacheWritesReadsAndClearsAndRefusesAShortKey) {
  const std::string store = path(folder, "translation-v1.sqlite");
  const std::string key(64, 'k');
  testing::waitFor(api::translation::translationCacheWrite(store, key, "你好"));
  EXPECT_EQ(testing::waitFor(api::translation::translationCacheRead(store, key)),
            std::optional<std::string>("你好"));
  testing::waitFor(api::translation::translationCacheClear(store));
  EXPECT_EQ(testing::waitFor(api::translation::translationCacheRead(store, key)), std::nullopt);

  const bridge::ApiError shortKey =
      apiErrorOf(api::translation::translationCacheWrite(store, std::string(63, 'k'), "text"));
  EXPECT_EQ(shortKey.code, "TRANSLATION");
  EXPECT_EQ(shortKey.message, "翻译缓存内容无效");
  EXPECT_TRUE(shortKey.retryable);
  const bridge::ApiError noTokenizer = apiErrorOf(
      api::translation::translationTokenize(path(folder, "tokenizer.json"), "Good morning"));
  EXPECT_EQ(noTokenizer.code, "TRANSLATION");
  EXPECT_EQ(
      apiErrorOf(api::translation::translationDecode(path(folder, "tokenizer.json"), {1})).code,
      "TRANSLATION");
}

TEST_F(ModuleCalls, GeneratedReadingsAreSavedOnceListedLoadedAndUpdated) {
  const std::string store = path(folder, "library.sqlite");
  auto reading = [](const char* id, int64_t createdMs) {
    bridge::GeneratedReadingRecordDto record;
    record.summary.id = id;
    record.summary.wordbookId = "book";
    record.summary.title = std::string("Title ") + id;
    record.summary.topic = "travel";
    record.summary.summary = "A short trip";
    record.summary.createdMs = createdMs;
    record.summary.targetWordsJson = "[\"trip\"]";
    record.summary.wordCount = 120;
    record.contentJson = "{\"paragraphs\":[]}";
    return record;
  };
  testing::waitFor(api::generated_reading::saveGeneratedReading(store, reading("r1", kNowMs)));
  testing::waitFor(api::generated_reading::saveGeneratedReading(store, reading("r2", kNowMs + 1)));
  bridge::GeneratedReadingRecordDto changed = reading("r1", kNowMs);
  changed.summary.title = "Changed";
  testing::waitFor(api::generated_reading::saveGeneratedReading(store, changed));

  const auto listed = testing::waitFor(api::generated_reading::listGeneratedReadings(
      store, "book", false, std::nullopt, std::nullopt));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "r2") << "newest first";
  const auto after = testing::waitFor(api::generated_reading::listGeneratedReadings(
      store, "book", false, listed[0].createdMs, listed[0].id));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].title, "Title r1") << "a second save of an id keeps the first";

  testing::waitFor(api::generated_reading::saveGeneratedReadingProgress(store, "book", "r1", 150));
  testing::waitFor(api::generated_reading::archiveGeneratedReading(store, "book", "r2", true));
  const auto loaded =
      testing::waitFor(api::generated_reading::loadGeneratedReading(store, "book", "r1"));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->summary.progress, 100u);
  EXPECT_EQ(loaded->contentJson, "{\"paragraphs\":[]}");
  EXPECT_EQ(testing::waitFor(api::generated_reading::listGeneratedReadings(
                                 store, "book", true, std::nullopt, std::nullopt))
                .size(),
            1u);
  EXPECT_FALSE(testing::waitFor(api::generated_reading::loadGeneratedReading(store, "book", "none"))
                   .has_value());

  const bridge::ApiError invalid =
      apiErrorOf(api::generated_reading::saveGeneratedReading(store, reading("", kNowMs)));
  EXPECT_EQ(invalid.code, "GENERATED_READING_STORAGE");
  EXPECT_EQ(invalid.message, "文章暂未保存，请重试");
}

TEST_F(ModuleCalls, ThePeriodicalCacheGroupsAndPagesReadableArticles) {
  const std::string store = path(folder, "articles.sqlite");
  const std::vector<bridge::PeriodicalCacheRecordDto> records = {
      {"https://example.org/a", "Weekly", kNowMs, "{\"readable\":true}"},
      {"https://example.org/b", "Weekly", kNowMs + 1, "{\"readable\":true}"},
  };
  testing::waitFor(api::periodicals::cachePeriodicalArticles(store, "feed-1", records));
  const auto groups =
      testing::waitFor(api::periodicals::listCachedPeriodicalGroups(store, {"feed-1"}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].publisher, "Weekly");
  EXPECT_EQ(groups[0].articleCount, 2u);
  const auto articles = testing::waitFor(api::periodicals::listCachedPeriodicalArticles(
      store, {"feed-1"}, "Weekly", std::nullopt, std::nullopt, 40));
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].url, "https://example.org/b") << "newest first";
  EXPECT_TRUE(testing::waitFor(api::periodicals::listCachedPeriodicalArticles(
                                   store, {}, "Weekly", std::nullopt, std::nullopt, 40))
                  .empty());

  const bridge::ApiError noSource =
      apiErrorOf(api::periodicals::cachePeriodicalArticles(store, "", records));
  EXPECT_EQ(noSource.code, "ARTICLE_CACHE");
  EXPECT_TRUE(noSource.retryable);
}

TEST_F(ModuleCalls, ASyncWorkspaceIsCreatedInspectedSealsAssetObjectsAndRefusesOnceLocked) {
  const WorkspaceHandle handle = workspace();
  const bridge::CreatedSyncWorkspaceDto created =
      testing::waitFor(api::sync::createSyncWorkspace(kNowMs, handle));
  EXPECT_FALSE(created.workspaceId.empty());
  EXPECT_FALSE(created.marker.objectBytes.empty());
  EXPECT_EQ(
      testing::waitFor(api::sync::inspectSyncRecoveryCode({created.recoveryCode})).workspaceId,
      created.workspaceId);

  const bridge::SyncStatusDto status = testing::waitFor(api::sync::getSyncStatus({}, handle));
  EXPECT_EQ(status.workspaceId, created.workspaceId);
  EXPECT_EQ(status.deviceId, created.deviceId);
  EXPECT_TRUE(testing::waitFor(api::sync::listSyncConflicts(handle)).empty());
  EXPECT_TRUE(testing::waitFor(api::sync::listKnownRemoteSyncSegments(handle)).empty())
      << "no other device has sent anything";

  const std::vector<uint8_t> chunk = {'c', 'h', 'u', 'n', 'k'};
  const bridge::SealedAssetObjectDto sealed = testing::waitFor(api::sync::sealAssetObject(
      {bridge::AssetCryptoDomainDto::contentChunk, sha256Hex(chunk), chunk}, handle));
  EXPECT_EQ(testing::waitFor(api::sync::deriveAssetOpaqueObjectId(
                {bridge::AssetCryptoDomainDto::contentChunk, sha256Hex(chunk)}, handle)),
            sealed.opaqueObjectId);
  EXPECT_EQ(
      testing::waitFor(api::sync::openAssetObject({bridge::AssetCryptoDomainDto::contentChunk,
                                                   sealed.opaqueObjectId, sealed.envelopeBytes},
                                                  handle))
          .plaintext,
      chunk);
  EXPECT_FALSE(apiErrorOf(api::sync::openAssetObject({bridge::AssetCryptoDomainDto::manifest,
                                                      sealed.opaqueObjectId, sealed.envelopeBytes},
                                                     handle))
                   .code.empty())
      << "an envelope opened in the other domain";

  testing::waitFor(api::sync::lockSyncWorkspace(handle));
  const bridge::ApiError locked = apiErrorOf(api::sync::sealAssetObject(
      {bridge::AssetCryptoDomainDto::contentChunk, sha256Hex(chunk), chunk}, handle));
  EXPECT_EQ(locked.message, "同步工作区尚未解锁");
  EXPECT_NE(locked.details.find("\"SYNC_LOCKED\""), std::string::npos) << locked.details;
  EXPECT_EQ(apiErrorOf(api::sync::getSyncStatus({}, handle)).message, "同步工作区尚未解锁");
  EXPECT_FALSE(
      apiErrorOf(api::sync::inspectSyncRecoveryCode({"not a recovery code"})).code.empty());

  const bridge::UnlockedSyncWorkspaceDto unlocked = testing::waitFor(
      api::sync::unlockSyncWorkspace({created.recoveryCode, created.marker.objectBytes}, handle));
  EXPECT_EQ(unlocked.workspaceId, created.workspaceId);
  EXPECT_EQ(unlocked.deviceId, created.deviceId);
}

TEST_F(ModuleCalls, ManagedRecordingCallsAnswerAnEmptyLibraryAndRefuseAnOversizedRestore) {
  const WorkspaceHandle handle = workspace();
  EXPECT_TRUE(testing::waitFor(api::library::listPendingRecordingUploads(handle, 1)).empty());
  // The workspace's own staging folder lies beside its managed store, next to korvale.db.
  const std::string staging = path(folder, "asset-restore-staging");
  QDir().mkpath(QString::fromStdString(staging));
  testing::waitFor(api::library::ensureManagedAssetRestoreCapacity(handle, staging, 1024));
  const bridge::ApiError tooLarge = apiErrorOf(
      api::library::ensureManagedAssetRestoreCapacity(handle, staging, (uint64_t{256} << 30) + 1));
  EXPECT_EQ(tooLarge.code, "INVALID_ARGUMENT");
  EXPECT_EQ(tooLarge.message, "托管资产超过 256 GiB 安全上限");
  const std::string elsewhere = path(folder, "elsewhere");
  QDir().mkpath(QString::fromStdString(elsewhere));
  EXPECT_EQ(
      apiErrorOf(api::library::ensureManagedAssetRestoreCapacity(handle, elsewhere, 1024)).message,
      "资产恢复暂存目录与工作区不匹配");
  EXPECT_EQ(testing::waitFor(api::library::getRecordingAssetRestore(
                handle, "01890a5d-ac96-774b-bcce-b302099a8057")),
            std::nullopt);
}

// The bytes the client writes after the handle for a call's arguments, in the library's heap.
template <class Call>
std::vector<uint8_t> encodedAfterHandle(BridgeApiImpl& client, const WorkspaceHandle& handle,
                                        const typename Call::Arguments& arguments) {
  const ArgumentBuffer buffer = client.encodeArguments<Call>(&handle, arguments);
  std::vector<uint8_t> bytes(buffer.data + sizeof(uint64_t), buffer.data + buffer.size);
  client.exports().bufferFree(buffer.data, buffer.capacity);
  client.exports().handleRelease(static_cast<uintptr_t>(handle->id()));
  return bytes;
}

TEST_F(ModuleCalls, AbsentValuesAndAnEmptySubtitleListAreWrittenAsTheInterfaceSpellsThem) {
  BridgeApiImpl& client = BackendLibrary::instance().api();
  const WorkspaceHandle handle = workspace();
  // No source id: one zero byte, then the uint32 maximum.
  EXPECT_EQ(encodedAfterHandle<bridge::calls::IndexVideoExampleChunk>(client, handle,
                                                                      {std::nullopt, uint32_t{16}}),
            (std::vector<uint8_t>{0, 16, 0, 0, 0}));
  // An empty list of generated subtitles is present (flag 1, count 0), never absent.
  EXPECT_EQ(encodedAfterHandle<bridge::calls::ImportLearningResourceDirectory>(
                client, handle,
                {bridge::ImportLearningResourceDirectoryRequestDto{std::vector<std::string>{}, "r",
                                                                   "/p", 1}}),
            (std::vector<uint8_t>{1, 0, 0,   0,   0, 1, 0, 0, 0, 'r', 2, 0,
                                  0, 0, '/', 'p', 1, 0, 0, 0, 0, 0,   0, 0}));
  EXPECT_EQ(encodedAfterHandle<bridge::calls::ListPronunciationAttempts>(
                client, handle, {std::string("s"), std::nullopt}),
            (std::vector<uint8_t>{1, 0, 0, 0, 's', 0}));
}

TEST_F(ModuleCalls, ALocalBackupThatDoesNotExistIsRefusedWithTheBackendsRecord) {
  const bridge::ApiError missing =
      apiErrorOf(api::local_backup::inspectLocalBackup(path(folder, "none.kbackup"), "key"));
  EXPECT_FALSE(missing.code.empty());
  EXPECT_FALSE(missing.message.empty());
}

}  // namespace
}  // namespace korvale::app
