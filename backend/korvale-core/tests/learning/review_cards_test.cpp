#include "learning/review_cards.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

class ReviewCardsTest : public testing::LearningDatabaseTest {};

TEST_F(ReviewCardsTest, CreatesEachCreatableKindOnceAndPromotesKnownCards) {
  auto item = collected("apple");
  const std::vector<ReviewKind> kinds{ReviewKind::MeaningRecall, ReviewKind::ContextCloze,
                                      ReviewKind::MeaningRecall, ReviewKind::Dictation};
  EXPECT_EQ(*repository::insert_review_cards(db(), item.id, kinds, 5), true);
  EXPECT_EQ(*repository::insert_review_cards(db(), item.id, kinds, 6), false);
  EXPECT_EQ(count("SELECT count(*) FROM review_cards"), 3);  // two from the collect, one new

  constexpr int64_t kWeek = 604'800'000;
  EXPECT_EQ(*repository::promote_known_card_stability(db(), item.id, 100), true);
  EXPECT_EQ(*repository::promote_known_card_stability(db(), item.id, 100), false);
  auto card = repository::load_review_card(db(), item.reviewCards[0].id);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->stability, 7.0);
  EXPECT_EQ(card->difficulty, 5.0);
  EXPECT_EQ(card->lastReviewedAtMs, 100);
  EXPECT_EQ(card->dueAtMs, 100 + kWeek);
  EXPECT_EQ(card->revision, 1u);

  auto too_late = repository::promote_known_card_stability(db(), item.id, INT64_MAX - kWeek + 1);
  ASSERT_FALSE(too_late);
  EXPECT_EQ(too_late.error().message, "已掌握卡复习时间超过支持范围");
}

}  // namespace
}  // namespace korvale::learning
