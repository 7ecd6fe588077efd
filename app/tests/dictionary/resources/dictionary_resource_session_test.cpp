#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "dictionary_audio_playback_coordinator.hpp"
#include "fake_media_player.hpp"
#include "mdd_resource_lookup.hpp"
#include "payload_fixtures.hpp"
#include "wait_for_future.hpp"

namespace korvale::app::testing {
namespace {

using payload_fixtures::Bytes;
using Answer = std::optional<DictionaryResourceDto>;

std::string asString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

template <typename E, typename T>
E expectFailure(QFuture<T> future) {
  try {
    waitFor(future);
  } catch (const E& error) {
    return error;
  }
  ADD_FAILURE() << "expected an exception";
  throw std::runtime_error("no exception");
}

class SessionFixture : public ::testing::Test {
 protected:
  static std::vector<mdict::testing::MdictEntry> resources() {
    std::vector<mdict::testing::MdictEntry> entries = {
        {"\\img\\apple.png", asString(payload_fixtures::png(40, 30))},
        {"\\img\\big.png", asString(payload_fixtures::png(4000, 3000))},
        {"\\uk\\apple.mp3", asString(payload_fixtures::mp3Frames(3))},
        {"\\empty.css", ""},
        {"\\huge.css", std::string(8'388'609, 'a')},
        {"\\large.css", std::string(100'000, 'b')},
        {"\\bad.png", "not a picture"},
    };
    for (int i = 0; i < 20; ++i) {
      entries.push_back(
          {"\\pics\\p" + std::to_string(i) + ".png", asString(payload_fixtures::png(10, 10))});
    }
    for (int i = 0; i < 130; ++i) entries.push_back({"\\k" + std::to_string(i) + ".css", "p{}"});
    return entries;
  }

  // One MDD for the whole suite (its 8 MiB resource is slow to compress); counters reset per test.
  static std::shared_ptr<MddResourceLookup> sharedBackend() {
    static auto backend = std::make_shared<MddResourceLookup>(resources());
    return backend;
  }

  void SetUp() override {
    backend = sharedBackend();
    backend->calls = 0;
    backend->failNext = false;
    backend->held = false;
    backend->answerDictionaryId.clear();
    backend->answerKey.clear();
    session = DictionaryResourceSession::create(backend, QStringLiteral("dict-1"));
  }
  void TearDown() override { waitFor(session->dispose()); }

  std::shared_ptr<MddResourceLookup> backend;
  std::shared_ptr<DictionaryResourceSession> session;
};

TEST_F(SessionFixture, OneBackendCallPerKeyAndTheSameFuture) {
  backend->held = true;
  auto first = session->lookup(QStringLiteral("img/apple.png"));
  auto second = session->lookup(QStringLiteral("img/apple.png"));
  backend->release();
  const Answer a = waitFor(first);
  const Answer b = waitFor(second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // the same byte buffer
  EXPECT_EQ(backend->calls, 1);
  EXPECT_EQ(a->mediaType, "image/png");
  EXPECT_EQ(_validatedDictionaryImageDimensions(*a), (DictionaryImageDimensions{40, 30}));
  waitFor(session->lookup(QStringLiteral("img/apple.png")));
  EXPECT_EQ(backend->calls, 1);
}

TEST_F(SessionFixture, MissingResourceIsNoneAndStaysCached) {
  EXPECT_FALSE(waitFor(session->lookup(QStringLiteral("nothing.png"))));
  EXPECT_FALSE(waitFor(session->lookup(QStringLiteral("nothing.png"))));
  EXPECT_EQ(backend->calls, 1);
}

TEST_F(SessionFixture, The129thKeyIsRefusedButCachedKeysStillAnswer) {
  for (int i = 0; i < 128; ++i) {
    ASSERT_TRUE(waitFor(session->lookup(QStringLiteral("k%1.css").arg(i)))) << i;
  }
  const auto error =
      expectFailure<DictionaryResourceLimitException>(session->lookup(QStringLiteral("k128.css")));
  EXPECT_EQ(error.limit(), DictionaryResourceLimit::requestCount);
  EXPECT_EQ(backend->calls, 128);
  EXPECT_TRUE(waitFor(session->lookup(QStringLiteral("k5.css"))));
}

TEST_F(SessionFixture, AFailedLookupIsTriedAgain) {
  backend->failNext = true;
  const auto error =
      expectFailure<KorvaleBackendException>(session->lookup(QStringLiteral("img/apple.png")));
  EXPECT_EQ(error.code(), "DICTIONARY_FILE_NOT_FOUND");
  EXPECT_TRUE(waitFor(session->lookup(QStringLiteral("img/apple.png"))));
  EXPECT_EQ(backend->calls, 2);
}

struct RefusalCase {
  const char* name;
  const char* key;
  QString answerDictionary;
  QString answerKey;
  std::optional<DictionaryResourceLimit> limit;  // none: invalid response or unsupported
  bool unsupported;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionRefusals : public SessionFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SessionRefusals, RefuseBadAnswers) {
  const auto& c = GetParam();
  backend->answerDictionaryId = c.answerDictionary;
  backend->answerKey = c.answerKey;
  auto request = session->lookup(QString::fromUtf8(c.key));
  if (c.limit) {
    EXPECT_EQ(expectFailure<DictionaryResourceLimitException>(request).limit(), *c.limit) << c.name;
  } else if (c.unsupported) {
    expectFailure<DictionaryResourceUnsupportedException>(request);
  } else {
    const auto error = expectFailure<KorvaleBackendException>(request);
    EXPECT_EQ(error.code(), "INVALID_DICTIONARY_RESOURCE_RESPONSE") << c.name;
    EXPECT_EQ(error.message(), "词典资源响应无效");
    EXPECT_FALSE(error.retryable());
  }
  EXPECT_EQ(session->cachedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, SessionRefusals,
    ::testing::Values(
        RefusalCase{"another dictionary", "img/apple.png", "dict-2", "", std::nullopt, false},
        RefusalCase{"another key", "img/apple.png", "", "img/pear.png", std::nullopt, false},
        RefusalCase{"empty", "empty.css", "", "", DictionaryResourceLimit::resourceBytes, false},
        RefusalCase{"8 MiB and one byte", "huge.css", "", "",
                    DictionaryResourceLimit::resourceBytes, false},
        RefusalCase{"not a picture", "bad.png", "", "", std::nullopt, true}));

TEST_F(SessionFixture, AKeyOfTheSameIdentityIsAccepted) {
  backend->answerKey = QStringLiteral("\\IMG\\Apple.PNG");
  EXPECT_TRUE(waitFor(session->lookup(QStringLiteral("img/apple.png"))));
}

TEST_F(SessionFixture, The17thImageIsRefused) {
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(waitFor(session->lookup(QStringLiteral("pics/p%1.png").arg(i))));
  }
  EXPECT_EQ(session->cachedImages(), 16);
  const auto error = expectFailure<DictionaryResourceLimitException>(
      session->lookup(QStringLiteral("pics/p16.png")));
  EXPECT_EQ(error.limit(), DictionaryResourceLimit::decodedImagePixels);
}

TEST_F(SessionFixture, ImagePixelsAreCountedClampedTo1600By1200) {
  // 4000 × 3000 counts 1600 × 1200 = 1,920,000; four fit, the fifth would pass 8,388,608.
  auto big = session->lookup(QStringLiteral("img/big.png"));
  ASSERT_TRUE(waitFor(big));
  EXPECT_EQ(session->cachedImagePixels(), 1'920'000);
}

TEST_F(SessionFixture, LargePayloadsAreCheckedOffTheUiThread) {
  const int64_t before = DictionaryResourceSession::backgroundValidations();
  ASSERT_TRUE(waitFor(session->lookup(QStringLiteral("img/apple.png"))));
  EXPECT_EQ(DictionaryResourceSession::backgroundValidations(), before);
  ASSERT_TRUE(waitFor(session->lookup(QStringLiteral("large.css"))));
  EXPECT_EQ(DictionaryResourceSession::backgroundValidations(), before + 1);
}

TEST_F(SessionFixture, DisposeIsIdempotentAndFailsLaterCalls) {
  ASSERT_TRUE(waitFor(session->lookup(QStringLiteral("img/apple.png"))));
  auto first = session->dispose();
  auto second = session->dispose();
  waitFor(first);
  EXPECT_TRUE(second.isFinished());
  const auto error = expectFailure<DictionaryStateError>(session->lookup(QStringLiteral("a.png")));
  EXPECT_STREQ(error.what(), "Dictionary resource session disposed");
  expectFailure<DictionaryStateError>(session->playAudio(QStringLiteral("uk/apple.mp3")));
}

TEST(SessionBudget, IsSharedAndReleasedOnDispose) {
  auto backend = std::make_shared<MddResourceLookup>(std::vector<mdict::testing::MdictEntry>{
      {"\\a.png", asString(payload_fixtures::png(10, 10))}, {"\\b.css", std::string(1000, 'x')}});
  auto budget = DictionaryResourceBudget::create();
  auto first = DictionaryResourceSession::create(backend, QStringLiteral("dict-1"), budget);
  auto second = DictionaryResourceSession::create(backend, QStringLiteral("dict-1"), budget);
  ASSERT_TRUE(waitFor(first->lookup(QStringLiteral("a.png"))));
  ASSERT_TRUE(waitFor(second->lookup(QStringLiteral("b.css"))));
  const int64_t pngBytes = static_cast<int64_t>(payload_fixtures::png(10, 10).size());
  EXPECT_EQ(budget->reservedBytes(), pngBytes + 1000);
  EXPECT_EQ(budget->reservedImages(), 1);
  EXPECT_EQ(budget->reservedImagePixels(), 100);
  waitFor(first->dispose());
  EXPECT_EQ(budget->reservedBytes(), 1000);
  EXPECT_EQ(budget->reservedImages(), 0);
  waitFor(second->dispose());
  EXPECT_EQ(budget->reservedBytes(), 0);
}

TEST(SessionBudget, RefusesThe129thPendingLookup) {
  auto budget = DictionaryResourceBudget::create();
  auto blocker = std::make_shared<QPromise<Answer>>();
  blocker->start();
  std::vector<QFuture<Answer>> pending;
  for (int i = 0; i < 128; ++i) {
    pending.push_back(budget->schedule([blocker] { return blocker->future(); }));
  }
  EXPECT_EQ(budget->pendingLookups(), 128);
  const auto error = expectFailure<DictionaryResourceLimitException>(
      budget->schedule([] { return readyFuture<Answer>(std::nullopt); }));
  EXPECT_EQ(error.limit(), DictionaryResourceLimit::requestCount);
  blocker->addResult(Answer());
  blocker->finish();
  waitFor(pending.back());
  EXPECT_EQ(budget->pendingLookups(), 0);
  EXPECT_FALSE(budget->tryReserve(0));
  EXPECT_TRUE(budget->tryReserve(DictionaryResourceBudget::maximumBytes));
  EXPECT_FALSE(budget->tryReserve(1));
}

// --- Sounds -------------------------------------------------------------------------------------

TEST_F(SessionFixture, PlaysAValidSoundOnceWhileItLoads) {
  FakePlayers players;
  backend->held = true;
  auto first = session->playAudio(QStringLiteral("uk/apple.mp3"));
  auto second = session->playAudio(QStringLiteral("uk/apple.mp3"));
  backend->release();
  waitFor(first);
  waitFor(second);
  ASSERT_EQ(players.log->plays.size(), 1u);
  EXPECT_EQ(players.log->playedBytes[0].size(), static_cast<qsizetype>(3 * 417));
  EXPECT_EQ(backend->calls, 1);
  // Sounds are never kept.
  EXPECT_EQ(session->cachedBytes(), 0);
}

TEST_F(SessionFixture, MissingAndUnplayableSoundsFail) {
  FakePlayers players;
  expectFailure<DictionaryResourceUnavailableException>(
      session->playAudio(QStringLiteral("x.mp3")));
  expectFailure<DictionaryResourceUnsupportedException>(
      session->playAudio(QStringLiteral("img/apple.png")));
  EXPECT_TRUE(players.log->plays.empty());
}

TEST_F(SessionFixture, AnInterruptionMakesAPendingSoundStartNothing) {
  FakePlayers players;
  backend->held = true;
  auto playing = session->playAudio(QStringLiteral("uk/apple.mp3"));
  waitFor(dictionaryAudioPlaybackCoordinator().stop());
  backend->held = false;
  backend->release();
  waitFor(playing);
  EXPECT_TRUE(players.log->plays.empty());
  // After the interruption a new press plays again.
  waitFor(session->playAudio(QStringLiteral("uk/apple.mp3")));
  EXPECT_EQ(players.log->plays.size(), 1u);
}

TEST_F(SessionFixture, DisposeStopsThePlayingSound) {
  FakePlayers players;
  players.log->finishAtOnce = false;
  auto playing = session->playAudio(QStringLiteral("uk/apple.mp3"));
  while (players.log->plays.empty()) QCoreApplication::processEvents();
  waitFor(session->dispose());
  waitFor(playing);
  EXPECT_GE(players.log->stops, 1);
}

}  // namespace
}  // namespace korvale::app::testing
