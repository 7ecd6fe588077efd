#include "learning/study_card_selection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvale::learning::repository {
namespace {

using K = ReviewKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

StudyCandidate review(std::string card, std::string item, K kind, int64_t priority = 0,
                      int64_t introduced = 0, bool wordbook_order = false) {
  return {std::move(card), std::move(item), priority, introduced, false, wordbook_order, kind};
}

StudyCandidate fresh(std::string card, std::string item, K kind, bool wordbook_order = false) {
  return {std::move(card), std::move(item), 0, 0, true, wordbook_order, kind};
}

std::vector<std::string> card_ids(const std::vector<StudyCandidate>& candidates) {
  std::vector<std::string> ids;
  for (const auto& c : candidates) ids.push_back(c.card_id);
  return ids;
}

TEST(StudyCardSelection, OneNewCardPerItemTakesTheEasiestKindAtTheFirstPlace) {
  const auto kept = keep_one_new_card_per_item({
      fresh("a-spelling", "A", K::Spelling),
      fresh("b-reverse", "B", K::ReverseProduction),
      fresh("a-cloze", "A", K::ContextCloze),
      fresh("b-cloze", "B", K::ContextCloze),
      fresh("a-meaning", "A", K::MeaningRecall),
      fresh("c-audio", "C", K::AudioRecognition),
      fresh("c-dictation", "C", K::Dictation),
      fresh("c-audio-2", "C", K::AudioRecognition),
  });
  // Cloze outranks reverse production here; an equal rank keeps the earlier card.
  EXPECT_THAT(card_ids(kept), ElementsAre("a-meaning", "b-cloze", "c-audio"));
}

TEST(StudyCardSelection, QueueOrderMergesNewAndReviewCandidates) {
  const std::vector<StudyCandidate> news = {fresh("n1", "A", K::MeaningRecall),
                                            fresh("n2", "B", K::MeaningRecall),
                                            fresh("n3", "C", K::MeaningRecall)};
  const std::vector<StudyCandidate> reviews = {review("r1", "D", K::MeaningRecall)};
  const std::pair<ReviewQueueOrder, std::vector<std::string>> cases[] = {
      {ReviewQueueOrder::Mixed, {"n1", "r1", "n2", "n3"}},
      {ReviewQueueOrder::DueFirst, {"r1", "n1", "n2", "n3"}},
      {ReviewQueueOrder::NewFirst, {"n1", "n2", "n3", "r1"}},
  };
  for (const auto& [order, expected] : cases) {
    EXPECT_THAT(card_ids(merge_study_candidates(news, reviews, order)), ElementsAreArray(expected))
        << to_text(order);
  }
  const std::vector<StudyCandidate> more_reviews = {review("r1", "D", K::MeaningRecall),
                                                    review("r2", "E", K::MeaningRecall),
                                                    review("r3", "F", K::MeaningRecall)};
  EXPECT_THAT(card_ids(merge_study_candidates({news[0]}, more_reviews, ReviewQueueOrder::Mixed)),
              ElementsAre("n1", "r1", "r2", "r3"));
}

TEST(StudyCardSelection, TakesNoMoreThanEachAllowance) {
  const std::vector<StudyCandidate> merged = {
      fresh("n1", "A", K::MeaningRecall), review("r1", "D", K::MeaningRecall),
      fresh("n2", "B", K::MeaningRecall), review("r2", "E", K::MeaningRecall),
      fresh("n3", "C", K::MeaningRecall), review("r3", "F", K::MeaningRecall)};
  EXPECT_THAT(card_ids(select_study_cards(merged, 1, 2, true)), ElementsAre("n1", "r1", "r2"));
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 0, true)), ElementsAre());
  EXPECT_THAT(card_ids(select_study_cards(merged, 10, 0, true)), ElementsAre("n1", "n2", "n3"));
  EXPECT_EQ(select_study_cards(merged, 100, 100, true).size(), merged.size());
}

TEST(StudyCardSelection, ReviewKindsRotate) {
  // One card per item, all in one group: the kinds come out in the rotation's order.
  const auto selected = select_study_cards(
      {review("spelling", "A", K::Spelling), review("reverse", "B", K::ReverseProduction),
       review("audio", "C", K::AudioRecognition), review("meaning", "D", K::MeaningRecall),
       review("cloze", "E", K::ContextCloze), review("meaning-2", "F", K::MeaningRecall)},
      0, 10, true);
  EXPECT_THAT(card_ids(selected),
              ElementsAre("meaning", "cloze", "spelling", "audio", "reverse", "meaning-2"));
}

TEST(StudyCardSelection, MostUrgentGroupComesFirst) {
  const auto selected = select_study_cards({review("known", "A", K::MeaningRecall, 1, 0),
                                            review("learning-old", "B", K::MeaningRecall, 0, 100),
                                            review("learning-new", "C", K::MeaningRecall, 0, 500)},
                                           0, 10, true);
  // Lower priority first; within it the item introduced most recently.
  EXPECT_THAT(card_ids(selected), ElementsAre("learning-new", "learning-old", "known"));
}

TEST(StudyCardSelection, BuriedSiblingsGiveOneCardPerItem) {
  const std::vector<StudyCandidate> merged = {
      review("a1", "A", K::MeaningRecall), review("a2", "A", K::ContextCloze),
      review("a3", "A", K::Spelling), review("b1", "B", K::MeaningRecall)};
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 10, true)), ElementsAre("a1", "b1"));
}

TEST(StudyCardSelection, WithoutBuryingSiblingsTheSpreadKeepsAnItemsCardsApart) {
  const std::vector<StudyCandidate> merged = {
      review("a1", "A", K::MeaningRecall), review("a2", "A", K::ContextCloze),
      review("a3", "A", K::Spelling), review("b1", "B", K::MeaningRecall)};
  // Selection avoids the item just queued while another is left (a1, b1), then takes A's cards
  // in rotation order; the spread pass places A between B where it can and the rest at the end.
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 10, false)),
              ElementsAre("a1", "b1", "a2", "a3"));

  const std::vector<StudyCandidate> two_items = {
      review("a1", "A", K::MeaningRecall),    review("a2", "A", K::ContextCloze),
      review("a3", "A", K::Spelling),         review("b1", "B", K::Spelling),
      review("b2", "B", K::AudioRecognition), review("c1", "C", K::ReverseProduction)};
  const auto selected = select_study_cards(two_items, 0, 10, false);
  ASSERT_EQ(selected.size(), 6u);
  for (size_t i = 1; i < selected.size(); ++i) {
    EXPECT_NE(selected[i].learning_item_id, selected[i - 1].learning_item_id) << i;
  }
}

TEST(StudyCardSelection, WhenOnlyOneItemIsLeftTheLatestCardGoesFirst) {
  const std::vector<StudyCandidate> merged = {review("a1", "A", K::MeaningRecall),
                                              review("a2", "A", K::ContextCloze),
                                              review("a3", "A", K::Spelling)};
  // Selection order a1, a2, a3; the spread's fallback takes the latest card of the item.
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 10, false)), ElementsAre("a1", "a3", "a2"));
}

TEST(StudyCardSelection, WordbookOrderKeepsTheItemOrderAndRotatesKindsWithinAnItem) {
  const std::vector<StudyCandidate> merged = {
      review("b-spelling", "B", K::Spelling, 1, 0, true),
      review("b-meaning", "B", K::MeaningRecall, 1, 0, true),
      review("a-meaning", "A", K::MeaningRecall, 0, 900, true),
      review("c-cloze", "C", K::ContextCloze, 0, 900, true)};
  // The trigger's item supplies the card, whatever another item's group; no spread afterwards.
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 10, true)),
              ElementsAre("b-meaning", "a-meaning", "c-cloze"));
  EXPECT_THAT(card_ids(select_study_cards(merged, 0, 10, false)),
              ElementsAre("b-meaning", "a-meaning", "b-spelling", "c-cloze"));
}

TEST(StudyCardSelection, NewItemGivesItsEasiestCardWithTiesToTheSmallerId) {
  const std::vector<StudyCandidate> merged = {
      fresh("n-reverse", "A", K::ReverseProduction), fresh("n-spelling", "A", K::Spelling),
      fresh("z-meaning", "A", K::MeaningRecall), fresh("m-meaning", "A", K::MeaningRecall),
      fresh("b", "B", K::MeaningRecall)};
  EXPECT_THAT(card_ids(select_study_cards(merged, 2, 0, true)), ElementsAre("m-meaning", "b"));
}

}  // namespace
}  // namespace korvale::learning::repository
