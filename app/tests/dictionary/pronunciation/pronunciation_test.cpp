#include <gtest/gtest.h>

#include <QFile>
#include <QTextToSpeech>

#include "dictionary_audio_playback_coordinator.hpp"
#include "dictionary_media_player.hpp"
#include "dictionary_preference_store.hpp"
#include "dictionary_pronunciation_volume.hpp"
#include "dictionary_recorded_pronunciation.hpp"
#include "dictionary_speech_player.hpp"
#include "fake_media_player.hpp"
#include "fake_pronunciation.hpp"
#include "mdict_dictionary_backend.hpp"
#include "payload_fixtures.hpp"
#include "pronunciation_settings.hpp"
#include "wait_for_future.hpp"

namespace korvale::app::testing {
namespace {

using Accent = DictionaryPronunciationAccent;

std::string asString(const payload_fixtures::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Preferences in memory, with a switch that makes writes fail.
class MemoryPreferences final : public DictionaryPreferenceStore {
 public:
  QFuture<std::optional<QString>> getString(const QString& key) override {
    if (!strings.contains(key)) return readyFuture<std::optional<QString>>(std::nullopt);
    return readyFuture<std::optional<QString>>(strings.value(key));
  }
  QFuture<std::optional<int64_t>> getInt(const QString& key) override {
    if (!ints.contains(key)) return readyFuture<std::optional<int64_t>>(std::nullopt);
    return readyFuture<std::optional<int64_t>>(ints.value(key));
  }
  QFuture<void> setString(const QString& key, const QString& value) override {
    if (failWrites) return failedFuture<void>(std::runtime_error("disk full"));
    strings[key] = value;
    writes.append(key);
    return readyFuture();
  }
  QFuture<void> setInt(const QString& key, int64_t value) override {
    if (failWrites) return failedFuture<void>(std::runtime_error("disk full"));
    ints[key] = value;
    writes.append(key);
    return readyFuture();
  }
  QMap<QString, QString> strings;
  QMap<QString, int64_t> ints;
  QStringList writes;
  bool failWrites = false;
};

class PronunciationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences = std::make_shared<MemoryPreferences>();
    setDictionaryPreferenceStore(preferences);
    PronunciationSettingsStore::resetForTesting();
    DictionarySpeechPlayer::resetForTesting();
  }
  void TearDown() override {
    DictionarySpeechPlayer::resetForTesting();
    setDictionaryPreferenceStore(nullptr);
  }
  std::shared_ptr<MemoryPreferences> preferences;
};

// --- Settings ----------------------------------------------------------------------------------

using PronunciationSettingsTest = PronunciationFixture;

TEST_F(PronunciationSettingsTest, StoredGainsAreClampedAndSourcesKept) {
  preferences->ints[kWordGainKey] = 50;
  preferences->ints[kListeningGainKey] = 900;
  preferences->strings[kAudioSourceKey] = QString();
  waitFor(PronunciationSettingsStore::ensureLoaded());
  const auto& current = PronunciationSettingsStore::current();
  EXPECT_EQ(current.wordGain, 100);
  EXPECT_EQ(current.listeningGain, 500);
  EXPECT_EQ(current.source, "");  // an empty source stays empty
  EXPECT_EQ(dictionaryPronunciationPlaybackVolume(), 100.0);
}

TEST_F(PronunciationSettingsTest, SaveClampsPublishesAndWritesOnlyWhatIsSet) {
  waitFor(PronunciationSettingsStore::ensureLoaded());
  int notified = 0;
  QObject scope;  // the connection ends with the test
  QObject::connect(&PronunciationSettingsStore::notifier(), &PronunciationSettingsNotifier::changed,
                   &scope, [&] { ++notified; });
  waitFor(PronunciationSettingsStore::save(PronunciationSettings(QStringLiteral("netease"), 700)));
  EXPECT_EQ(PronunciationSettingsStore::current().wordGain, 500);
  EXPECT_EQ(preferences->ints.value(kWordGainKey), 500);
  EXPECT_EQ(preferences->writes, (QStringList{kAudioSourceKey, kWordGainKey}));
  EXPECT_GE(notified, 1);
  // Unset gains leave their keys alone; they come back at the next reload.
  preferences->writes.clear();
  waitFor(PronunciationSettingsStore::save(PronunciationSettings(QStringLiteral("default"))));
  EXPECT_EQ(preferences->writes, (QStringList{kAudioSourceKey}));
  waitFor(PronunciationSettingsStore::reload());
  EXPECT_EQ(PronunciationSettingsStore::current().wordGain, 500);
}

TEST_F(PronunciationSettingsTest, AFailedSaveRestoresThePreviousValue) {
  waitFor(PronunciationSettingsStore::ensureLoaded());
  preferences->failWrites = true;
  EXPECT_THROW(
      waitFor(PronunciationSettingsStore::save(PronunciationSettings(QStringLiteral("netease")))),
      std::runtime_error);
  EXPECT_EQ(PronunciationSettingsStore::current().source, "default");
}

TEST_F(PronunciationSettingsTest, CacheLimitsAreNormalised) {
  using Cache = DictionaryPronunciationCachePreferences;
  EXPECT_EQ(Cache(0).maximumBytes, 1'073'741'824);
  EXPECT_EQ(Cache(100LL << 30).maximumBytes, 64LL << 30);
  EXPECT_EQ(Cache::bytesFromGb(3).maximumBytes, 3'221'225'472);
  EXPECT_EQ(Cache(static_cast<int64_t>(1.6 * (1LL << 30))).maximumLabel(), "2 GB");
  SharedPreferencesDictionaryPronunciationCachePreferencesRepository repository;
  EXPECT_EQ(waitFor(repository.load()).maximumBytes, 2'147'483'648);
  preferences->ints[kOnlineCacheMaximumKey] = 0;
  EXPECT_EQ(waitFor(repository.load()).maximumBytes, 1'073'741'824);
  EXPECT_EQ(PronunciationSettings::normalizeGain(50), 100);
  EXPECT_EQ(PronunciationSettings(QStringLiteral("x"), 200)
                .copyWith(std::nullopt, std::nullopt, 150)
                .wordGain,
            200);
}

// --- Coordinator ---------------------------------------------------------------------------------

TEST(PlaybackCoordinator, ActivationStopsThePreviousOwnerAndOnlyStopWithoutOwnerInterrupts) {
  auto& coordinator = dictionaryAudioPlaybackCoordinator();
  int firstStopped = 0;
  int a = 0, b = 0;
  const auto lease = waitFor(coordinator.activate(&a, [&] {
    ++firstStopped;
    return failedFuture<void>(std::runtime_error("stop failed"));
  }));
  ASSERT_TRUE(lease && lease->isActive());
  const auto second = waitFor(coordinator.activate(&b, [] { return readyFuture(); }));
  EXPECT_EQ(firstStopped, 1);  // its error did not keep the next owner from its lease
  ASSERT_TRUE(second && second->isActive());
  EXPECT_FALSE(lease->isActive());
  const int64_t interruption = coordinator.interruptionGeneration();
  waitFor(coordinator.stop(&a));  // not the owner: nothing changes
  EXPECT_TRUE(second->isActive());
  EXPECT_EQ(coordinator.interruptionGeneration(), interruption);
  waitFor(coordinator.stop());
  EXPECT_FALSE(second->isActive());
  EXPECT_EQ(coordinator.interruptionGeneration(), interruption + 1);
}

// --- Speech player
// --------------------------------------------------------------------------------

using SpeechPlayer = PronunciationFixture;

TEST_F(SpeechPlayer, APhraseGoesOnlyToTheOnlinePhraseVoice) {
  auto service = std::make_shared<FakePronunciationService>();
  int packagedCalls = 0;
  const PlayPackaged packaged = [&] {
    ++packagedCalls;
    return readyFuture(true);
  };
  service->onlineAnswer = true;
  EXPECT_EQ(waitFor(DictionarySpeechPlayer::playWord(Accent::british, service,
                                                     QStringLiteral("ice cream"), packaged)),
            DictionarySpeechSource::online);
  service->onlineAnswer = false;
  try {
    waitFor(DictionarySpeechPlayer::playWord(Accent::british, service, QStringLiteral("ice cream"),
                                             packaged));
    ADD_FAILURE() << "a phrase without online audio must fail";
  } catch (const DictionaryStateError& error) {
    EXPECT_STREQ(error.what(), kPhraseVoiceUnavailable);
  }
  EXPECT_EQ(service->log, (QStringList{"phrase ice cream", "phrase ice cream"}));
  EXPECT_EQ(packagedCalls, 0);
}

TEST_F(SpeechPlayer, SourcesAreTriedInOrderDownToTheSystemVoice) {
  preferences->strings[kAudioSourceKey] = QStringLiteral("netease");
  auto service = std::make_shared<FakePronunciationService>();
  int packagedCalls = 0;
  const auto source = waitFor(
      DictionarySpeechPlayer::playWord(Accent::american, service, QStringLiteral("apple"), [&] {
        ++packagedCalls;
        return readyFuture(false);
      }));
  EXPECT_EQ(source, DictionarySpeechSource::system);
  EXPECT_EQ(service->log, (QStringList{"online apple", "system apple"}));
  EXPECT_EQ(packagedCalls, 1);
}

TEST_F(SpeechPlayer, ANewerWordMakesTheFirstStaleBeforeItsNextSource) {
  auto service = std::make_shared<FakePronunciationService>();
  service->holdOnline = true;
  int packagedCalls = 0;
  auto first =
      DictionarySpeechPlayer::playWord(Accent::british, service, QStringLiteral("apple"), [&] {
        ++packagedCalls;
        return readyFuture(true);
      });
  while (!service->pendingOnline) QCoreApplication::processEvents();
  DictionarySpeechPlayer::beginWordRequest();
  service->releaseOnline(false);
  // Stale at the packaged step: counted as done without playing, nothing else tried.
  EXPECT_EQ(waitFor(first), DictionarySpeechSource::packaged);
  EXPECT_EQ(packagedCalls, 0);
  EXPECT_FALSE(service->log.contains("system apple"));
}

TEST_F(SpeechPlayer, AnInterruptionWhileOnlineEndsTheAttemptAsFailed) {
  auto service = std::make_shared<FakePronunciationService>();
  service->holdOnline = true;
  auto attempt = DictionarySpeechPlayer::playExample(Accent::british, {}, service,
                                                     QStringLiteral("I like apples"), true);
  // Examples never use the online voice: straight to the system voice.
  EXPECT_EQ(waitFor(attempt), DictionarySpeechSource::system);
  EXPECT_EQ(service->log, (QStringList{"system I like apples"}));
  EXPECT_EQ(waitFor(DictionarySpeechPlayer::playExample(Accent::british, {}, service,
                                                        QStringLiteral("x"), false)),
            DictionarySpeechSource::failed);

  auto word = DictionarySpeechPlayer::playWord(Accent::british, service, QStringLiteral("pear"));
  while (!service->pendingOnline) QCoreApplication::processEvents();
  waitFor(dictionaryAudioPlaybackCoordinator().stop());
  service->releaseOnline(false);
  // Stale from here on: no further source, the packaged step counting as done without sound.
  EXPECT_EQ(waitFor(word), DictionarySpeechSource::packaged);
  EXPECT_FALSE(service->log.contains("system pear"));
  EXPECT_FALSE(
      DictionarySpeechPlayer::stillOwnsPlayback(service.get(), DictionarySpeechSource::packaged));
}

// --- Pronunciation service
// ------------------------------------------------------------------------

class PronunciationService : public PronunciationFixture {
 protected:
  std::shared_ptr<SystemDictionaryPronunciationService> makeService() {
    SystemDictionaryPronunciationService::Options options;
    options.engineFactory = [this] { return engine; };
    options.onlineSource = online;
    return SystemDictionaryPronunciationService::create(options);
  }
  std::shared_ptr<FakeTextToSpeechEngine> engine = std::make_shared<FakeTextToSpeechEngine>();
  std::shared_ptr<FakeOnlineSource> online = std::make_shared<FakeOnlineSource>();
  FakePlayers players;
};

TEST_F(PronunciationService, RefusesTextWithoutALetter) {
  auto service = makeService();
  try {
    waitFor(service->speakSystemOnly(QStringLiteral("1234 ?!"), Accent::british));
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "缺少可发音的英文单词或短语");
  }
  waitFor(service->dispose());
}

TEST_F(PronunciationService, APhraseWithoutWholeAudioIsSpokenWordByWord) {
  online->known = QStringList{"ice", "cream"};
  auto service = makeService();
  EXPECT_TRUE(
      waitFor(service->speakOnlinePhraseOnly(QStringLiteral("ice cream"), Accent::british)));
  ASSERT_EQ(players.log->plays.size(), 1u);
  EXPECT_EQ(players.log->plays[0].size(), 2);  // one playlist of both words
  // A single word never falls back to words.
  EXPECT_FALSE(waitFor(service->speakOnlineWordOnly(QStringLiteral("sorbet"), Accent::british)));
  waitFor(service->dispose());
}

TEST_F(PronunciationService, StopDuringTheLookupAnswersTrueWithoutSound) {
  online->known = QStringList{"apple"};
  online->hold = true;
  auto service = makeService();
  auto speaking = service->speakOnlineWordOnly(QStringLiteral("apple"), Accent::british);
  while (online->held.empty()) QCoreApplication::processEvents();
  waitFor(service->stop());
  online->release();
  EXPECT_TRUE(waitFor(speaking));
  EXPECT_TRUE(players.log->plays.empty());
  waitFor(service->dispose());
}

TEST_F(PronunciationService, DisposalWaitsForThePendingOperation) {
  online->known = QStringList{"apple"};
  online->hold = true;
  auto service = makeService();
  auto speaking = service->speakOnlineWordOnly(QStringLiteral("apple"), Accent::british);
  while (online->held.empty()) QCoreApplication::processEvents();
  auto disposal = service->dispose();
  QCoreApplication::processEvents();
  EXPECT_FALSE(disposal.isFinished());
  online->release();
  EXPECT_THROW(waitFor(speaking), DictionaryStateError);
  waitFor(disposal);
  EXPECT_TRUE(online->disposed);
  try {
    waitFor(service->speakSystemOnly(QStringLiteral("apple"), Accent::british));
    ADD_FAILURE();
  } catch (const DictionaryStateError& error) {
    EXPECT_STREQ(error.what(), "Dictionary pronunciation disposed");
  }
}

TEST_F(PronunciationService, TheSystemVoiceSpeaksOrNamesTheMissingLanguage) {
  auto service = makeService();
  waitFor(service->speakSystemOnly(QStringLiteral("  apple  pie "), Accent::american));
  EXPECT_EQ(engine->spoken, (QStringList{"apple pie"}));
  EXPECT_TRUE(engine->calls.contains("language en-US"));
  engine->availableLanguages.clear();
  try {
    waitFor(service->speakSystemOnly(QStringLiteral("apple"), Accent::british));
    ADD_FAILURE();
  } catch (const DictionaryStateError& error) {
    EXPECT_STREQ(error.what(), "System voice en-GB is unavailable");
  }
  waitFor(service->dispose());
}

// --- Recorded pronunciation
// -------------------------------------------------------------------------

struct ScoreCase {
  const char* key;
  const char* label;
  Accent wanted;
  int score;
};
void PrintTo(const ScoreCase& c, std::ostream* os) {
  *os << c.key << " / " << c.label << " / "
      << (c.wanted == Accent::british ? "british" : "american");
}

class AccentScores : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(AccentScores, FollowLabelThenKey) {
  const auto& c = GetParam();
  const DictionaryMediaReference reference{DictionaryMediaKind::audio, c.key, c.label};
  EXPECT_EQ(DictionaryRecordedPronunciation::accentScore(reference, c.wanted), c.score) << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Pronunciation, AccentScores,
    ::testing::Values(ScoreCase{"x.mp3", "播放英音", Accent::british, 3},
                      ScoreCase{"x.mp3", "播放英音", Accent::american, 1},
                      ScoreCase{"uk/apple.mp3", "播放词典发音", Accent::british, 3},
                      ScoreCase{"apple_us_1.mp3", "x", Accent::british, 1},
                      ScoreCase{"breProns\\apple.mp3", "x", Accent::british, 3},
                      ScoreCase{"bus/apple.mp3", "x", Accent::american, 0},
                      ScoreCase{"apple.mp3", "播放词典发音", Accent::american, 1},
                      ScoreCase{"apple.mp3", "x", Accent::american, 0}));

TEST(RecordedPronunciation, ExampleSentenceAudioIsNeverWordAudio) {
  EXPECT_FALSE(
      DictionaryRecordedPronunciation::isWordAudioKey(QStringLiteral("exa/word_gbs_1.mp3")));
  EXPECT_FALSE(DictionaryRecordedPronunciation::isWordAudioKey(QStringLiteral("_word__gbs_1.mp3")));
  EXPECT_FALSE(DictionaryRecordedPronunciation::isWordAudioKey(QStringLiteral("Sentences\\a.mp3")));
  EXPECT_TRUE(DictionaryRecordedPronunciation::isWordAudioKey(QStringLiteral("uk/word.mp3")));
}

class RecordedPronunciationFixture : public PronunciationFixture {
 protected:
  static FixtureDictionary oxford() {
    return {{"oald", "Oxford Advanced Learner's", "oald.mdx", std::nullopt, 2, true},
            {{"apple",
              "<div class=entry><a href='sound://exa/apple_gbs_1.mp3'>e</a><a "
              "href='sound://us/apple.mp3'>us</a><a href='sound://uk/apple.mp3'>uk</a></div>"},
             {"pie", "<a href='sound://uk/pie.mp3'>uk</a>"},
             {"water", "<a href='sound://uk/water.mp3'>uk</a>"}},
            {{"\\uk\\apple.mp3", asString(payload_fixtures::mp3Frames(2))},
             {"\\us\\apple.mp3", asString(payload_fixtures::mp3Frames(3))},
             {"\\exa\\apple_gbs_1.mp3", asString(payload_fixtures::mp3Frames(4))},
             {"\\uk\\pie.mp3", asString(payload_fixtures::mp3Frames(5))},
             {"\\uk\\water.mp3", asString(payload_fixtures::mp3Frames(2))}}};
  }
  static FixtureDictionary unknownFamily() {
    return {{"misc", "My Notes", "notes.mdx", std::nullopt, 1, true},
            {{"apple", "<a href='sound://uk/apple.mp3'>uk</a>"}},
            {{"\\uk\\apple.mp3", asString(payload_fixtures::mp3Frames(2))}}};
  }
  FakePlayers players;
};

TEST_F(RecordedPronunciationFixture, PlaysTheWantedAccentSkippingExamples) {
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector{oxford()});
  auto recorded = DictionaryRecordedPronunciation::create(backend);
  const auto british = waitFor(
      recorded->resolveAudio(QStringLiteral("Apple"), QStringLiteral("oald"), Accent::british));
  ASSERT_EQ(british.size(), 1);
  EXPECT_EQ(british[0].bytes.size(), 2 * 417);
  const auto american = waitFor(
      recorded->resolveAudio(QStringLiteral("apple"), QStringLiteral("oald"), Accent::american));
  ASSERT_EQ(american.size(), 1);
  EXPECT_EQ(american[0].bytes.size(), 3 * 417);
  // Two words not found whole: both words in order.
  const auto phrase = waitFor(
      recorded->resolveAudio(QStringLiteral("apple pie"), QStringLiteral("oald"), Accent::british));
  ASSERT_EQ(phrase.size(), 2);
  EXPECT_EQ(phrase[1].bytes.size(), 5 * 417);
  EXPECT_TRUE(waitFor(recorded->play(QStringLiteral("apple"), QStringLiteral("oald"),
                                     Accent::british, [] { return true; })));
  ASSERT_EQ(players.log->plays.size(), 1u);
  EXPECT_EQ(players.log->playedBytes[0].size(), 2 * 417);
  waitFor(recorded->dispose());
}

TEST_F(RecordedPronunciationFixture, UnknownFamiliesAndDisabledDictionariesAreNeverUsed) {
  FixtureDictionary disabled = oxford();
  disabled.info.enabled = false;
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector{disabled, unknownFamily()});
  auto recorded = DictionaryRecordedPronunciation::create(backend);
  EXPECT_FALSE(waitFor(recorded->play(QStringLiteral("apple"), QStringLiteral("oald"),
                                      Accent::british, [] { return true; })));
  EXPECT_FALSE(waitFor(recorded->play(QStringLiteral("apple"), QStringLiteral("misc"),
                                      Accent::british, [] { return true; })));
  EXPECT_TRUE(players.log->plays.empty());
  EXPECT_FALSE(waitFor(recorded->defaultDictionaryId()));
}

TEST_F(RecordedPronunciationFixture, TheDefaultIsTheFirstLongmanOrOxfordWithAudio) {
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector{unknownFamily(), oxford()});
  auto now = std::chrono::steady_clock::time_point{};
  auto recorded = DictionaryRecordedPronunciation::create(backend, [&] { return now; });
  EXPECT_EQ(waitFor(recorded->defaultDictionaryId()), std::optional<QString>("oald"));
  const int searches = backend->searchCalls;
  waitFor(recorded->defaultDictionaryId());
  EXPECT_EQ(backend->searchCalls, searches);  // remembered for a minute
  now += std::chrono::seconds(61);
  waitFor(recorded->defaultDictionaryId());
  EXPECT_GT(backend->searchCalls, searches);
  const auto available = waitFor(recorded->availableDictionaries());
  ASSERT_EQ(available.size(), 1);
  EXPECT_EQ(available[0].id, "oald");
}

TEST_F(RecordedPronunciationFixture, AnInterruptionWhileListingPlaysNothing) {
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector{oxford()});
  auto recorded = DictionaryRecordedPronunciation::create(backend);
  bool current = true;
  auto playing = recorded->play(QStringLiteral("apple"), QStringLiteral("oald"), Accent::british,
                                [&] { return current; });
  current = false;
  EXPECT_TRUE(waitFor(playing));
  backend->listFails = true;
  EXPECT_THROW(waitFor(recorded->play(QStringLiteral("apple"), QStringLiteral("oald"),
                                      Accent::british, [] { return true; })),
               KorvaleBackendException);
}

// --- Real engines
// ---------------------------------------------------------------------------------

TEST(RealEngines, LibmpvPlaysAWaveWithNullOutput) {
  DictionaryMediaPlayerOptions options;
  options.mediaTitle = QStringLiteral("test");
  options.audioOutput = QStringLiteral("null");
  auto player = createMpvDictionaryMediaPlayer(options);
  const auto media = createDictionaryMemoryMedia(
      QByteArray::fromStdString(asString(payload_fixtures::wave(800, 1))));
  configureAudioPlayerVolume(*player, 120);
  waitFor(player->play({media.path}));
  EXPECT_TRUE(player->completed());
  // A file that is not media ends the play with an error.
  const auto junk = createDictionaryMemoryMedia("not media at all");
  EXPECT_THROW(waitFor(player->play({junk.path})), std::runtime_error);
  player->dispose();
  cleanupDictionaryMemoryMedia(media);
  cleanupDictionaryMemoryMedia(junk);
  EXPECT_FALSE(QFile::exists(media.path));
}

TEST(RealEngines, SystemVoiceSpeaksWhenTheMachineHasOne) {
  QTextToSpeech speech;
  if (speech.availableLocales().isEmpty()) GTEST_SKIP() << "no system voice on this machine";
  auto engine = createPlatformDictionaryTextToSpeechEngine();
  ASSERT_TRUE(waitFor(engine->setLanguage(QStringLiteral("en-US"))) ||
              waitFor(engine->setLanguage(QStringLiteral("en-GB"))));
  EXPECT_TRUE(waitFor(engine->speak(QStringLiteral("apple"))));
}

}  // namespace
}  // namespace korvale::app::testing
