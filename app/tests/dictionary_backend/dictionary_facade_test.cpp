// The facade's dictionary operations against the real backend library, on MDX files written by the
// project's own MDict writer in a temporary folder: package import with its phases, order and
// roll-back, look-ups with previews and collection state, suggestions, resolution, full text,
// resources, the catalogue and its groups, index states, chunks, pause, reset and diagnostics, and
// the start-up indexing of the facade.
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QSet>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "mdict_writer.hpp"
#include "test_folders.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

using namespace core;
namespace mdict = korvale::mdict::testing;

template <class Exception, class T>
Exception failureOf(QCoro::Task<T> task) {
  try {
    testing::waitFor(std::move(task));
  } catch (const Exception& error) {
    return error;
  }
  throw std::runtime_error("the task did not fail as expected");
}

// A version-7 UUID for a client request id.
std::string requestId() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
  const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
  for (int i = 0; i < 6; ++i) bytes[i] = char(ms >> (40 - 8 * i));
  bytes[6] = char((bytes[6] & 0x0F) | 0x70);
  bytes[8] = char((bytes[8] & 0x3F) | 0x80);
  const QString hex = QString::fromLatin1(bytes.toHex());
  return (hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) +
          u'-' + hex.mid(20))
      .toStdString();
}

std::vector<mdict::MdictEntry> numberedEntries(const std::string& prefix, int count) {
  std::vector<mdict::MdictEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string key = prefix + std::to_string(1000 + i);
    entries.push_back({key, "<div><b>" + key + "</b> meaning of " + key + "</div>"});
  }
  return entries;
}

class DictionaryFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BackendLibrary& library = BackendLibrary::instance();
    if (!library.isInitialized()) testing::waitFor(library.init());
    backend = testing::waitFor(NativeKorvaleBackend::open(library.api(), folder.path()));
    backend->useBackgroundWork(clock, budget);
  }
  void TearDown() override {
    if (backend) testing::waitFor(backend->close());
  }

  // Writes an MDX (and MDD when given resources) under the package folder.
  QString writeMdx(const QString& relative, const std::vector<mdict::MdictEntry>& entries,
                   std::optional<std::string> title = "Test Dictionary",
                   mdict::WriterOptions options = {}) {
    const QString path = package.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    options.title = std::move(title);
    mdict::write_file(path.toStdString(), mdict::build_mdict(entries, options).bytes);
    return path;
  }
  void writeMdd(const QString& relative, const std::vector<mdict::MdictEntry>& resources) {
    const QString path = package.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    mdict::WriterOptions options;
    options.kind = korvale::mdict::MdictFileKind::Mdd;
    mdict::write_file(path.toStdString(), mdict::build_mdict(resources, options).bytes);
  }

  DictionaryImportResultDto import(std::vector<DictionaryImportProgressDto>* reports = nullptr,
                                   bool buildIndex = false) {
    NativeKorvaleBackend::DictionaryImportProgressCallback onProgress;
    if (reports) onProgress = [reports](const auto& progress) { reports->push_back(progress); };
    return testing::waitFor(
        backend->importDictionaryPackage(package.path(), buildIndex, onProgress));
  }
  QStringList dictionaryIds() {
    QStringList ids;
    for (const auto& dictionary : testing::waitFor(backend->listDictionaries()))
      ids.append(dictionary.id);
    return ids;
  }
  bridge::LearningItemDto collect(const std::string& surface) {
    bridge::CollectLearningItemRequestDto request;
    request.clientRequestId = requestId();
    request.target = bridge::CollectTargetWord{surface, "en"};
    request.importance = 3;
    request.reviewKinds = {bridge::ReviewKindDto::meaningRecall};
    request.occurredAtMs = clock.utcNowMs();
    return testing::waitFor(
        backend->_callWithWorkspace<bridge::calls::CollectLearningItem>(request));
  }
  void buildIndex(const QString& id) {
    for (int i = 0; i < 100; ++i) {
      if (testing::waitFor(backend->buildDictionarySearchIndexChunk(id, 500)).status ==
          DictionarySearchIndexStatus::ready) {
        return;
      }
    }
    FAIL() << "the index did not become ready";
  }

  // Moves the fake clock in steps of 10 ms, letting the backend's replies arrive in between, until
  // `done` or `maxMs` of fake time.
  void advanceUntil(const std::function<bool()>& done, int maxMs) {
    for (int elapsed = 0; elapsed < maxMs && !done(); elapsed += 10) {
      clock.advance(Milliseconds(10));
      testing::runEventsUntil([] { return false; }, 2);
    }
  }

  testing::TestFolder folder;
  testing::TestFolder package;
  testing::FakeClock clock;
  BackgroundWorkBudget budget{clock, [] { return false; }};
  std::shared_ptr<NativeKorvaleBackend> backend;
};

TEST_F(DictionaryFacadeTest, ImportsAPackageOneDictionaryAtATimeSmallestFirst) {
  writeMdx("big/big.mdx", numberedEntries("big", 50), "Big Dictionary");
  writeMdx("small/small.mdx", numberedEntries("small", 5), "  ");
  writeMdd("sounds/sounds.mdd", {{"\\a.mp3", "ID3"}});
  int events = 0;
  bool resultArrived = false;
  backend->dictionaryCatalogChanges([&] {
    ++events;
    EXPECT_FALSE(resultArrived) << "the event comes before the result";
  });

  std::vector<DictionaryImportProgressDto> reports;
  const DictionaryImportResultDto result = import(&reports);
  resultArrived = true;
  EXPECT_EQ(events, 1);
  EXPECT_EQ(result.addedCount, 2);
  EXPECT_EQ(result.existingCount, 0);
  EXPECT_EQ(result.indexedEntryCount, 55);
  EXPECT_EQ(result.skippedDirectories, QStringList{"sounds"});

  // scanning, 2 × 2 inspecting in folder order, 2 × 2 importing smallest first, completed.
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_EQ(reports[0].phase, DictionaryImportPhase::scanning);
  EXPECT_EQ(reports[0].fraction(), std::nullopt);
  EXPECT_EQ(reports[1].phase, DictionaryImportPhase::inspecting);
  EXPECT_EQ(reports[1].currentTitle, QStringLiteral("big.mdx"));
  EXPECT_EQ(reports[2].currentTitle, QStringLiteral("Big Dictionary"));
  EXPECT_EQ(reports[2].currentEntryCount, 50);
  EXPECT_DOUBLE_EQ(*reports[2].fraction(), 0.05);
  EXPECT_EQ(reports[5].phase, DictionaryImportPhase::importing);
  EXPECT_EQ(reports[5].currentEntryCount, 5);
  EXPECT_EQ(reports[5].totalEntries, 55);
  EXPECT_DOUBLE_EQ(*reports[5].fraction(), 0.1);
  EXPECT_EQ(reports[6].importedEntries, 5);
  EXPECT_EQ(reports[8].currentTitle, QStringLiteral("Big Dictionary"));
  EXPECT_EQ(reports[9].phase, DictionaryImportPhase::completed);
  EXPECT_EQ(reports[9].completedDictionaries, 2);
  EXPECT_EQ(reports[9].remaining, Milliseconds(0));

  // Without background indexing the new indexes are paused; again, both are already there.
  for (const auto& state : testing::waitFor(backend->listDictionarySearchIndexStates())) {
    EXPECT_EQ(state.status, DictionarySearchIndexStatus::paused);
  }
  resultArrived = false;
  const DictionaryImportResultDto again = import();
  resultArrived = true;
  EXPECT_EQ(again.addedCount, 0);
  EXPECT_EQ(again.existingCount, 2);
  EXPECT_EQ(again.indexedEntryCount, 55);
  EXPECT_EQ(events, 2);
}

TEST_F(DictionaryFacadeTest, AFailingImportRemovesExactlyTheDictionariesItAdded) {
  writeMdx("earlier/earlier.mdx", numberedEntries("earlier", 3));
  import();
  const QStringList before = dictionaryIds();
  ASSERT_EQ(before.size(), 1);

  writeMdx("good/good.mdx", numberedEntries("good", 4));
  mdict::WriterOptions damaged;
  damaged.bad_record_block_checksum = 0;
  writeMdx("bad/bad.mdx", numberedEntries("bad", 20), "Bad", damaged);
  int events = 0;
  backend->dictionaryCatalogChanges([&] { ++events; });
  const auto error = failureOf<KorvaleBackendException>(
      backend->importDictionaryPackage(package.path(), false, {}));
  EXPECT_FALSE(error.code().isEmpty());
  EXPECT_EQ(dictionaryIds(), before);
  EXPECT_EQ(events, 0);

  // The queue goes on with the next import.
  QFile::remove(package.file("bad/bad.mdx"));
  EXPECT_EQ(import().addedCount, 1);
}

TEST_F(DictionaryFacadeTest, AFolderThatIsMissingOrAFileFailsWithItsMessage) {
  const auto missing = failureOf<FileSystemException>(
      backend->importDictionaryPackage(package.file("none"), false, {}));
  EXPECT_EQ(missing.message(), QStringLiteral("所选词典目录不存在"));
  const QString file = writeMdx("plain.mdx", numberedEntries("x", 1));
  const auto notFolder =
      failureOf<FileSystemException>(backend->importDictionaryPackage(file, false, {}));
  EXPECT_EQ(notFolder.message(), QStringLiteral("所选词典路径不是目录"));

  // A folder of companion files only: straight from scanning to completed.
  QFile::remove(file);
  writeMdd("only/only.mdd", {{"\\x.png", "png"}});
  std::vector<DictionaryImportProgressDto> reports;
  const auto result = import(&reports);
  EXPECT_EQ(result.addedCount + result.existingCount, 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].phase, DictionaryImportPhase::completed);
  EXPECT_EQ(reports[1].totalDictionaries, 0);
}

TEST_F(DictionaryFacadeTest, LooksWordsUpWithPreviewsCollectionStateAndDisplayTitles) {
  writeMdx("one/one.mdx",
           {{"Apple", "<style>b{}</style><div>a round fruit</div><div>a tree</div>"},
            {"empty", "<script>x</script>"},
            {"take off", "<p>to leave the ground</p>"}},
           std::nullopt);
  import();
  const bridge::LearningItemDto item = collect("apple");

  const DictionarySearchPageDto page =
      testing::waitFor(backend->searchDictionary({"apple", 10, {}}));
  ASSERT_EQ(page.entries.size(), 1);
  const DictionaryEntryDto& apple = page.entries.front();
  EXPECT_EQ(apple.headword, QStringLiteral("Apple"));
  EXPECT_EQ(apple.definitions.front().text, QStringLiteral("a round fruit\na tree"));
  EXPECT_TRUE(apple.isCollected);
  EXPECT_EQ(apple.importance, 3);
  EXPECT_EQ(apple.kind, LearningItemKind::word);
  EXPECT_EQ(apple.id, apple.dictionaryId + u':' + QString::number(apple.ordinal));
  EXPECT_TRUE(backend->dictionaryEntryRefCache().contains(apple.id));
  const QString title = testing::waitFor(backend->listDictionaries()).front().title;
  EXPECT_TRUE(apple.dictionaryTitle == title);
  EXPECT_FALSE(apple.nextReviewLabel.isEmpty());

  const auto empty = testing::waitFor(backend->searchDictionary({"empty", 10, {}})).entries.front();
  EXPECT_EQ(empty.definitions.front().text, QStringLiteral("暂无可显示释义"));
  EXPECT_FALSE(empty.isCollected);
  EXPECT_EQ(empty.nextReviewLabel, QStringLiteral("未安排"));
  EXPECT_EQ(testing::waitFor(backend->searchDictionary({"take off", 10, {}})).entries.front().kind,
            LearningItemKind::phrase);

  // Archived: not collected any more.
  bridge::ArchiveLearningItemRequestDto archive;
  archive.clientRequestId = requestId();
  archive.itemId = item.id;
  archive.expectedRevision = item.revision;
  testing::waitFor(backend->_callWithWorkspace<bridge::calls::ArchiveLearningItem>(archive));
  EXPECT_FALSE(
      testing::waitFor(backend->searchDictionary({"apple", 10, {}})).entries.front().isCollected);
}

TEST_F(DictionaryFacadeTest, SuggestsResolvesSearchesFullTextAndServesResources) {
  auto entries = numberedEntries("word", 30);
  entries.push_back({"cherry", "<div>a small red fruit</div>"});
  writeMdx("one/one.mdx", entries, "Words");
  writeMdd("one/one.mdd", {{"\\pic.png", std::string("\x89PNG\r\n\x1a\n", 8)}});
  import();
  const QString id = dictionaryIds().front();

  const auto suggestions = testing::waitFor(backend->suggestDictionaryHeadwords({"word10", 5, {}}));
  ASSERT_FALSE(suggestions.suggestions.isEmpty());
  EXPECT_TRUE(suggestions.suggestions.front().headword.startsWith(QStringLiteral("word10")));
  EXPECT_GE(suggestions.suggestions.front().entryCount, 1);

  const auto resolution =
      testing::waitFor(backend->resolveDictionaryQuery(QStringLiteral("CHERRY")));
  ASSERT_FALSE(resolution.candidates.isEmpty());
  EXPECT_EQ(resolution.candidates.front().headword, QStringLiteral("cherry"));
  EXPECT_EQ(resolution.candidates.front().matchKind, DictionaryQueryMatchKind::exactOrAlias);

  buildIndex(id);
  const auto hits = testing::waitFor(backend->searchDictionaryFullText({"meaning", 40, {}, {}}));
  ASSERT_FALSE(hits.hits.isEmpty());
  EXPECT_EQ(hits.hits.front().dictionaryTitle, QStringLiteral("Words"));
  EXPECT_TRUE(hits.hits.front().snippet.contains(QStringLiteral("〔")));

  const auto resource =
      testing::waitFor(backend->lookupDictionaryResource(id, QStringLiteral("pic.png")));
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->bytes, QByteArray("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(testing::waitFor(backend->lookupDictionaryResource(id, QStringLiteral("none.png"))),
            std::nullopt);

  // Every foreground operation holds background indexing back 4 s from its start.
  const SteadyTime now = clock.steadyNow();
  EXPECT_EQ(backend->lastForegroundDictionaryOperationAt(), now);
  EXPECT_EQ(backend->dictionaryBackgroundIndexer().deferredUntil(), now + Milliseconds(4000));
  EXPECT_TRUE(budget.canRun());  // the busy marks are gone again
}

TEST_F(DictionaryFacadeTest, KeepsTheCatalogueGroupsAndIndexStates) {
  writeMdx("a/a.mdx", numberedEntries("alpha", 3), "Alpha");
  writeMdx("b/b.mdx", numberedEntries("beta", 4), "Beta");
  int events = 0;
  backend->dictionaryCatalogChanges([&] { ++events; });
  import();
  ASSERT_EQ(events, 1);
  QStringList ids = dictionaryIds();
  ASSERT_EQ(ids.size(), 2);

  // Groups: stored, listed, looked up in, removed.
  const DictionaryGroupDto group = testing::waitFor(
      backend->upsertDictionaryGroup({"group-1", "Both", {ids[1], ids[0]}, std::nullopt}));
  EXPECT_EQ(group.dictionaryIds, (QStringList{ids[1], ids[0]}));
  EXPECT_EQ(group.overviewDictionaryId, std::nullopt);
  EXPECT_EQ(testing::waitFor(backend->listDictionaryGroups()).size(), 1);
  EXPECT_EQ(testing::waitFor(backend->lookupDictionaryGroup({"group-1", "alpha1000", 5, {}}))
                .entries.size(),
            1);
  EXPECT_EQ(testing::waitFor(backend->suggestDictionaryGroupHeadwords({"group-1", "beta", 60, {}}))
                .suggestions.size(),
            4);
  EXPECT_EQ(testing::waitFor(backend->removeDictionaryGroup("group-1")).name,
            QStringLiteral("Both"));
  EXPECT_EQ(failureOf<KorvaleBackendException>(
                backend->upsertDictionaryGroup({"group-2", "Empty", {}, std::nullopt}))
                .code(),
            QStringLiteral("INVALID_ARGUMENT"));

  // Order, switches: no catalogue events.
  testing::waitFor(backend->reorderDictionaries({ids[1], ids[0]}));
  EXPECT_EQ(dictionaryIds(), (QStringList{ids[1], ids[0]}));
  const DictionaryInfoDto off = testing::waitFor(backend->setDictionaryEnabled(ids[0], false));
  EXPECT_FALSE(off.isEnabled);
  EXPECT_TRUE(off.copyWith(true).isEnabled);
  EXPECT_EQ(events, 1);

  // Index states: reset, a chunk, pause, pause again (unchanged), diagnostics.
  DictionarySearchIndexStateDto state =
      testing::waitFor(backend->resetDictionarySearchIndex(ids[1]));
  EXPECT_EQ(state.status, DictionarySearchIndexStatus::pending);
  EXPECT_EQ(state.indexedEntryCount, 0);
  state = testing::waitFor(backend->buildDictionarySearchIndexChunk(ids[1], 2));
  EXPECT_EQ(state.status, DictionarySearchIndexStatus::indexing);
  EXPECT_EQ(state.indexedEntryCount, 2);
  EXPECT_DOUBLE_EQ(state.progress(), 0.5);
  EXPECT_EQ(testing::waitFor(backend->pauseDictionarySearchIndex(ids[1])).status,
            DictionarySearchIndexStatus::paused);
  buildIndex(ids[0]);
  EXPECT_EQ(testing::waitFor(backend->pauseDictionarySearchIndex(ids[0])).status,
            DictionarySearchIndexStatus::ready);
  EXPECT_EQ(
      failureOf<KorvaleBackendException>(backend->buildDictionarySearchIndexChunk(ids[0], 501))
          .code(),
      QStringLiteral("INVALID_ARGUMENT"));
  const auto diagnostics = testing::waitFor(backend->listDictionaryResourceDiagnostics());
  ASSERT_EQ(diagnostics.size(), 2);
  EXPECT_EQ(diagnostics.front().status, DictionaryResourceDiagnosticStatus::noCompanion);

  testing::waitFor(backend->removeDictionary(ids[0]));
  EXPECT_EQ(dictionaryIds(), QStringList{ids[1]});
  EXPECT_EQ(events, 1);
}

TEST_F(DictionaryFacadeTest, TheApplicationsFacadeBuildsPendingIndexesSoonAfterStartUpWhenIdle) {
  writeMdx("a/a.mdx", numberedEntries("alpha", 40), "Alpha");
  import(nullptr, false);
  const QString id = dictionaryIds().front();
  testing::waitFor(backend->resetDictionarySearchIndex(id));

  // Nothing starts by itself: only the application's own facade is started after start-up.
  advanceUntil([] { return false; }, 9000);
  EXPECT_EQ(testing::waitFor(backend->listDictionarySearchIndexStates()).front().status,
            DictionarySearchIndexStatus::pending);

  backend->startBackgroundIndexersAfterStartup();
  // A look-up 7 s in: the quiet period and the deferral push the start to 11 s.
  clock.advance(Milliseconds(7000));
  testing::waitFor(backend->searchDictionary({"alpha1000", 1, {}}));
  advanceUntil([&] { return backend->dictionaryBackgroundIndexer().isRunning(); }, 3900);
  EXPECT_FALSE(backend->dictionaryBackgroundIndexer().isRunning());
  advanceUntil(
      [&] {
        return testing::waitFor(backend->listDictionarySearchIndexStates()).front().status ==
               DictionarySearchIndexStatus::ready;
      },
      5000);
  EXPECT_EQ(testing::waitFor(backend->listDictionarySearchIndexStates()).front().status,
            DictionarySearchIndexStatus::ready);
}

TEST_F(DictionaryFacadeTest, OperationsAfterCloseFailButStillDeferIndexing) {
  testing::waitFor(backend->close());
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->searchDictionary({"a", 1, {}})).code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_TRUE(backend->lastForegroundDictionaryOperationAt());
  EXPECT_EQ(failureOf<KorvaleBackendException>(backend->listDictionaries()).code(),
            QStringLiteral("WORKSPACE_CLOSED"));
  EXPECT_TRUE(backend->dictionaryBackgroundIndexer().isDisposed());
  backend.reset();
}

}  // namespace
}  // namespace korvale::app
