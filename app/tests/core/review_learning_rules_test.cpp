// The facade's own rules for review and learning over the scripted backend library: how queue
// items become cards (media anchors with their source titles, stages, counts), what collecting,
// updating, listing and importing send, and how the learning snapshot is loaded, shared, kept and
// dropped. The text rules (cloze, prompts, labels, kinds) are checked on their own.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <functional>

#include "core/dto/review_dto.hpp"
#include "core/review_card_text.hpp"
#include "scripted_backend.hpp"

namespace korvale::app {
namespace {

using namespace core;
namespace calls = bridge::calls;
using testing::failureOf;

// --- queue items as cards ---------------------------------------------------------------------

bridge::OccurrenceDto occurrence(std::string sentence, std::optional<std::string> sourceId = {},
                                 std::optional<std::string> cueId = {},
                                 std::optional<uint64_t> startMs = {},
                                 std::optional<uint64_t> endMs = {}) {
  bridge::OccurrenceDto o;
  o.id = "occ-" + sentence;
  o.sentence = std::move(sentence);
  o.sourceId = std::move(sourceId);
  o.cueId = std::move(cueId);
  o.startMs = startMs;
  o.endMs = endMs;
  return o;
}

bridge::ReviewQueueItemDto queued(
    std::string id, std::vector<bridge::OccurrenceDto> occurrences,
    bridge::ReviewKindDto kind = bridge::ReviewKindDto::meaningRecall) {
  bridge::ReviewQueueItemDto q;
  q.item.id = "item-" + id;
  q.item.surface = "word " + id;
  q.item.normalizedSurface = q.item.surface;
  q.item.userMeaning = "  ";
  q.item.occurrences = std::move(occurrences);
  q.card.id = "card-" + id;
  q.card.learningItemId = q.item.id;
  q.card.kind = kind;
  q.card.revision = 7;
  return q;
}

bridge::SourceDto source(std::string title) {
  bridge::SourceDto s;
  s.title = std::move(title);
  return s;
}

class FacadeRules : public ::testing::Test {
 protected:
  testing::ScriptedBackend scripted;
  NativeKorvaleBackend& backend = *scripted.backend;

  DueReviewPageDto studyQueue(std::vector<bridge::ReviewQueueItemDto> items, uint32_t newLeft = 20,
                              uint32_t reviewsLeft = 50) {
    scripted.reply<calls::GetStudyQueue>({std::move(items), newLeft, reviewsLeft, 3});
    return testing::waitFor(backend.loadStudyQueue({1000, 500, 30}));
  }
};

TEST_F(FacadeRules, CardsTakeTheLatestUsableOccurrenceAsAnchorAndItsSourcesTitleOrNone) {
  std::vector<bridge::ReviewQueueItemDto> items = {
      queued("plain", {occurrence("First one."), occurrence("Second one.")}),
      // The latest occurrence has a source but neither cue nor times: the earlier one anchors.
      queued("cue", {occurrence("Earlier.", "src-a", "track-1:0"),
                     occurrence("Later.", "src-a", "track-1:x", 5, std::nullopt)}),
      // Equal times are no span: no anchor at all, the context is the first sentence.
      queued("equal", {occurrence("Flat.", "src-b", std::nullopt, 5000, 5000)}),
      queued("times", {occurrence("Timed.", " src-a ", std::nullopt, 100, 900)}),
      queued("refused", {occurrence("Gone.", "src-c", "t:2")}),
  };
  scripted.queueReply<calls::GetSource>(source("Episode A"));
  scripted.queueFailure<calls::GetSource>("NOT_FOUND", "素材不存在");
  const DueReviewPageDto page = studyQueue(items);

  // One look-up per distinct source, in order; the refused one leaves its title out.
  EXPECT_EQ(scripted.calls<calls::GetSource>(), 2);
  EXPECT_EQ(scripted.argument<calls::GetSource>(0), "src-a");
  EXPECT_EQ(scripted.argument<calls::GetSource>(1), "src-c");

  struct Expected {
    const char* context;
    std::optional<QString> sourceId;
    std::optional<QString> track;
    std::optional<int64_t> cue;
    std::optional<int64_t> startMs;
    std::optional<QString> title;
  };
  const Expected expected[] = {
      {"First one.", {}, {}, {}, {}, {}},
      {"Earlier.",
       QStringLiteral("src-a"),
       QStringLiteral("track-1"),
       0,
       {},
       QStringLiteral("Episode A")},
      {"Flat.", {}, {}, {}, {}, {}},
      {"Timed.", QStringLiteral("src-a"), {}, {}, 100, QStringLiteral("Episode A")},
      {"Gone.", QStringLiteral("src-c"), QStringLiteral("t"), 2, {}, std::nullopt},
  };
  ASSERT_EQ(page.cards.size(), std::size(expected));
  for (size_t i = 0; i < page.cards.size(); ++i) {
    const ReviewCardDto& card = page.cards[i];
    SCOPED_TRACE(card.id.toStdString());
    EXPECT_EQ(card.context, QString::fromUtf8(expected[i].context));
    EXPECT_EQ(card.sourceId, expected[i].sourceId);
    EXPECT_EQ(card.subtitleTrackId, expected[i].track);
    EXPECT_EQ(card.cueOrdinal, expected[i].cue);
    EXPECT_EQ(card.startMs, expected[i].startMs);
    EXPECT_EQ(card.sourceTitle, expected[i].title);
    EXPECT_EQ(card.hasMediaAnchor(), expected[i].sourceId.has_value());
    EXPECT_EQ(ListeningOpenRequest::fromReviewCard(card).sentence, card.context);
  }
}

TEST_F(FacadeRules, ASourceLookUpThatFaultsOtherwiseEndsTheQueue) {
  scripted.script.queueReply(bridge::function_id<calls::GetSource>(),
                             testing::replyBytes(3, testing::encoded(std::string("boom"))));
  EXPECT_THROW(studyQueue({queued("a", {occurrence("S.", "src", "t:1")})}), BackendPanicError);
}

TEST_F(FacadeRules, StagesCountsAndTheRequestSent) {
  auto card = [](std::string id, std::optional<bool> isNew, std::optional<double> stability,
                 bool answered, bridge::ReviewKindDto kind) {
    bridge::ReviewQueueItemDto q = queued(std::move(id), {}, kind);
    q.isNew = isNew;
    q.card.stability = stability;
    if (answered) q.card.lastReviewedAtMs = 10;
    return q;
  };
  using K = bridge::ReviewKindDto;
  std::vector<bridge::ReviewQueueItemDto> items = {
      card("absent", std::nullopt, std::nullopt, false, K::spelling),
      card("introduced", false, std::nullopt, false, K::meaningRecall),
      card("learning", false, 0.4, true, K::spelling),
      card("steady", true, 1.0, true, K::spelling),
      card("unknown", true, std::nullopt, true, K::dictation),
  };
  const ReviewStage stages[] = {ReviewStage::newCard, ReviewStage::due, ReviewStage::learning,
                                ReviewStage::due, ReviewStage::due};
  // 30 cards, 10 of them new.
  for (int i = 0; i < 25; ++i) {
    items.push_back(card("n" + std::to_string(i), true, {}, false, K::spelling));
  }
  int newCards = 0;
  for (const auto& q : items) newCards += !q.card.lastReviewedAtMs && q.isNew.value_or(true);
  ASSERT_EQ(newCards, 26);

  const DueReviewPageDto page = studyQueue(items, 20, 50);
  for (size_t i = 0; i < std::size(stages); ++i) EXPECT_EQ(page.cards[i].stage, stages[i]) << i;
  EXPECT_EQ(page.newCount, 26);
  EXPECT_EQ(page.learningCount, 1);
  EXPECT_EQ(page.dueCount, 3);
  EXPECT_EQ(page.remainingNew, 20);
  EXPECT_EQ(page.remainingReview, 4);
  EXPECT_EQ(page.excludedByDailyLimits, 3);
  ASSERT_EQ(page.deckSummaries.size(), 3u);
  EXPECT_EQ(page.deckSummaries[0].reviewKind, ReviewKind::spelling);
  EXPECT_EQ(page.deckSummaries[0].count, 28);
  EXPECT_EQ(page.deckSummaries[1].reviewKind, ReviewKind::meaningRecall);
  EXPECT_DOUBLE_EQ(page.deckSummaries[2].share, 1.0 / 30);
  EXPECT_EQ(backend.studyQueueRemainingCount(), 30);

  const bridge::StudyQueueRequestDto sent = scripted.argument<calls::GetStudyQueue>();
  EXPECT_EQ(sent, (bridge::StudyQueueRequestDto{1000, 500, 100})) << "the limit is always 100";

  // A full page keeps the backend's counts as they are.
  items.resize(100, card("more", true, 1.0, true, K::spelling));
  const DueReviewPageDto full = studyQueue(items, 20, 50);
  EXPECT_EQ(full.remainingNew, 20);
  EXPECT_EQ(full.remainingReview, 50);
}

TEST_F(FacadeRules, PromptsAndAnswersFollowTheCardKind) {
  using K = bridge::ReviewKindDto;
  auto item = [](K kind, std::optional<std::string> meaning) {
    bridge::ReviewQueueItemDto q = queued("x", {occurrence("I had ice-cream today.")}, kind);
    q.item.surface = "ice-cream";
    q.item.userMeaning = std::move(meaning);
    return q;
  };
  struct Case {
    K kind;
    std::optional<std::string> meaning;
    const char* prompt;
    const char* answer;
  };
  const Case cases[] = {
      {K::meaningRecall, " 冰淇淋 ", "ice-cream", "冰淇淋"},
      {K::meaningRecall, std::nullopt, "ice-cream", "ice-cream"},
      {K::reverseProduction, "冰淇淋", "冰淇淋", "ice-cream · 冰淇淋"},
      {K::reverseProduction, " ", "ice-cream", "ice-cream"},
      {K::contextCloze, "冰淇淋", "I had ____ today.", "ice-cream · 冰淇淋"},
      {K::spelling, std::nullopt, "I had ____ today.", "ice-cream"},
      {K::dictation, "冰淇淋", "ice-cream", "ice-cream · 冰淇淋"},
  };
  for (const Case& c : cases) {
    const ReviewCardDto card = studyQueue({item(c.kind, c.meaning)}).cards.at(0);
    SCOPED_TRACE(textForm(card.reviewKind).toStdString());
    EXPECT_EQ(card.prompt, QString::fromUtf8(c.prompt));
    EXPECT_EQ(card.answer, QString::fromUtf8(c.answer));
  }
}

TEST_F(FacadeRules, DuePagesSendTheFacadesClockAndCountTheNextPage) {
  bridge::ReviewQueueDto due;
  due.items = {queued("a", {}), queued("b", {})};
  due.nextCursor = "next";
  scripted.reply<calls::GetReviewQueue>(due);
  const DueReviewPageDto page = testing::waitFor(backend.loadDueReviews({7, QStringLiteral("c1")}));
  EXPECT_EQ(page.nextCursor, QStringLiteral("next"));
  EXPECT_FALSE(page.remainingNew);
  EXPECT_EQ(backend.studyQueueRemainingCount(), 3);
  EXPECT_EQ(scripted.argument<calls::GetReviewQueue>(),
            (bridge::ReviewQueueRequestDto{scripted.clock.utcNowMs(), 100, "c1"}));
}

TEST_F(FacadeRules, AnUnknownEnumerationIndexInAReplyFailsTheCall) {
  bridge::ReviewPreferencesDto preferences;
  std::vector<uint8_t> bytes = testing::encoded(preferences);
  bytes[20] = 3;  // queueOrder, after two uint32, a double and a uint32: one past newFirst
  scripted.script.setReply(bridge::function_id<calls::GetReviewPreferences>(),
                           testing::replyBytes(0, bytes));
  EXPECT_THROW(testing::waitFor(backend.loadReviewPreferences()), BridgeDecodingError);
}

// --- the learning snapshot and the item requests -----------------------------------------------

bridge::LearningItemDto storedItem(
    std::string id, std::string surface, std::string normalized, std::optional<std::string> meaning,
    bridge::LearningItemKindDto kind = bridge::LearningItemKindDto::word) {
  bridge::LearningItemDto item;
  item.id = std::move(id);
  item.kind = kind;
  item.surface = std::move(surface);
  item.normalizedSurface = std::move(normalized);
  item.userMeaning = std::move(meaning);
  return item;
}

CollectLearningItemRequestDto collectRequest(QString surface,
                                             LearningItemKind kind = LearningItemKind::word) {
  CollectLearningItemRequestDto request;
  request.clientRequestId = QStringLiteral("req");
  request.kind = kind;
  request.surface = std::move(surface);
  request.importance = 2;
  return request;
}

class SnapshotRules : public FacadeRules {
 protected:
  void SetUp() override {
    scripted.reply<calls::CollectLearningItem>(storedItem("new", "x", "x", std::nullopt));
  }
  void snapshotHolds(std::vector<bridge::LearningItemDto> items) {
    scripted.reply<calls::ListLearningItems>({std::move(items), std::nullopt});
  }
  std::vector<bridge::ReviewKindDto> kindsSent() {
    return scripted.argument<calls::CollectLearningItem>().reviewKinds;
  }
  // Runs the event loop, letting held replies go each round, until `done` answers true.
  void pumpHeld(const std::function<bool()>& done) {
    ASSERT_TRUE(testing::runEventsUntil([&] {
      scripted.script.postHeld(1);
      return done();
    }));
  }
};

TEST_F(SnapshotRules, TheLookUpKeyUsesTheBackendsNormalisation) {
  // Stored as the backend keeps them: NFKC, lower case, single blanks.
  snapshotHolds(
      {storedItem("1", "Café", "caf\u00e9", "咖啡馆"),
       storedItem("2", "take  off", "take off", "起飞", bridge::LearningItemKindDto::phrase)});
  const struct {
    QString text;
    LearningItemKind kind;
  } cases[] = {
      {QStringLiteral("CAFE\u0301 "), LearningItemKind::word},  // decomposed accent, upper case
      {QStringLiteral("Take\toff"), LearningItemKind::phrase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    testing::waitFor(backend.collectLearningItem(collectRequest(c.text, c.kind)));
    const auto sent = scripted.argument<calls::CollectLearningItem>();
    EXPECT_FALSE(sent.userMeaning) << "the stored meaning is never sent";
    EXPECT_EQ(sent.reviewKinds.front(), bridge::ReviewKindDto::meaningRecall);
  }
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), 1);
}

TEST_F(SnapshotRules, CollectSendsTheRequestAsTheBackendWantsIt) {
  snapshotHolds({});
  backend._dictionaryEntryRefCache.insert(QStringLiteral("dict-1:42"), {"dict-1", 42});
  CollectLearningItemRequestDto request =
      collectRequest(QStringLiteral(" look up "), LearningItemKind::phrase);
  request.userMeaning = QStringLiteral(" 查阅 ");
  request.dictionaryEntryId = QStringLiteral("dict-1:42");
  request.context = DictionaryContextDto{QStringLiteral("Please look  UP the word."), 100, 900};
  PreparedStudyExampleDto example;
  example.darurid = QStringLiteral(" Look it up. ");
  example.source = QStringLiteral(" Oxford ");
  example.translation = QStringLiteral(" ");
  example.dictionaryId = QStringLiteral("dict-1");
  request.studyExamples = {example};
  request.tags = {QStringLiteral("t")};
  testing::waitFor(backend.collectLearningItem(request));

  const auto sent = scripted.argument<calls::CollectLearningItem>();
  EXPECT_EQ(sent.target, bridge::CollectTargetDto(bridge::CollectTargetPhrase{" look up ", "en"}));
  EXPECT_EQ(sent.selectedDictionaryEntry, (bridge::DictionaryEntryRefDto{"dict-1", 42}));
  ASSERT_TRUE(sent.occurrence);
  EXPECT_EQ(sent.occurrence->sentence, "Please look  UP the word.");
  EXPECT_EQ(sent.occurrence->startMs, 100u);
  EXPECT_FALSE(sent.occurrence->sourceId);
  ASSERT_EQ(sent.preparedStudyExamples.size(), 1u);
  EXPECT_EQ(sent.preparedStudyExamples[0].darurid, " Look it up. ");
  EXPECT_EQ(sent.preparedStudyExamples[0].dictionaryTitle, "Oxford");
  EXPECT_FALSE(sent.preparedStudyExamples[0].translation);
  EXPECT_EQ(sent.userMeaning, "查阅");
  EXPECT_EQ(sent.occurredAtMs, scripted.clock.utcNowMs());
  EXPECT_EQ(sent.reviewKinds,
            (std::vector<bridge::ReviewKindDto>{bridge::ReviewKindDto::meaningRecall,
                                                bridge::ReviewKindDto::reverseProduction,
                                                bridge::ReviewKindDto::contextCloze}));
  // An entry id that no look-up remembered sends no entry.
  request.dictionaryEntryId = QStringLiteral("dict-9:1");
  testing::waitFor(backend.collectLearningItem(request));
  EXPECT_FALSE(scripted.argument<calls::CollectLearningItem>().selectedDictionaryEntry);
}

TEST_F(SnapshotRules, ConcurrentCollectsShareOneLoadAndASyncDuringItStartsAnother) {
  snapshotHolds({storedItem("1", "apple", "apple", "苹果")});
  scripted.script.holdReplies(true);
  bool firstDone = false;
  bool secondDone = false;
  auto collectInto = [&](bool* done) -> QCoro::Task<> {
    co_await backend.collectLearningItem(collectRequest(QStringLiteral("apple")));
    *done = true;
  };
  auto first = collectInto(&firstDone);
  auto second = collectInto(&secondDone);
  testing::drainEvents();
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), 1);

  // Dropped while the load runs: it finishes without installing, and a new load starts.
  backend.invalidateAfterSync();
  pumpHeld([&] { return firstDone && secondDone; });
  scripted.script.holdReplies(false);
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), 2);
  EXPECT_TRUE(backend.learningSnapshotLoaded());
  EXPECT_EQ(kindsSent().front(), bridge::ReviewKindDto::meaningRecall);
}

TEST_F(SnapshotRules, AFailedLoadFailsItsCollectAndTheNextOneLoadsAgain) {
  scripted.queueFailure<calls::ListLearningItems>("DATABASE_OPERATION_FAILED", "读取失败");
  snapshotHolds({});
  EXPECT_EQ(failureOf<KorvaleBackendException>(
                backend.collectLearningItem(collectRequest(QStringLiteral("a"))))
                .code(),
            QStringLiteral("DATABASE_OPERATION_FAILED"));
  EXPECT_EQ(scripted.calls<calls::CollectLearningItem>(), 0);
  testing::waitFor(backend.collectLearningItem(collectRequest(QStringLiteral("a"))));
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), 2);
}

TEST_F(SnapshotRules, TheLoadStopsAtACursorSeenBefore) {
  scripted.queueReply<calls::ListLearningItems>({{storedItem("1", "a", "a", "一")}, "c1"});
  scripted.queueReply<calls::ListLearningItems>({{storedItem("2", "b", "b", "二")}, "c1"});
  snapshotHolds({{storedItem("3", "c", "c", "三")}});
  testing::waitFor(backend.collectLearningItem(collectRequest(QStringLiteral("z"))));
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), 2);
  EXPECT_NE(backend.learningSnapshotEntry(LearningItemKind::word, QStringLiteral("b")), nullptr);
  EXPECT_EQ(backend.learningSnapshotEntry(LearningItemKind::word, QStringLiteral("c")), nullptr);
  const auto first = scripted.argument<calls::ListLearningItems>(0);
  EXPECT_EQ(first,
            (bridge::LearningItemQueryDto{std::nullopt, std::nullopt, false, 100, std::nullopt}));
  EXPECT_EQ(scripted.argument<calls::ListLearningItems>(1).cursor, "c1");
}

TEST_F(SnapshotRules, UpdatesMoveOrDropTheirItemAndArchivingBumpsTheGeneration) {
  snapshotHolds({storedItem("1", "apple", "apple", "苹果")});
  bridge::LearningItemDto archived = storedItem("1", "apple", "apple", "苹果");
  archived.state = bridge::LearningItemStateDto::archived;
  scripted.reply<calls::UpdateLearningItem>(archived);
  UpdateLearningItemRequestDto update;
  update.itemId = QStringLiteral("1");
  update.reviewKinds = {ReviewKind::dictation, ReviewKind::spelling, ReviewKind::spokenResponse,
                        ReviewKind::meaningRecall};
  update.userNote = QStringLiteral("  ");
  testing::waitFor(backend.updateLearningItem(update));
  const auto sent = scripted.argument<calls::UpdateLearningItem>();
  EXPECT_EQ(sent.enabledReviewKinds,
            (std::vector<bridge::ReviewKindDto>{bridge::ReviewKindDto::spelling,
                                                bridge::ReviewKindDto::meaningRecall}));
  EXPECT_FALSE(sent.userNote);
  EXPECT_EQ(backend.learningSnapshotEntry(LearningItemKind::word, QStringLiteral("apple")),
            nullptr);
  // A later collect finds no stored meaning.
  testing::waitFor(backend.collectLearningItem(collectRequest(QStringLiteral("apple"))));
  EXPECT_EQ(kindsSent(), std::vector<bridge::ReviewKindDto>{bridge::ReviewKindDto::spelling});

  const int generation = backend.learningSnapshotGeneration();
  scripted.reply<calls::ArchiveLearningItem>(archived);
  testing::waitFor(backend.archiveLearningItem({QStringLiteral("r"), QStringLiteral("new"), 1, 5}));
  EXPECT_EQ(backend.learningSnapshotGeneration(), generation + 1);
  EXPECT_TRUE(backend.learningSnapshotLoaded()) << "archiving leaves the snapshot loaded";
}

TEST_F(SnapshotRules, ListingSkipsFilteredPagesAndRefusesACursorSeenBefore) {
  using Kind = bridge::LearningItemKindDto;
  scripted.queueReply<calls::ListLearningItems>({{storedItem("1", "a", "a", {})}, "c1"});
  scripted.queueReply<calls::ListLearningItems>(
      {{storedItem("2", "b c", "b c", {}, Kind::phrase)}, "c2"});
  LearningItemQueryDto query;
  query.kind = LearningItemKind::phrase;
  query.pageSize = 1;
  const LearningItemPageDto page = testing::waitFor(backend.listLearningItems(query));
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.nextCursor, QStringLiteral("c2"));
  // Every non-archived item seen goes into the snapshot, filtered out or not.
  EXPECT_NE(backend.learningSnapshotEntry(LearningItemKind::word, QStringLiteral("a")), nullptr);

  scripted.queueReply<calls::ListLearningItems>({{storedItem("1", "a", "a", {})}, "c1"});
  scripted.queueReply<calls::ListLearningItems>({{storedItem("3", "d", "d", {})}, "c1"});
  const auto error = failureOf<KorvaleBackendException>(backend.listLearningItems(query));
  EXPECT_EQ(error.code(), QStringLiteral("INVALID_CURSOR"));
  EXPECT_EQ(error.message(), QStringLiteral("生词本分页游标无效"));
}

TEST_F(SnapshotRules, ImportsAndSeedsDropTheSnapshotOnlyWhenTheyWroteSomething) {
  snapshotHolds({});
  testing::waitFor(backend.collectLearningItem(collectRequest(QStringLiteral("a"))));
  ASSERT_TRUE(backend.learningSnapshotLoaded());

  scripted.reply<calls::EnsureWordbookWords>({0, 2, 0});
  testing::waitFor(backend.ensureWordbookWords({QStringLiteral("a")}));
  EXPECT_TRUE(backend.learningSnapshotLoaded());
  scripted.reply<calls::EnsureWordbookWords>({1, 1, 0});
  testing::waitFor(backend.ensureWordbookWords({QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_FALSE(backend.learningSnapshotLoaded());
  EXPECT_EQ(std::get<1>(scripted.arguments<calls::EnsureWordbookWords>()),
            scripted.clock.utcNowMs());

  LearningItemImportRecordDto record;
  record.clientRequestId = QStringLiteral("r1");
  record.surface = QStringLiteral("b");
  record.updatedAtMs = -1;
  record.targetState = LearningItemState::known;
  scripted.reply<calls::ImportLearningItemsBatch>({1, 0, 0});
  const int generation = backend.learningSnapshotGeneration();
  const auto report = testing::waitFor(backend.importLearningItemsForImport({record}));
  EXPECT_EQ(report.importedCount, 1);
  EXPECT_EQ(backend.learningSnapshotGeneration(), generation + 1);
  const auto sent = scripted.argument<calls::ImportLearningItemsBatch>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].updatedAtMs, scripted.clock.utcNowMs());
  EXPECT_EQ(sent[0].request.occurredAtMs, scripted.clock.utcNowMs());
  EXPECT_EQ(sent[0].targetState, bridge::LearningItemStateDto::known);
  EXPECT_EQ(sent[0].request.reviewKinds,
            std::vector<bridge::ReviewKindDto>{bridge::ReviewKindDto::spelling});
}

TEST_F(SnapshotRules, AfterCloseNothingReachesTheBackendAndTheCachesAreGone) {
  snapshotHolds({storedItem("1", "apple", "apple", "苹果")});
  testing::waitFor(backend.collectLearningItem(collectRequest(QStringLiteral("pear"))));
  backend._dictionaryEntryRefCache.insert(QStringLiteral("d:1"), {"d", 1});
  testing::waitFor(backend.close());
  EXPECT_EQ(backend.learningSnapshotEntry(LearningItemKind::word, QStringLiteral("apple")),
            nullptr);
  EXPECT_TRUE(backend._dictionaryEntryRefCache.isEmpty());
  const int generation = backend.learningSnapshotGeneration();
  backend.invalidateAfterSync();
  EXPECT_EQ(backend.learningSnapshotGeneration(), generation) << "a closed facade stays as it is";

  // Closed comes first, before the facade's own checks of the request.
  SubmitReviewRequestDto badTimes;
  badTimes.elapsedMs = -1;
  LearningItemQueryDto badPage;
  badPage.pageSize = 0;
  const std::function<QCoro::Task<>()> operations[] = {
      [&]() -> QCoro::Task<> {
        co_await backend.loadStudyQueue({1, 1, 100});
      },
      [&]() -> QCoro::Task<> { co_await backend.submitReview(badTimes); },
      [&]() -> QCoro::Task<> { co_await backend.listLearningItems(badPage); },
      [&]() -> QCoro::Task<> {
        co_await backend.collectLearningItem(collectRequest(QStringLiteral("x")));
      },
      [&]() -> QCoro::Task<> { co_await backend.listUserPreferences(); },
  };
  const int listed = scripted.calls<calls::ListLearningItems>();
  for (const auto& operation : operations) {
    EXPECT_EQ(failureOf<KorvaleBackendException>(operation()).code(),
              QStringLiteral("WORKSPACE_CLOSED"));
  }
  EXPECT_EQ(scripted.calls<calls::GetStudyQueue>(), 0);
  EXPECT_EQ(scripted.calls<calls::SubmitReview>(), 0);
  EXPECT_EQ(scripted.calls<calls::ListLearningItems>(), listed);
  EXPECT_EQ(scripted.calls<calls::ListUserPreferences>(), 0);
}

TEST_F(FacadeRules, PageSizesAreCheckedBeforeTheBackendIsAsked) {
  for (const int64_t size : {0, 101}) {
    UserPreferenceQueryDto query;
    query.pageSize = size;
    EXPECT_EQ(failureOf<KorvaleBackendException>(backend.listUserPreferencesPage(query)).code(),
              QStringLiteral("INVALID_ARGUMENT"));
  }
  EXPECT_EQ(scripted.calls<calls::ListUserPreferencesPage>(), 0);
  scripted.reply<calls::ListWordbookEntries>({});
  testing::waitFor(backend.listWordbookEntries(QStringLiteral("ab"), QStringLiteral("c")));
  const auto sent = scripted.arguments<calls::ListWordbookEntries>();
  EXPECT_EQ(std::get<1>(sent), 40u);
}

TEST_F(FacadeRules, ItemsMapWithTheirEnabledKindsSoonestFirst) {
  bridge::LearningItemDto item = storedItem("1", "apple", "apple", "苹果");
  auto cardOf = [](bridge::ReviewKindDto kind, int64_t due, bool enabled) {
    bridge::ReviewCardDto card;
    card.kind = kind;
    card.dueAtMs = due;
    card.isEnabled = enabled;
    return card;
  };
  item.reviewCards = {cardOf(bridge::ReviewKindDto::contextCloze, 30, true),
                      cardOf(bridge::ReviewKindDto::meaningRecall, 10, true),
                      cardOf(bridge::ReviewKindDto::spelling, 5, false),
                      cardOf(bridge::ReviewKindDto::meaningRecall, 40, true)};
  item.occurrences = {occurrence("  "), occurrence(" Second. ", {}, {}, 3, std::nullopt)};
  const LearningItemDto mapped = NativeKorvaleBackend::_mapLearningItem(item);
  EXPECT_EQ(mapped.reviewKinds,
            (std::vector<ReviewKind>{ReviewKind::meaningRecall, ReviewKind::contextCloze}));
  EXPECT_EQ(mapped.reviewCards.size(), 4u);
  EXPECT_EQ(mapped.firstOccurrenceSentence, QStringLiteral("Second."));
  EXPECT_EQ(mapped.occurrences[1].startMs, 3);
  EXPECT_FALSE(mapped.occurrences[1].endMs);
  EXPECT_FALSE(mapped.selectedDictionaryId);
  EXPECT_FALSE(mapped.selectedDictionaryEntryOrdinal);
}

// --- text rules ---------------------------------------------------------------------------------

TEST(ReviewText, ClozeHidesTheFirstWholeWordMatch) {
  const struct {
    const char* sentence;
    const char* target;
    const char* expected;
  } cases[] = {
      {"She looked Up the word.", "look up", "She looked Up the word."},
      {"She looked Up the word.", "looked up", "She ____ the word."},
      {"Looked  up at last.", " looked up ", "____ at last."},
      {"the cat's hat", "cat", "the ____'s hat"},
      {"concatenate cat", "cat", "concatenate ____"},
      {"a (b) c", "(b)", "a ____ c"},
      {"Café au lait", "CAFÉ", "____ au lait"},
      {"nothing here", "  ", "nothing here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cloze(QString::fromUtf8(c.sentence), QString::fromUtf8(c.target)),
              QString::fromUtf8(c.expected))
        << c.sentence << " / " << c.target;
  }
}

TEST(ReviewText, SpellingPromptsIntervalLabelsAndKinds) {
  EXPECT_EQ(spellingPrompt({}, std::nullopt, QStringLiteral("ice-cream")),
            QStringLiteral("根据提示拼写：i__-c____"));
  EXPECT_EQ(
      spellingPrompt(QStringLiteral("An ice-cream."), std::nullopt, QStringLiteral("ice-cream")),
      QStringLiteral("An ____."));
  EXPECT_EQ(spellingPrompt({}, QStringLiteral("冰淇淋"), QStringLiteral("ice-cream")),
            QStringLiteral("冰淇淋"));

  const struct {
    double days;
    const char* label;
  } labels[] = {{0, "1 分钟"},           {10.0 / 1440, "10 分钟"},     {90.0 / 1440, "90 分钟"},
                {0.5, "12 小时"},        {1439.6 / 1440, "1439 分钟"}, {1.0, "1 天"},
                {2.5, "3 天"},           {-0.1, "已重新安排"},         {std::nan(""), "已重新安排"},
                {120.0 / 1440, "2 小时"}};
  for (const auto& l : labels)
    EXPECT_EQ(intervalLabel(l.days), QString::fromUtf8(l.label)) << l.days;

  const struct {
    const char* text;
    LearningItemKind kind;
  } kinds[] = {{"take off", LearningItemKind::phrase},
               {"Go!", LearningItemKind::sentence},
               {"one two three four five six seven eight", LearningItemKind::sentence},
               {"one two three four five six seven", LearningItemKind::phrase},
               {"hello", LearningItemKind::word},
               {"", LearningItemKind::word},
               {"你好。 ", LearningItemKind::sentence}};
  for (const auto& k : kinds) {
    EXPECT_EQ(inferLearningItemKind(QString::fromUtf8(k.text)), k.kind) << k.text;
  }
}

TEST(ReviewText, NextReviewLabelsCountCalendarDays) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  auto at = [&](int y, int m, int d, int h) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), berlin).toMSecsSinceEpoch();
  };
  auto itemDue = [](std::vector<std::pair<int64_t, bool>> cards) {
    bridge::LearningItemDto item;
    for (const auto& [due, enabled] : cards) {
      bridge::ReviewCardDto card;
      card.dueAtMs = due;
      card.isEnabled = enabled;
      item.reviewCards.push_back(card);
    }
    return item;
  };
  const int64_t now = at(2026, 3, 2, 10);
  const struct {
    std::vector<std::pair<int64_t, bool>> cards;
    const char* label;
  } cases[] = {
      {{{at(2026, 3, 1, 9), true}}, "今天"},
      {{{at(2026, 3, 2, 23), true}}, "今天"},
      {{{at(2026, 3, 3, 0), true}}, "明天"},
      {{{at(2026, 3, 8, 9), true}, {at(2026, 3, 3, 9), false}}, "6 天后"},
      {{{at(2026, 3, 9, 9), true}}, "2026-03-09"},
      {{{at(2026, 3, 3, 9), false}}, "待安排"},
  };
  for (const auto& c : cases) {
    const bridge::LearningItemDto item = itemDue(c.cards);
    EXPECT_EQ(nextReviewLabel(&item, now, berlin), QString::fromUtf8(c.label)) << c.label;
  }
  EXPECT_EQ(nextReviewLabel(nullptr, now, berlin), QStringLiteral("未安排"));
  // The day the clocks go forward has 23 hours: from its evening, the next morning is still
  // tomorrow.
  const bridge::LearningItemDto tomorrow = itemDue({{at(2026, 3, 30, 8), true}});
  EXPECT_EQ(nextReviewLabel(&tomorrow, at(2026, 3, 29, 22), berlin), QStringLiteral("明天"));
}

TEST(ReviewText, CardKindsOfANewItem) {
  using K = ReviewKind;
  const struct {
    LearningItemKind kind;
    std::optional<QString> context;
    std::optional<QString> meaning;
    const char* text;
    std::vector<K> expected;
  } cases[] = {
      {LearningItemKind::phrase, std::nullopt, std::nullopt, "take off", {K::spelling}},
      {LearningItemKind::phrase,
       QStringLiteral("We take off now."),
       std::nullopt,
       "take off",
       {K::contextCloze}},
      {LearningItemKind::sentence, std::nullopt, QStringLiteral(" "), "Go now.", {}},
      {LearningItemKind::word, std::nullopt, std::nullopt, "apple", {K::spelling}},
      {LearningItemKind::word,
       QStringLiteral("an apple"),
       QStringLiteral("苹果"),
       "apple",
       {K::meaningRecall, K::reverseProduction, K::spelling}},
      {LearningItemKind::sentence,
       QStringLiteral("Go now."),
       QStringLiteral("走"),
       "Go now.",
       {K::meaningRecall, K::contextCloze}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(availableReviewKindsForLearningItem(c.kind, c.context, c.meaning,
                                                  QString::fromUtf8(c.text)),
              c.expected)
        << c.text;
  }
}

TEST(ReviewText, MediaAnchorsAndOptionalTexts) {
  const auto none = std::nullopt;
  EXPECT_FALSE(isValidMediaAnchor(QStringLiteral(" "), QStringLiteral("t"), 0, 0, 10));
  EXPECT_TRUE(isValidMediaAnchor(QStringLiteral("s"), QStringLiteral("t"), 0, none, none));
  EXPECT_FALSE(isValidMediaAnchor(QStringLiteral("s"), QStringLiteral("t"), -1, none, none));
  EXPECT_FALSE(isValidMediaAnchor(QStringLiteral("s"), none, none, 5000, 5000));
  EXPECT_TRUE(isValidMediaAnchor(QStringLiteral("s"), none, none, 0, 1));
  EXPECT_EQ(optionalText(std::optional<QString>(QStringLiteral("  a "))), QStringLiteral("a"));
  EXPECT_FALSE(optionalText(std::optional<QString>(QStringLiteral(" \t"))));
  EXPECT_EQ(textForm(LearningItemKind::word), QStringLiteral("LearningItemKind.word"));
  EXPECT_EQ(valueName(ReviewStage::newCard), QStringLiteral("newCard"));
}

}  // namespace
}  // namespace korvale::app
