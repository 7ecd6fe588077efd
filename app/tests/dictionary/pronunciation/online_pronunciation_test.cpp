#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "dictionary_futures.hpp"
#include "dictionary_resource_session.hpp"
#include "fake_media_player.hpp"
#include "loopback_http_server.hpp"
#include "online_pronunciation_audio.hpp"
#include "payload_fixtures.hpp"
#include "private_temporary_folder.hpp"
#include "wait_for_future.hpp"

namespace korvale::app::testing {
namespace {

QByteArray mp3Body(qsizetype size = 417 * 2) {
  QByteArray body("ID3");
  body.resize(size, '\0');
  return body;
}

// A disk cache in its own folder with a fixed limit.
std::shared_ptr<FileSystemDictionaryOnlinePronunciationDiskCache> cacheIn(const QString& folder,
                                                                          qint64 limit = 1 << 30) {
  return std::make_shared<FileSystemDictionaryOnlinePronunciationDiskCache>(
      limit, [folder] { return std::optional<QString>(folder); },
      [limit] { return readyFuture<qint64>(limit); });
}

class OnlineVoice : public ::testing::Test {
 protected:
  // Answers the loopback server gives arrive well within the generous default wait even on a
  // loaded machine; only the test of a held answer shortens it.
  std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource> sourceWithHost(
      QString host, int timeoutMs = 30'000) {
    return HttpDictionaryOnlinePronunciationAudioSource::create(
        cacheIn(cacheFolder.path()), [host] { return readyFuture<QString>(host); }, timeoutMs);
  }
  std::optional<DictionaryOnlinePronunciationAudio> lookUp(
      const std::shared_ptr<HttpDictionaryOnlinePronunciationAudioSource>& source,
      const QString& text,
      DictionaryPronunciationAccent accent = DictionaryPronunciationAccent::british) {
    return waitFor(source->lookup(text, accent));
  }

  LoopbackHttpServer server;
  QTemporaryDir cacheFolder;
};

TEST_F(OnlineVoice, AnEmptyHostMakesNoRequest) {
  server.respondToAll({200, "audio/mpeg", mp3Body()});
  auto source = sourceWithHost(QString());
  EXPECT_FALSE(lookUp(source, QStringLiteral("apple")));
  EXPECT_EQ(server.connections, 0);
  EXPECT_TRUE(
      HttpDictionaryOnlinePronunciationAudioSource::requestUris(
          QStringLiteral("   "), QStringLiteral("apple"), DictionaryPronunciationAccent::british)
          .isEmpty());
}

TEST_F(OnlineVoice, RequestsCarryTypeTextAndHeaders) {
  const auto uris = HttpDictionaryOnlinePronunciationAudioSource::requestUris(
      QStringLiteral("dict.example.com"), QStringLiteral("ice cream+x"),
      DictionaryPronunciationAccent::american);
  ASSERT_EQ(uris.size(), 1);
  EXPECT_EQ(uris[0].toString(QUrl::FullyEncoded),
            "https://dict.example.com/dictvoice?type=2&audio=ice+cream%2Bx");
  // Plain HTTP only for a loopback service.
  EXPECT_TRUE(HttpDictionaryOnlinePronunciationAudioSource::requestUris(
                  QStringLiteral("http://example.com"), QStringLiteral("a"),
                  DictionaryPronunciationAccent::british)
                  .isEmpty());

  server.respondToAll({200, "audio/mpeg; charset=binary", mp3Body()});
  auto source = sourceWithHost(server.baseUrl());
  const auto audio = lookUp(source, QStringLiteral("apple"));
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->segments()[0].mimeType, "audio/mpeg");
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0], "/dictvoice?type=1&audio=apple");
  EXPECT_TRUE(server.requestHeads[0].contains("Accept: audio/mpeg,audio/*;q=0.9,*/*;q=0.1"));
  EXPECT_TRUE(server.requestHeads[0].contains("User-Agent: Korvale-Darurid"));
}

struct AnswerCase {
  const char* name;
  int status;
  QByteArray contentType;
  QByteArray body;
  bool accepted;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class OnlineAnswers : public OnlineVoice, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OnlineAnswers, AreAcceptedOnlyAsRecognisedAudio) {
  const auto& c = GetParam();
  server.respondToAll({c.status, c.contentType, c.body});
  auto source = sourceWithHost(server.baseUrl());
  EXPECT_EQ(lookUp(source, QStringLiteral("apple")).has_value(), c.accepted) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pronunciation, OnlineAnswers,
    ::testing::Values(
        AnswerCase{"mpeg", 200, "audio/mpeg", mp3Body(), true},
        AnswerCase{"missing type counts as mpeg", 200, "", mp3Body(), true},
        AnswerCase{"wave", 200, "audio/wav", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), true},
        AnswerCase{"html even with an ID3 body", 200, "text/html", mp3Body(), false},
        AnswerCase{"exactly 512 KiB", 200, "audio/mpeg", mp3Body(524'288), true},
        AnswerCase{"one byte over 512 KiB", 200, "audio/mpeg", mp3Body(524'289), false},
        AnswerCase{"not audio bytes", 200, "audio/mpeg", "hello world", false},
        AnswerCase{"empty", 200, "audio/mpeg", "", false},
        AnswerCase{"server error", 500, "audio/mpeg", mp3Body(), false}));

TEST_F(OnlineVoice, ASlowAnswerEndsInNoAudio) {
  server.respondToAll({200, "audio/mpeg", mp3Body(), true});
  auto source = sourceWithHost(server.baseUrl(), 300);
  EXPECT_FALSE(lookUp(source, QStringLiteral("apple")));
}

TEST_F(OnlineVoice, MemoryAndDiskCachesAnswerRepeatedWords) {
  server.respondToAll({200, "audio/mpeg", mp3Body()});
  auto source = sourceWithHost(server.baseUrl());
  ASSERT_TRUE(lookUp(source, QStringLiteral("apple")));
  ASSERT_TRUE(lookUp(source, QStringLiteral("  apple ")));
  EXPECT_EQ(server.requests.size(), 1);  // memory
  // The other accent is another entry and another file.
  ASSERT_TRUE(lookUp(source, QStringLiteral("apple"), DictionaryPronunciationAccent::american));
  EXPECT_EQ(server.requests.size(), 2);
  EXPECT_EQ(QDir(cacheFolder.path()).entryList({QStringLiteral("*.mp3")}, QDir::Files).size(), 2);
  // A new source (empty memory) reads the disk cache.
  auto second = sourceWithHost(server.baseUrl());
  ASSERT_TRUE(lookUp(second, QStringLiteral("apple")));
  EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(OnlineVoice, TheMemoryCacheKeepsTheNinetySixMostRecent) {
  server.respondToAll({200, "audio/mpeg", mp3Body()});
  QTemporaryDir noDisk;
  auto source = HttpDictionaryOnlinePronunciationAudioSource::create(
      cacheIn(noDisk.path(), 0), [this] { return readyFuture<QString>(server.baseUrl()); }, 30'000);
  for (int i = 0; i < 97; ++i) ASSERT_TRUE(lookUp(source, QStringLiteral("word%1").arg(i)));
  const int afterFill = int(server.requests.size());
  ASSERT_TRUE(lookUp(source, QStringLiteral("word96")));  // newest: still there
  EXPECT_EQ(server.requests.size(), afterFill);
  ASSERT_TRUE(lookUp(source, QStringLiteral("word0")));  // oldest: gone
  EXPECT_EQ(server.requests.size(), afterFill + 1);
}

TEST_F(OnlineVoice, AfterDisposeLookupsFail) {
  auto source = sourceWithHost(server.baseUrl());
  waitFor(source->dispose());
  EXPECT_THROW(lookUp(source, QStringLiteral("apple")), DictionaryStateError);
}

// --- Disk cache ---------------------------------------------------------------------------------

void touch(const QString& path, qint64 size, time_t modified) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'a'));
  file.close();
  const struct utimbuf times { modified, modified };
  ::utime(QFile::encodeName(path).constData(), &times);
}

TEST(OnlineDiskCache, TrimmingKeepsTheNewestWithinTheLimits) {
  QTemporaryDir folder;
  touch(folder.filePath("old.mp3"), 100, 1000);
  touch(folder.filePath("mid.mp3"), 100, 2000);
  touch(folder.filePath("new.mp3"), 100, 3000);
  touch(folder.filePath("empty.mp3"), 0, 4000);
  touch(folder.filePath("other.txt"), 500, 500);
  touch(folder.filePath("x.mp3.tmp-1"), 500, 500);
  FileSystemDictionaryOnlinePronunciationDiskCache::_enforceLimits(folder.path(), 250);
  const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, (QStringList{"mid.mp3", "new.mp3", "other.txt", "x.mp3.tmp-1"}));
}

TEST(OnlineDiskCache, KeepsAtMost8192FilesWhateverTheirSize) {
  QTemporaryDir folder;
  for (int i = 0; i < 8193; ++i)
    touch(folder.filePath(QStringLiteral("f%1.mp3").arg(i)), 1, 10'000 + i);
  FileSystemDictionaryOnlinePronunciationDiskCache::_enforceLimits(folder.path(), 1 << 30);
  EXPECT_FALSE(QFile::exists(folder.filePath("f0.mp3")));
  EXPECT_TRUE(QFile::exists(folder.filePath("f1.mp3")));
}

TEST(OnlineDiskCache, EmptyFilesAndLinksAreNotUsed) {
  QTemporaryDir folder;
  QTemporaryDir elsewhere;
  auto cache = cacheIn(folder.path());
  const QUrl uri(QStringLiteral("https://h/dictvoice?type=1&audio=a"));
  const QString path =
      folder.filePath(FileSystemDictionaryOnlinePronunciationDiskCache::fileNameFor(uri));
  touch(path, 0, 1000);
  EXPECT_FALSE(waitFor(cache->read(uri)));
  EXPECT_FALSE(QFile::exists(path));
  // A link planted in place of a cache file is never followed.
  touch(elsewhere.filePath("secret"), 10, 1000);
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.filePath("secret")).constData(),
                      QFile::encodeName(path).constData()),
            0);
  EXPECT_FALSE(waitFor(cache->read(uri)));
  EXPECT_TRUE(QFile::exists(elsewhere.filePath("secret")));
  waitFor(cache->write(uri, mp3Body()));
  EXPECT_EQ(waitFor(cache->read(uri)), mp3Body());
}

TEST(PrivateTemporaryFolder, IsOwnerOnlyAndRefusesALinkInItsPlace) {
  const auto folder = privateTemporaryFolder(QStringLiteral("korvale-test-private"));
  ASSERT_TRUE(folder);
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(*folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  QTemporaryDir target;
  const QString linked = QFileInfo(*folder).dir().filePath(QStringLiteral("korvale-test-linked"));
  QFile::remove(linked);
  ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(),
                      QFile::encodeName(linked).constData()),
            0);
  EXPECT_FALSE(privateTemporaryFolder(QStringLiteral("korvale-test-linked")));
  QFile::remove(linked);
  const auto file = writeExclusiveTemporaryFile(*folder, QStringLiteral("x-"), "bytes");
  ASSERT_TRUE(file);
  EXPECT_TRUE(isPrivateTemporaryFile(*file));
  QFile::remove(*file);
}

// --- In-memory playback
// ---------------------------------------------------------------------------

TEST(OnlinePlayback, PlaysSegmentsAsOnePlaylistAndFreesThem) {
  FakePlayers players;
  auto playback = PlayerDictionaryOnlinePronunciationAudioPlayback::create();
  const auto audio = DictionaryOnlinePronunciationAudio::fromSegments(
      {{mp3Body(), QStringLiteral("audio/mpeg"), QUrl()},
       {mp3Body(), QStringLiteral("audio/mpeg"), QUrl()}});
  waitFor(playback->play(audio));
  ASSERT_EQ(players.log->plays.size(), 1u);
  ASSERT_EQ(players.log->plays[0].size(), 2);
  const QStringList firstFiles = players.log->plays[0];
  EXPECT_TRUE(QFile::exists(firstFiles[0]));
  waitFor(playback->play(audio));
  // The previous play's items are freed when the next one ends.
  EXPECT_FALSE(QFile::exists(firstFiles[0]));
  const QStringList secondFiles = players.log->plays[1];
  waitFor(playback->dispose());
  EXPECT_FALSE(QFile::exists(secondFiles[0]));
  EXPECT_THROW(waitFor(playback->play(audio)), DictionaryStateError);
}

TEST(OnlinePlayback, StopEndsAWaitingPlayAtOnce) {
  FakePlayers players;
  players.log->finishAtOnce = false;
  auto playback = PlayerDictionaryOnlinePronunciationAudioPlayback::create();
  auto playing = playback->play(DictionaryOnlinePronunciationAudio::fromSegments(
      {{mp3Body(), QStringLiteral("audio/mpeg"), QUrl()}}));
  while (players.log->plays.empty()) QCoreApplication::processEvents();
  EXPECT_FALSE(playing.isFinished());
  waitFor(playback->stop());
  waitFor(playing);
  EXPECT_THROW(DictionaryOnlinePronunciationAudio::fromSegments({}), std::invalid_argument);
}

}  // namespace
}  // namespace korvale::app::testing
