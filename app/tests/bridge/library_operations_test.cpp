// The facade's library operations against the real libkorvale_bridge.so, on a workspace and a
// media folder in a temporary folder: a folder import with its side effects, source and cue pages,
// playback progress with its revision conflict, pronunciation attempts, the local video-example
// index; and the parsing of subtitle cue ids.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <set>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "shared/background_work_budget.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

constexpr int64_t kNowMs = 1'750'000'000'000;

template <class Exception, class T>
Exception failureOf(QCoro::Task<T> task) {
  try {
    testing::waitFor(std::move(task));
  } catch (const Exception& error) {
    return error;
  }
  throw std::runtime_error("the task did not fail as expected");
}

// A version-7 UUID: the time in its first 48 bits, random bits after the version and variant.
QString newRequestId() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
  const uint64_t ms = uint64_t(kNowMs);
  for (int i = 0; i < 6; ++i) bytes[i] = char((ms >> (40 - 8 * i)) & 0xff);
  bytes[6] = char((bytes[6] & 0x0f) | 0x70);
  bytes[8] = char((bytes[8] & 0x3f) | 0x80);
  const QString hex = QString::fromLatin1(bytes.toHex());
  return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
         hex.mid(20);
}

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(content);
}

// An SRT file of `count` cues "<word> <n>", cue n from n s to n.8 s.
QByteArray srt(const char* word, int count) {
  QByteArray text;
  for (int i = 1; i <= count; ++i) {
    text += QByteArray::number(i) + "\n00:00:0" + QByteArray::number(i) + ",000 --> 00:00:0" +
            QByteArray::number(i) + ",800\n" + word + " " + QByteArray::number(i) + "\n\n";
  }
  return text;
}

class LibraryOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    BackendLibrary& library = BackendLibrary::instance();
    if (!library.isInitialized()) testing::waitFor(library.init());
    backend = testing::waitFor(NativeKorvaleBackend::open(library.api(), folder.path()));
    budget.setForeground(true);
    backend->attachLibraryWork(&budget, [this] { ++videoIndexingRuns; });
  }
  void TearDown() override {
    if (backend) testing::waitFor(backend->close());
  }

  // True when the budget has seen no interaction for its idle time.
  bool budgetIdleAfterWaiting() {
    clock.advance(BackgroundWorkBudget::kIdleThreshold);
    return budget.canRun();
  }

  core::LearningResourceImportReportDto importMedia() {
    return testing::waitFor(
        backend->importLearningResourceDirectory({newRequestId(), media(), kNowMs, {}}));
  }
  QString media(const QString& name = {}) const {
    return folder.file(QStringLiteral("Media")) + (name.isEmpty() ? QString() : u'/' + name);
  }

  template <class Page, class Item>
  std::vector<Item> allPages(std::function<QCoro::Task<Page>(std::optional<QString>)> load,
                             std::vector<Item> Page::*items) {
    std::vector<Item> all;
    std::optional<QString> cursor;
    std::set<QString> seen;
    do {
      Page page = testing::waitFor(load(cursor));
      all.insert(all.end(), (page.*items).begin(), (page.*items).end());
      cursor = page.nextCursor;
      if (cursor) {
        EXPECT_TRUE(seen.insert(*cursor).second) << "a cursor came back";
      }
    } while (cursor && all.size() < 1000);
    return all;
  }

  testing::TestFolder folder;
  testing::FakeClock clock{kNowMs};
  BackgroundWorkBudget budget{clock, [] { return false; }};
  int videoIndexingRuns = 0;
  std::shared_ptr<NativeKorvaleBackend> backend;
};

TEST_F(LibraryOperations, AnImportedFolderIsListedPageByPageWithTracksCuesAndNoProgress) {
  writeFile(media(QStringLiteral("Unit1/lesson.mp4")), "lesson video");
  writeFile(media(QStringLiteral("Unit1/lesson.en.srt")), srt("Hello", 3));
  writeFile(media(QStringLiteral("Unit1/orphan.srt")), srt("Alone", 1));
  writeFile(media(QStringLiteral("Unit2/talk.mp3")), "talk audio");
  ASSERT_TRUE(budgetIdleAfterWaiting());

  const core::LearningResourceImportReportDto report = importMedia();
  ASSERT_EQ(report.sources.size(), 2u);
  EXPECT_EQ(report.orphanSubtitleCount, 1);
  EXPECT_EQ(report.importedAtMs, kNowMs);
  EXPECT_FALSE(budget.canRun()) << "the import counts as an interaction";
  EXPECT_EQ(videoIndexingRuns, 1);
  int64_t cueTotal = 0;
  for (const auto& summary : report.sources) cueTotal += summary.subtitleCueCount;
  EXPECT_EQ(cueTotal, 3);

  const std::vector<core::SourceDto> sources = allPages<core::SourcePageDto, core::SourceDto>(
      [this](std::optional<QString> cursor) {
        return backend->listSources({std::nullopt, 1, cursor});
      },
      &core::SourcePageDto::sources);
  ASSERT_EQ(sources.size(), 2u);
  const auto video = std::find_if(sources.begin(), sources.end(), [](const core::SourceDto& s) {
    return s.mediaKind == core::MediaKind::video;
  });
  ASSERT_NE(video, sources.end());
  EXPECT_EQ(video->title, QStringLiteral("lesson"));
  EXPECT_EQ(video->fileSizeBytes, 12);
  EXPECT_FALSE(video->progress.has_value());
  EXPECT_EQ(video->localAvailability, core::LocalAssetAvailability::available);
  ASSERT_EQ(video->subtitleTracks.size(), 1u);
  const core::SubtitleTrackDto& track = video->subtitleTracks[0];
  EXPECT_EQ(track.format, core::SubtitleFormat::srt);
  EXPECT_EQ(track.languageTag, std::optional<QString>(QStringLiteral("en")));
  EXPECT_EQ(track.cueCount, 3);
  EXPECT_FALSE(track.contentHash.isEmpty());

  const std::vector<core::SubtitleCueDto> cues =
      allPages<core::SubtitleCuePageDto, core::SubtitleCueDto>(
          [&](std::optional<QString> cursor) {
            return backend->listSubtitleCues({track.id, 2, cursor});
          },
          &core::SubtitleCuePageDto::cues);
  ASSERT_EQ(cues.size(), 3u);
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].startMs, int64_t(i + 1) * 1000);
    EXPECT_EQ(cues[i].endMs, int64_t(i + 1) * 1000 + 800);
    EXPECT_EQ(cues[i].text, QStringLiteral("Hello %1").arg(i + 1));
  }
  EXPECT_EQ(core::parseSubtitleCueId(track.id + u':' + QString::number(cues[2].ordinal))->trackId,
            track.id);

  const core::SourceDto fetched = testing::waitFor(backend->getSource(video->id));
  EXPECT_EQ(fetched.mediaPath, video->mediaPath);
  testing::waitFor(backend->removeSource(video->id));
  const auto gone = failureOf<KorvaleBackendException>(backend->getSource(video->id));
  EXPECT_FALSE(gone.code().isEmpty());
  EXPECT_EQ(
      testing::waitFor(backend->listSources({std::nullopt, 100, std::nullopt})).sources.size(), 1u);
}

TEST_F(LibraryOperations, AFailedImportNeitherCountsAsInteractionNorStartsVideoIndexing) {
  ASSERT_TRUE(budgetIdleAfterWaiting());
  const auto error = failureOf<KorvaleBackendException>(backend->importLearningResourceDirectory(
      {newRequestId(), folder.file(QStringLiteral("missing")), kNowMs, {}}));
  EXPECT_FALSE(error.code().isEmpty());
  EXPECT_TRUE(budget.canRun());
  EXPECT_EQ(videoIndexingRuns, 0);
}

TEST_F(LibraryOperations, PlaybackProgressIsSavedWithRevisionsAndAStaleSaveIsARevisionConflict) {
  writeFile(media(QStringLiteral("talk.mp3")), "talk audio");
  const QString sourceId = importMedia().sources.at(0).sourceId;

  const core::PlaybackProgressDto first = testing::waitFor(
      backend->savePlaybackProgress({newRequestId(), sourceId, 0, 1500, 60'000, false, kNowMs}));
  EXPECT_EQ(first.positionMs, 1500);
  EXPECT_EQ(first.durationMs, std::optional<int64_t>(60'000));
  EXPECT_FALSE(first.isCompleted);
  EXPECT_GT(first.revision, 0);

  const core::PlaybackProgressDto second = testing::waitFor(backend->savePlaybackProgress(
      {newRequestId(), sourceId, first.revision, 60'000, std::nullopt, true, kNowMs + 1}));
  EXPECT_GT(second.revision, first.revision);
  EXPECT_FALSE(second.durationMs.has_value());
  EXPECT_TRUE(second.isCompleted);

  const auto stale = failureOf<KorvaleBackendException>(backend->savePlaybackProgress(
      {newRequestId(), sourceId, first.revision, 10, std::nullopt, false, kNowMs + 2}));
  EXPECT_EQ(stale.code(), QStringLiteral("INVALID_ARGUMENT"));
  EXPECT_EQ(stale.reason(), std::optional<QString>(QStringLiteral("REVISION_CONFLICT")));

  const core::SourceDto source = testing::waitFor(backend->getSource(sourceId));
  ASSERT_TRUE(source.progress.has_value());
  EXPECT_EQ(source.progress->revision, second.revision);
  const core::SourceDto withoutProgress = source.copyWith(std::nullopt);
  EXPECT_FALSE(withoutProgress.progress.has_value());
  EXPECT_EQ(withoutProgress.updatedAtMs, source.updatedAtMs);
  const core::SourceDto moved = source.copyWith(first, 42);
  EXPECT_EQ(moved.progress->positionMs, 1500);
  EXPECT_EQ(moved.updatedAtMs, 42);
  EXPECT_EQ(moved.id, source.id);
}

TEST_F(LibraryOperations, PronunciationAttemptsAreListedForTheSourceOrOneTrack) {
  writeFile(media(QStringLiteral("lesson.mp4")), "lesson video");
  writeFile(media(QStringLiteral("lesson.en.srt")), srt("Sentence", 2));
  const QString sourceId = importMedia().sources.at(0).sourceId;
  const core::SourceDto source = testing::waitFor(backend->getSource(sourceId));
  ASSERT_EQ(source.subtitleTracks.size(), 1u);
  const QString trackId = source.subtitleTracks[0].id;
  const QString cueOrdinalOne = QString::number(
      testing::waitFor(backend->listSubtitleCues({trackId, 100, std::nullopt})).cues.at(0).ordinal);

  auto save = [&](const char* name, std::optional<QString> track, std::optional<int64_t> cue) {
    writeFile(media(QString::fromLatin1(name)), QByteArray("RIFF") + name);
    return testing::waitFor(backend->savePronunciationAttempt(
        {newRequestId(), sourceId, std::nullopt, track, cue, media(QString::fromLatin1(name)), 900,
         QStringLiteral("sentence one"), QStringLiteral("{\"score\":80}"), kNowMs}));
  };
  const core::PronunciationAttemptDto onCue =
      save("take-1.wav", trackId, cueOrdinalOne.toLongLong());
  EXPECT_EQ(onCue.sourceId, sourceId);
  EXPECT_EQ(onCue.subtitleTrackId, std::optional<QString>(trackId));
  EXPECT_EQ(onCue.cueOrdinal, std::optional<int64_t>(cueOrdinalOne.toLongLong()));
  EXPECT_EQ(onCue.durationMs, 900);
  EXPECT_EQ(onCue.recordingSizeBytes, 14);
  EXPECT_EQ(onCue.transcript, std::optional<QString>(QStringLiteral("sentence one")));
  EXPECT_TRUE(onCue.scores.has_value());
  EXPECT_FALSE(onCue.learningItemId.has_value());
  const core::PronunciationAttemptDto whole = save("take-2.wav", std::nullopt, std::nullopt);
  EXPECT_FALSE(whole.subtitleTrackId.has_value());
  EXPECT_FALSE(whole.cueOrdinal.has_value());

  const auto ofSource = testing::waitFor(backend->listPronunciationAttempts(sourceId));
  EXPECT_EQ(ofSource.size(), 2u);
  const auto ofTrack = testing::waitFor(backend->listPronunciationAttempts(sourceId, trackId));
  ASSERT_EQ(ofTrack.size(), 1u);
  EXPECT_EQ(ofTrack[0].id, onCue.id);
}

TEST_F(LibraryOperations, VideoExamplesAreFoundOnceTheChunkStepsHaveIndexedTheSubtitles) {
  writeFile(media(QStringLiteral("river.mp4")), "river video");
  writeFile(media(QStringLiteral("river.en.srt")), srt("The river bends", 4));
  importMedia();
  EXPECT_TRUE(
      testing::waitFor(backend->listLocalVideoStudyExamples(QStringLiteral("river"))).empty());

  int chunks = 0;
  while (!testing::waitFor(backend->runVideoExampleIndexChunk(1)) && chunks < 20) ++chunks;
  EXPECT_GE(chunks, 2) << "a chunk of one cue does not index four";
  EXPECT_LT(chunks, 20);
  EXPECT_TRUE(budgetIdleAfterWaiting()) << "the chunk step leaves no busy mark behind";

  const auto examples =
      testing::waitFor(backend->listLocalVideoStudyExamples(QStringLiteral("river")));
  ASSERT_FALSE(examples.empty());
  EXPECT_LE(examples.size(), 12u);
  EXPECT_EQ(examples[0].sourceTitle, QStringLiteral("river"));
  EXPECT_TRUE(examples[0].darurid.contains(QStringLiteral("river")));
  EXPECT_GT(examples[0].endMs, examples[0].startMs);
  EXPECT_FALSE(examples[0].translation.has_value());
}

TEST_F(LibraryOperations, AfterCloseEveryOperationIsRefusedAsWorkspaceClosed) {
  testing::waitFor(backend->close());
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->listSources({})).code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->runVideoExampleIndexChunk(16)).code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_EQ(
      failureOf<KorvaleBackendException>(backend->listLocalVideoStudyExamples(QStringLiteral("a")))
          .code(),
      QStringLiteral("WORKSPACE_CLOSED"));
}

struct CueIdCase {
  const char* name;
  QString text;
  std::optional<core::SubtitleCueReferenceDto> expected;
};

TEST(ParseSubtitleCueId, AcceptsExactlyATrackIdAColonAndACueNumber) {
  const QString longTrack(512, u't');
  const std::vector<CueIdCase> cases = {
      {"cue zero", QStringLiteral("track-1:0"), core::SubtitleCueReferenceDto{"track-1", 0}},
      {"plain", QStringLiteral("a:17"), core::SubtitleCueReferenceDto{"a", 17}},
      {"largest cue", QStringLiteral("t:2147483647"),
       core::SubtitleCueReferenceDto{"t", 2147483647}},
      {"longest track", longTrack + QStringLiteral(":9"),
       core::SubtitleCueReferenceDto{longTrack, 9}},
      {"cue too large", QStringLiteral("t:2147483648"), std::nullopt},
      {"eleven digits", QStringLiteral("t:10000000000"), std::nullopt},
      {"leading zero", QStringLiteral("t:07"), std::nullopt},
      {"leading blank", QStringLiteral(" t:7"), std::nullopt},
      {"trailing newline", QStringLiteral("t:7\n"), std::nullopt},
      {"ends at colon", QStringLiteral("t:"), std::nullopt},
      {"no track", QStringLiteral(":7"), std::nullopt},
      {"colon in track", QStringLiteral("a:b:7"), std::nullopt},
      {"blank in track", QStringLiteral("a b:7"), std::nullopt},
      {"sign", QStringLiteral("t:+7"), std::nullopt},
      {"track too long", longTrack + QStringLiteral("t:9"), std::nullopt},
      {"empty", QString(), std::nullopt},
  };
  for (const CueIdCase& c : cases) {
    const auto parsed = core::parseSubtitleCueId(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->trackId, c.expected->trackId) << c.name;
    EXPECT_EQ(parsed->cueOrdinal, c.expected->cueOrdinal) << c.name;
  }
  EXPECT_FALSE(core::parseSubtitleCueId(std::nullopt).has_value());
}

}  // namespace
}  // namespace korvale::app
