// The backend client against the real libkorvale_bridge.so (loading, init_app, open and close of a
// workspace in a temporary folder, calls after close) and against the scripted stand-in for what
// the real library never sends (another content hash, unusual reply actions, malformed records,
// replies posted at once from foreign threads).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "scripted_backend.hpp"
#include "test_folders.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

using bridge::calls::GetReviewPreferences;

using testing::encoded;
using testing::failureOf;
using testing::ScriptedBridge;

std::vector<uint8_t> reply(uint8_t action, std::vector<uint8_t> payload = {}) {
  return testing::replyBytes(action, std::move(payload));
}

constexpr int32_t kInitApp = 35;
constexpr int32_t kOpenWorkspace = 71;
constexpr int32_t kCloseWorkspace = 6;
constexpr int32_t kSetWordbookScope = 97;
constexpr int32_t kGetReviewPreferences = 22;

// A call of the test's own: the id of resolve_dictionary_query, a text there and back, so that
// the scripted library can echo each caller's own argument.
struct EchoCall {
  static constexpr std::string_view name = "resolve_dictionary_query";
  static constexpr bool takes_handle = true;
  using Reply = std::string;
  using Arguments = std::tuple<std::string>;
};
constexpr int32_t kEcho = bridge::function_id<EchoCall>();

QCoro::Task<> echoCaller(BridgeApiImpl& api, WorkspaceHandle handle, int i, std::string* result,
                         int* completions) {
  *result = co_await api.call<EchoCall>(handle, "caller-" + std::to_string(i));
  ++*completions;
}

class ScriptedLibraryTest : public ::testing::Test {
 protected:
  ScriptedBridge script;
  BackendLibrary library{ScriptedBridge::location()};

  BridgeApiImpl& initialized() {
    testing::waitFor(library.init());
    return library.api();
  }
  WorkspaceHandle openHandle(uint64_t id) {
    script.setReply(kOpenWorkspace, reply(0, encoded(id, int32_t{144})));
    return testing::waitFor(initialized().workspaceOpenWorkspace(
        NativeKorvaleBackend::referenceOnlyWorkspaceConfig(QStringLiteral("/tmp/k.db"))));
  }
};

TEST_F(ScriptedLibraryTest, AnotherContentHashIsRefusedBeforeInitAppNamingBothValues) {
  script.setContentHash(0x12345678);
  const auto error = failureOf<BackendLibraryError>(library.init());
  EXPECT_NE(std::string(error.what()).find("0x12345678"), std::string::npos) << error.what();
  EXPECT_NE(std::string(error.what()).find("0x0BF3EBCC"), std::string::npos) << error.what();
  EXPECT_EQ(script.calls(kInitApp), 0);
  EXPECT_FALSE(library.isInitialized());
  EXPECT_THROW(library.api(), BackendLibraryError);
}

TEST_F(ScriptedLibraryTest, InitRunsInitAppOnceAndASecondInitFails) {
  testing::waitFor(library.init());
  EXPECT_EQ(script.calls(kInitApp), 1);
  EXPECT_THROW(testing::waitFor(library.init()), BackendLibraryError);
  EXPECT_EQ(script.calls(kInitApp), 1);
}

TEST(BackendLibraryLoading, AMissingFileIsOpenedByNameAndALaterInitLoadsAgain) {
  BackendLibrary library(
      {QStringLiteral("/nonexistent-korvale"), QStringLiteral("libkorvale_no_such_bridge.so")});
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto error = failureOf<BackendLibraryError>(library.init());
    const std::string text = error.what();
    EXPECT_NE(text.find("opened by its name libkorvale_no_such_bridge.so"), std::string::npos)
        << text;
    EXPECT_NE(text.find("/nonexistent-korvale/libkorvale_no_such_bridge.so was tried first"),
              std::string::npos)
        << text;
  }
}

TEST(BackendLibraryLoading, TheEnvironmentNamesTheFolderElseTheProgramsOwnBuildFolder) {
  const QByteArray saved = qgetenv("KORVALE_BRIDGE_DIR");
  qputenv("KORVALE_BRIDGE_DIR", "/opt/korvale-bridge");
  EXPECT_EQ(BackendLibraryLocation::forThisProgram().folder, QStringLiteral("/opt/korvale-bridge"));
  qunsetenv("KORVALE_BRIDGE_DIR");
  const QString folder = BackendLibraryLocation::forThisProgram().folder;
  EXPECT_TRUE(folder.startsWith(QCoreApplication::applicationDirPath().section(u'/', 0, -2)))
      << folder.toStdString();
  EXPECT_TRUE(folder.endsWith(QStringLiteral("backend/korvale-bridge"))) << folder.toStdString();
  qputenv("KORVALE_BRIDGE_DIR", saved);
}

// Replies the real library never sends, each to get_review_preferences.
TEST_F(ScriptedLibraryTest, UnusualRepliesFailTheCallAndNothingElse) {
  bridge::ReviewPreferencesDto preferences;
  preferences.dailyNewLimit = 20;
  preferences.queueOrder = bridge::ReviewQueueOrderDto::dueFirst;
  std::vector<uint8_t> unknownOrder = encoded(preferences);
  unknownOrder[20] = 9;  // queueOrder follows two uint32, a double and a uint32
  std::vector<uint8_t> leftOver = encoded(preferences);
  leftOver.push_back(0);
  const std::string malformed = "\xE5\x90";  // a three-byte sequence cut short

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"stream end", reply(2), "ends a stream"},
      {"fault", reply(3, encoded(std::string("index out of bounds"))), "index out of bounds"},
      {"unknown action", reply(7), "unknown action 7"},
      {"empty", {}, "empty"},
      {"unknown enumeration index", reply(0, unknownOrder), "Invalid variant for"},
      {"bytes left over", reply(0, leftOver), "1 bytes left over"},
      {"cut short", reply(0, std::vector<uint8_t>(6, 0)), "too short"},
      {"malformed UTF-8 in an error",
       reply(1, encoded(std::string("E"), malformed, std::string("{}"), false)), "UTF-8"},
  };
  const WorkspaceHandle handle = openHandle(7);
  BridgeApiImpl& api = library.api();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.setReply(kGetReviewPreferences, c.bytes);
    try {
      testing::waitFor(api.call<GetReviewPreferences>(handle));
      ADD_FAILURE() << "the call succeeded";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  // The library and the client carry on: a sound reply still decodes.
  script.setReply(kGetReviewPreferences, reply(0, encoded(preferences)));
  EXPECT_EQ(testing::waitFor(api.call<GetReviewPreferences>(handle)), preferences);
}

TEST_F(ScriptedLibraryTest, AFaultReplyIsAPanicErrorWithTheBackendsText) {
  const WorkspaceHandle handle = openHandle(7);
  script.setReply(kGetReviewPreferences, reply(3, encoded(std::string("boom"))));
  const auto error = failureOf<BackendPanicError>(library.api().call<GetReviewPreferences>(handle));
  EXPECT_EQ(error.text(), "boom");
}

TEST_F(ScriptedLibraryTest, ManyRepliesPostedAtOnceFromForeignThreadsEachReachTheirOwnCaller) {
  const WorkspaceHandle handle = openHandle(42);
  BridgeApiImpl& api = library.api();
  script.setEcho(kEcho, 8);  // the handle's id, then the text
  script.holdReplies(true);
  constexpr int kCalls = 64;
  std::vector<std::string> results(kCalls);
  std::vector<int> completions(kCalls, 0);
  std::vector<QCoro::Task<>> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.push_back(echoCaller(api, handle, i, &results[i], &completions[i]));
  }
  // One reference per call that passed the handle, none given back by the client.
  EXPECT_EQ(script.retains(42), kCalls);
  EXPECT_EQ(script.releases(42), 0);
  script.postHeld(8);
  ASSERT_TRUE(testing::runEventsUntil(
      [&] { return std::all_of(completions.begin(), completions.end(), [](int n) { return n; }); },
      10'000));
  testing::drainEvents();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(results[i], "caller-" + std::to_string(i));
    EXPECT_EQ(completions[i], 1);
  }
  EXPECT_EQ(ReplyPorts::openPorts(), 0u);
  EXPECT_EQ(script.releases(42), 0);
}

TEST_F(ScriptedLibraryTest, TheHandlesOwnReferenceIsGivenBackWhenTheLastHolderLetsGo) {
  WorkspaceHandle handle = openHandle(9);
  WorkspaceHandle copy = handle;
  handle.reset();
  EXPECT_EQ(script.releases(9), 0);
  copy.reset();
  EXPECT_EQ(script.releases(9), 1);
}

TEST_F(ScriptedLibraryTest, AFailingWordbookScopeClosesTheWorkspaceAndReportsTheScopeFailure) {
  BridgeApiImpl& api = initialized();
  script.setReply(kOpenWorkspace, reply(0, encoded(uint64_t{5}, int32_t{144})));
  script.setReply(kSetWordbookScope,
                  reply(1, encoded(std::string("NOT_FOUND"), std::string("单词本不存在"),
                                   std::string(R"({"reason":"wordbook_missing"})"), false)));
  const auto error = failureOf<KorvaleBackendException>(
      NativeKorvaleBackend::open(api, QStringLiteral("/data/"), QStringLiteral("wb-1")));
  EXPECT_EQ(error.code(), QStringLiteral("NOT_FOUND"));
  EXPECT_EQ(error.message(), QStringLiteral("单词本不存在"));
  EXPECT_EQ(error.reason(), QStringLiteral("wordbook_missing"));
  EXPECT_EQ(script.calls(kCloseWorkspace), 1);
}

TEST_F(ScriptedLibraryTest, AnErrorReplyBecomesTheFacadesExceptionWithItsReason) {
  BridgeApiImpl& api = initialized();
  script.setReply(kOpenWorkspace, reply(0, encoded(uint64_t{5}, int32_t{144})));
  auto backend = testing::waitFor(NativeKorvaleBackend::open(api, QStringLiteral("/data")));
  script.setReply(kGetReviewPreferences,
                  reply(1, encoded(std::string("WORKSPACE_BUSY"), std::string("工作区繁忙"),
                                   std::string(R"({"reason":"queue_full"})"), true)));
  const auto error =
      failureOf<KorvaleBackendException>(backend->_callWithWorkspace<GetReviewPreferences>());
  EXPECT_EQ(error.toString(), QStringLiteral("WORKSPACE_BUSY: 工作区繁忙"));
  EXPECT_TRUE(error.retryable());
  EXPECT_EQ(error.reason(), QStringLiteral("queue_full"));

  // After close nothing reaches the library.
  testing::waitFor(backend->close());
  const int before = script.calls(kGetReviewPreferences);
  const auto closed =
      failureOf<KorvaleBackendException>(backend->_callWithWorkspace<GetReviewPreferences>());
  EXPECT_EQ(closed.code(), QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_EQ(closed.message(), QStringLiteral("霁岚英语工作区已关闭"));
  EXPECT_FALSE(closed.retryable());
  EXPECT_EQ(script.calls(kGetReviewPreferences), before);
}

TEST_F(ScriptedLibraryTest, CloseFailsForEveryCallerAlikeWhenTheBackendRefuses) {
  BridgeApiImpl& api = initialized();
  script.setReply(kOpenWorkspace, reply(0, encoded(uint64_t{5}, int32_t{144})));
  auto backend = testing::waitFor(NativeKorvaleBackend::open(api, QStringLiteral("/data")));
  script.setReply(kCloseWorkspace,
                  reply(1, encoded(std::string("DATABASE_OPERATION_FAILED"),
                                   std::string("关闭失败"), std::string("{}"), false)));
  auto first = backend->close();
  auto second = backend->close();
  EXPECT_EQ(failureOf<KorvaleBackendException>(std::move(first)).code(),
            QStringLiteral("DATABASE_OPERATION_FAILED"));
  EXPECT_EQ(failureOf<KorvaleBackendException>(std::move(second)).code(),
            QStringLiteral("DATABASE_OPERATION_FAILED"));
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->close()).code(),
            QStringLiteral("DATABASE_OPERATION_FAILED"));
  EXPECT_EQ(script.calls(kCloseWorkspace), 1);
}

TEST(ApiErrorReason, OnlyATextUnderReasonInAJsonObjectCounts) {
  const struct {
    const char* details;
    std::optional<QString> reason;
  } cases[] = {
      {R"({"reason":"disk_full","path":"x"})", QStringLiteral("disk_full")},
      {R"({"reason":3})", std::nullopt},
      {R"({"reason":null})", std::nullopt},
      {R"(["reason","x"])", std::nullopt},
      {R"({"cause":"x"})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativeKorvaleBackend::_apiErrorReason(c.details), c.reason) << c.details;
  }
}

TEST(ShortIdentifier, KeepsEightCharactersOfALongerIdentifier) {
  EXPECT_EQ(NativeKorvaleBackend::_shortIdentifier(QString(64, u'a') + u'b'), QString(8, u'a'));
  EXPECT_EQ(NativeKorvaleBackend::_shortIdentifier(QStringLiteral("abcde")),
            QStringLiteral("abcde"));
  EXPECT_EQ(NativeKorvaleBackend::_shortIdentifier(QStringLiteral("12345678")),
            QStringLiteral("12345678"));
}

// The learning database's schema version: SQLite keeps user_version at offset 60 of the file.
int32_t userVersionOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray header = file.read(64);
  if (header.size() < 64) return -1;
  return qFromBigEndian<int32_t>(header.constData() + 60);
}

TEST(RealLibrary, OpensAndClosesAWorkspaceInATemporaryFolder) {
  BackendLibrary& library = BackendLibrary::instance();
  if (!library.isInitialized()) testing::waitFor(library.init());
  testing::TestFolder folder;
  auto backend = testing::waitFor(NativeKorvaleBackend::open(library.api(), folder.path()));
  EXPECT_EQ(backend->reviewSessionDirectoryPath(), folder.path() + "/review-sessions");
  const bridge::ReviewPreferencesDto preferences =
      testing::waitFor(backend->_callWithWorkspace<GetReviewPreferences>());
  EXPECT_GT(preferences.desiredRetention, 0.0);

  testing::waitFor(backend->close());
  EXPECT_NO_THROW(testing::waitFor(backend->close()));  // the same outcome again
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->_callWithWorkspace<GetReviewPreferences>())
                .code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_EQ(userVersionOf(folder.file(QStringLiteral("korvale.db"))), 28);
}

TEST(RealLibrary, AnInvalidDatabasePathFailsWithTheBackendsCode) {
  BackendLibrary& library = BackendLibrary::instance();
  if (!library.isInitialized()) testing::waitFor(library.init());
  testing::TestFolder folder;
  QFile blocker(folder.file(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder path that runs through a plain file.
  const auto error = failureOf<KorvaleBackendException>(
      NativeKorvaleBackend::open(library.api(), folder.file(QStringLiteral("file"))));
  EXPECT_FALSE(error.code().isEmpty());
  EXPECT_FALSE(error.message().isEmpty());
}

}  // namespace
}  // namespace korvale::app
