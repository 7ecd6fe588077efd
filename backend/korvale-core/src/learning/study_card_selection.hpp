// The in-memory half of the study queue: from the candidate cards the database returns (new cards
// and due review cards, each list in its query order) it picks the day's cards in study order.
//
// 1. keep_one_new_card_per_item: a new item is introduced through one card, its easiest kind.
// 2. merge_study_candidates: interleave new and review candidates by the queue order preference.
// 3. select_study_cards: take cards up to the day's allowances, rotating the card kinds of review
//    cards, burying siblings when asked, and avoiding the same item twice in a row; then, without
//    a wordbook order, spread the cards of one item apart.
// All three are pure functions; ties fall to list order or to byte order of card ids, so every
// device picks the same cards from the same candidates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "learning/views.hpp"

namespace korvale::learning::repository {

struct StudyCandidate {
  std::string card_id;
  std::string learning_item_id;
  int64_t review_priority = 0;  // lower first: 0 for LEARNING and new items, 1 otherwise
  int64_t introduced_at = 0;    // first study time of a LEARNING item, else 0; later first
  bool is_new = false;          // the item has never been introduced
  bool has_wordbook_order = false;
  ReviewKind kind = ReviewKind::MeaningRecall;
  bool operator==(const StudyCandidate&) const = default;
};

// Keeps, per item, the first card's place and the card of the lowest-ranked kind in the order
// MEANING_RECALL, CONTEXT_CLOZE, REVERSE_PRODUCTION, SPELLING, AUDIO_RECOGNITION, DICTATION,
// ECHO_REPETITION, SPOKEN_RESPONSE (an earlier card wins a tie).
std::vector<StudyCandidate> keep_one_new_card_per_item(std::vector<StudyCandidate> new_candidates);

// DUE_FIRST: reviews, then new; NEW_FIRST: new, then reviews; MIXED: alternately one new and one
// review, starting with new, then the rest of the longer list.
std::vector<StudyCandidate> merge_study_candidates(std::vector<StudyCandidate> new_candidates,
                                                   std::vector<StudyCandidate> review_candidates,
                                                   ReviewQueueOrder order);

// Selects at most `new_take` new and `review_take` review candidates from the merged list.
std::vector<StudyCandidate> select_study_cards(std::vector<StudyCandidate> merged,
                                               uint64_t new_take, uint64_t review_take,
                                               bool bury_siblings);

}  // namespace korvale::learning::repository
